// Writers of a drawing read back from the vector kernel: JSON and SVG.
#ifndef DGN_TOOLKIT_HOST_DRAWING_WRITERS_H
#define DGN_TOOLKIT_HOST_DRAWING_WRITERS_H

#include <stdint.h>

#include <cstdio>
#include <string>

#include "dgnfilter/records.h"
#include "dgnfilter/vectorreadback.h"

namespace host {

// Each writes the whole drawing to `out`; false with the reason in `why`
// when a write fails or the drawing cannot be read back. `width` and
// `height` are the picture's size in pixels (SVG only).
bool writeJson(std::FILE* out, const Drawing& drawing, std::string& why);
bool writeSvg(std::FILE* out, const Drawing& drawing, int32_t width, int32_t height,
              std::string& why);

// The drawing's extents as its JSON gives them: an object of four numbers, or
// null when nothing is drawn.
std::string extentsJson(const VkExtents& extents);

}  // namespace host

#endif
