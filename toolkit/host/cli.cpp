#include "toolkit/host/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>

#ifndef DGNRENDER_VERSION
#define DGNRENDER_VERSION "0"
#endif

namespace host {

namespace {

constexpr int kUsageError = 2;

}  // namespace

bool parseCommandLine(int argc, char** argv, Options& options, int& exitCode) {
    CLI::App app{
        "Renders DGN design files through the DGN filter module: to a picture (.png, .bmp) or "
        "to the drawing itself (.svg, .json).",
        "dgnrender"};
    app.set_version_flag("--version", "dgnrender " DGNRENDER_VERSION);

    const int32_t maxSize = std::numeric_limits<int32_t>::max();
    app.add_option("inputs", options.inputs, "DGN design files")
        ->required()
        ->type_name("INPUT.dgn...");
    CLI::Option* output = app.add_option(
        "-o,--output", options.output,
        "Output file for one input, or a directory for several; the extension picks the "
        "format: .png or .bmp (picture), .svg or .json (drawing). Default: the current "
        "directory");
    CLI::Option* info =
        app.add_flag("--info", options.info, "Print the information query's answer instead");
    CLI::Option* width = app.add_option("-W,--width", options.width,
                                        "Requested width in pixels (0: the default, 400)")
                             ->check(CLI::Range(0, maxSize));
    CLI::Option* height = app.add_option("-H,--height", options.height,
                                         "Requested height in pixels (0: the default, 400)")
                              ->check(CLI::Range(0, maxSize));
    CLI::Option* fit = app.add_option("--fit", options.fit,
                                      "Fit mode: 0 the drawing's aspect ratio, 1 as requested, 2 "
                                      "keep the width, 3 keep the height. Default: 2 when only -W "
                                      "is given, 3 when only -H, otherwise 0")
                           ->check(CLI::Range(0, 3));
    unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    options.jobs = hardware;
    app.add_option("-j,--jobs", options.jobs,
                   "Threads to use: inputs converted in parallel, and with fewer inputs than "
                   "threads, each picture drawn on several (default: the number of cores)")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--module", options.modulePath,
                   "The filter module to load (default: the one installed beside dgnrender)");
    CLI::Option* format =
        app.add_option("--format", options.format,
                       "Format of the outputs written into a directory: png, bmp, svg or json "
                       "(default png)")
            ->check(CLI::IsMember({"png", "bmp", "svg", "json"}));
    app.add_flag("-q,--quiet", options.quiet, "No progress report");
    info->excludes(output)->excludes(format);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        // Help and version are successes; everything else is a usage error.
        exitCode = code == 0 ? 0 : kUsageError;
        return false;
    }
    if (fit->count() == 0) {
        if (width->count() > 0 && height->count() == 0)
            options.fit = 2;
        else if (height->count() > 0 && width->count() == 0)
            options.fit = 3;
        else
            options.fit = 0;
    }
    return true;
}

}  // namespace host
