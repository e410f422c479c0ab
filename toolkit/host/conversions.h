// The two conversions of a design file, and the summary of its drawing: each
// after the input has been admitted (job.cpp).
#ifndef DGN_TOOLKIT_HOST_CONVERSIONS_H
#define DGN_TOOLKIT_HOST_CONVERSIONS_H

#include <atomic>
#include <string>

#include "toolkit/host/job.h"

namespace host {

// Into a picture (PNG or BMP): one bitmap load, its rows straight into the writer.
Outcome convertToPicture(const FilterModule& module, const std::string& input,
                         const std::string& output, Format format, const Conversion& conversion,
                         const std::atomic<bool>& stop);

// Into the drawing (SVG or JSON): a drawing load, read back and written out.
Outcome convertToDrawing(const FilterModule& module, const std::string& input,
                         const std::string& output, Format format, const Conversion& conversion,
                         const std::atomic<bool>& stop);

// The picture's rows into `writer` alone, with no file (runPictureLoad).
Outcome loadPicture(const FilterModule& module, const std::string& input, const SizeRequest& size,
                    RasterWriter& writer, const std::atomic<bool>& stop);

// The drawing result into the caller's `drawing` (runDrawingLoad).
Outcome loadDrawingInto(const FilterModule& module, const std::string& input, Drawing& drawing);

// What the drawing holds, as runSummary tells it.
Outcome summarizeDrawing(const FilterModule& module, const std::string& input, bool json,
                         bool named, const Conversion& conversion);

}  // namespace host

#endif
