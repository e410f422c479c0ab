// Writers of a drawing read back from the vector kernel: JSON and SVG.
#ifndef DGN_TOOLKIT_HOST_DRAWING_WRITERS_H
#define DGN_TOOLKIT_HOST_DRAWING_WRITERS_H

#include <stdint.h>

#include <cstdio>
#include <string>

#include "dgnfilter/records.h"
#include "dgnfilter/vectorreadback.h"

namespace host {

// How a drawing's writing ended. Refused is the drawing's doing, so the
// input's: it cannot be read back, or it does not fit the format (an SVG
// of a drawing whose numbers lie beyond a float's range). Unwritable is the
// output's: a write failed.
enum class Written { Done, Refused, Unwritable };

// Each writes the whole drawing to `out`; unless Done, the reason is in
// `why`. `width` and `height` are the picture's size in pixels (SVG only).
Written writeJson(std::FILE* out, const Drawing& drawing, std::string& why);
Written writeSvg(std::FILE* out, const Drawing& drawing, int32_t width, int32_t height,
                 std::string& why);

// The drawing's extents as its JSON gives them: an object of four numbers, or
// null when nothing is drawn.
std::string extentsJson(const VkExtents& extents);

}  // namespace host

#endif
