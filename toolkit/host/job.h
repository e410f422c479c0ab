// One input: its information query, or its conversion into one output.
#ifndef DGN_TOOLKIT_HOST_JOB_H
#define DGN_TOOLKIT_HOST_JOB_H

#include <stdint.h>

#include <atomic>
#include <string>

#include "dgnfilter/dgnfilter.h"
#include "toolkit/host/module.h"

namespace host {

enum class Format { Png, Bmp, Svg, Json };

// The format an output name's extension selects (case does not matter).
bool formatOfPath(const std::string& path, Format& format);
bool formatOfName(const std::string& name, Format& format);  // "png", "bmp", ...
const char* extensionOf(Format format);                      // ".png", ...

// The size the host asks for.
struct SizeRequest {
    int32_t width = 0;
    int32_t height = 0;
    int32_t fit = 0;
};

struct Outcome {
    bool ok = false;
    bool interrupted = false;  // stopped by an interrupt; nothing was written
    std::string text;          // for standard output
    std::string message;       // the failure, a sentence naming the file
};

// The information query's six lines for `input`.
Outcome runInfo(const FilterModule& module, const std::string& input, const SizeRequest& size);

// Converts `input` into `output` in `format`. `stop` is polled while rows
// arrive: once it is set the conversion ends without an output.
Outcome runConversion(const FilterModule& module, const std::string& input,
                      const std::string& output, Format format, const SizeRequest& size,
                      const std::atomic<bool>& stop);

}  // namespace host

#endif
