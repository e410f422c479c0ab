// The sentences that tell why an input or an output failed, and the outcomes
// that carry them.
#ifndef DGN_TOOLKIT_HOST_OUTCOMES_H
#define DGN_TOOLKIT_HOST_OUTCOMES_H

#include <stdint.h>

#include <string>

#include "toolkit/host/job.h"
#include "toolkit/host/output_file.h"

namespace host {

// Why an open failed, from its errno value (0: not known).
std::string openFailure(int error);
// Why the information query refused the file it read through `file`.
std::string queryFailure(int32_t status, int32_t file);
// Why the load refused its file, said on the thread that called it.
std::string loadFailure(int32_t status);

// The input or output `name` failed for `reason`.
Outcome failed(const std::string& name, const std::string& reason);
// The calling thread's last open of `input` through the raster kernel failed.
Outcome unopened(const std::string& input);
// The information query refused `input`, read through `file`, with `status`.
Outcome queryRefused(const std::string& input, int32_t status, int32_t file);
// The load of `input` returned `status`, a failure, on the calling thread.
Outcome loadRefused(const std::string& input, int32_t status);
// The output (or standard output) cannot be written for `reason`.
Outcome unwritable(const std::string& output, const std::string& reason);
// An output that is there already, left alone as asked (-n).
Outcome leftAlone(const std::string& output);
Outcome interrupted(const std::string& input);

// The output file opened for a conversion: true, or false with the outcome.
bool openOutput(OutputFile& file, const std::string& output, const Conversion& conversion,
                Outcome& outcome);
// The output put in place: the outcome of the conversion.
Outcome commitOutput(OutputFile& file, const std::string& output);

}  // namespace host

#endif
