// dgnrender: renders DGN design files through the DGN filter module, which it
// loads at run time as any host of the imaging toolkit would.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "toolkit/host/batch.h"
#include "toolkit/host/cli.h"
#include "toolkit/host/module.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/process.h"
#include "toolkit/host/text_out.h"

// What the standard library, CLI11 or the kernels' callers throw and nothing
// below catches ends here: std::bad_alloc, or a thread that cannot be made.
int main(int argc, char** argv) try {
    // First of all: a file opened later must never stand in for a closed
    // standard stream and receive what is written to it.
    const bool outputClosed = host::openStandardStreams();
    host::Options options;
    int exitCode = 0;
    if (!host::parseCommandLine(argc, argv, options, exitCode)) return exitCode;
    if (outputClosed && options.output == host::kStandardOutput && !options.info &&
        !options.summary) {
        std::fputs("dgnrender: -o - writes to standard output, which is closed\n", stderr);
        return 2;
    }

    std::vector<host::Task> tasks;
    std::string why;
    if (!host::planTasks(options, tasks, why)) {
        std::fprintf(stderr, "dgnrender: %s\n", host::messageText(why).c_str());
        return 2;
    }

    const std::string modulePath =
        options.modulePath.empty() ? host::defaultModulePath(argv[0]) : options.modulePath;
    host::FilterModule module;
    if (!module.open(modulePath, why)) {
        const std::string message = "the filter module " + modulePath + " cannot be loaded: " + why;
        std::fprintf(stderr, "dgnrender: %s\n", host::messageText(message).c_str());
        return 1;
    }

    host::installInterruptHandlers();
    return host::runTasks(module, options, tasks);
} catch (const std::bad_alloc&) {
    std::fputs("dgnrender: out of memory\n", stderr);
    return 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "dgnrender: %s\n", host::messageText(e.what()).c_str());
    return 1;
}
