// Command line of dgnrender.
#ifndef DGN_TOOLKIT_HOST_CLI_H
#define DGN_TOOLKIT_HOST_CLI_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "dgnfilter/vectorkernel.h"
#include "toolkit/host/formats.h"

namespace host {

struct Options {
    std::vector<std::string> inputs;
    std::string output;  // empty: the current directory
    bool info = false;
    bool summary = false;    // what the file and its drawing hold, instead of converting
    bool noClobber = false;  // existing outputs are left alone
    int32_t width = 0;       // 0: the filter's default
    int32_t height = 0;
    int32_t fit = VK_FIT_ASPECT;  // resolved: the mode the filter is asked for
    unsigned jobs = 1;
    std::string modulePath;  // empty: the module installed beside the program
    bool quiet = false;
    bool verbose = false;  // lists the outputs left alone in a batch too
    // The format of outputs in a directory or on standard output; none
    // given: png (with --summary: text)
    std::optional<Format> format;
    WorldFile worldFile = WorldFile::None;  // --world-file: beside each picture
};

// Parses the command line. Returns true when the program should go on with
// `options`; false when it should exit with `exitCode` (help, version, or a
// usage error, which has been reported on standard error).
bool parseCommandLine(int argc, char** argv, Options& options, int& exitCode);

}  // namespace host

#endif
