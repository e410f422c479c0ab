// One input: its information query, or its conversion into one output.
#ifndef DGN_TOOLKIT_HOST_JOB_H
#define DGN_TOOLKIT_HOST_JOB_H

#include <stdint.h>

#include <atomic>
#include <string>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/vectorkernel.h"
#include "toolkit/host/formats.h"
#include "toolkit/host/module.h"
#include "toolkit/host/raster_writers.h"

namespace host {

// The size the host asks for.
struct SizeRequest {
    int32_t width = 0;  // 0: the filter's default
    int32_t height = 0;
    int32_t fit = VK_FIT_ASPECT;
};

// What a conversion tells of its progress, from the thread it runs on.
class Progress {
  public:
    virtual ~Progress() = default;
    // The filter reads `input` and, when `draws`, draws its picture.
    virtual void loading(const std::string& input, bool draws) = 0;
    // The output is being written: `done` of `total` (0: not known).
    virtual void writing(int64_t done, int64_t total) = 0;
};

struct Outcome {
    bool ok = false;
    bool interrupted = false;   // stopped by an interrupt; nothing was written
    bool keptExisting = false;  // ok, but the existing output was left alone (-n)
    // An input or output could not be opened for want of file descriptors:
    // with fewer conversions at once it may be.
    bool lackedDescriptors = false;
    std::string text;     // for standard output
    std::string message;  // the failure or note, a sentence naming the file
    // What failed, for hosts that tell failures apart (the Python package
    // raises one exception for each): the input's contents (not a design
    // file, damaged, a drawing no format holds), a file that cannot be
    // opened, read or written (`error` its errno value when known), memory.
    enum class Failure { None, Contents, File, Memory, Other };
    Failure failure = Failure::None;
    int error = 0;
    std::string file;  // the file that failed
};

// How one input is converted.
struct Conversion {
    SizeRequest size;
    bool keepExisting = false;              // an output that exists is left alone
    Progress* progress = nullptr;           // none when null
    WorldFile worldFile = WorldFile::None;  // beside a picture; with a summary, its place told
};

// The information query's six lines for `input`.
Outcome runInfo(const FilterModule& module, const std::string& input, const SizeRequest& size);

// What the drawing of `input` holds: counts and extents, as `key: value`
// lines or, with `json`, as one JSON object (naming the input when `named`);
// with a world file asked for, also where the picture of `conversion`'s size
// lies, as its world file would tell.
Outcome runSummary(const FilterModule& module, const std::string& input, bool json, bool named,
                   const Conversion& conversion);

// Converts `input` into `output` (standard output for "-") in `format`.
// `stop` is polled while rows arrive: once it is set the conversion ends
// without an output.
Outcome runConversion(const FilterModule& module, const std::string& input,
                      const std::string& output, Format format, const Conversion& conversion,
                      const std::atomic<bool>& stop);

// The information query's answer for `input`: true with `info` filled, or
// false with the refusal.
bool queryInfo(const FilterModule& module, const std::string& input, const SizeRequest& size,
               FileInfo& info, Outcome& refusal);

// The byte count of the picture the query describes, whole where the query's
// own 32-bit count wraps.
uint64_t pictureBytes(const FileInfo& info);

// The picture that a conversion of `input` at `size` draws, its rows into
// `writer` (with no stream: a writer that keeps the rows in memory) instead
// of a file. Ok, or the input's failure.
Outcome runPictureLoad(const FilterModule& module, const std::string& input,
                       const SizeRequest& size, RasterWriter& writer,
                       const std::atomic<bool>& stop);

// The drawing result of `input` in `drawing`, which the load initialises and
// the caller frees with vkDrawingFree whatever the outcome. Ok, or the
// input's failure.
Outcome runDrawingLoad(const FilterModule& module, const std::string& input, Drawing& drawing);

// The size of the picture of `drawing` at `size`, fitted as the query fits
// it: that of the drawing's SVG.
void drawingPictureSize(Drawing& drawing, const SizeRequest& size, int32_t& width, int32_t& height);

}  // namespace host

#endif
