#include "toolkit/host/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "toolkit/host/output_file.h"

#ifndef DGNRENDER_VERSION
#define DGNRENDER_VERSION "0"
#endif

namespace host {

namespace {

constexpr int kUsageError = 2;

constexpr const char* kUsage = "dgnrender INPUT.dgn... [-o OUTPUT] [options]";

constexpr const char* kHelp =
    "Renders DGN design files through the DGN filter module: to a picture (PNG, BMP) or to\n"
    "the drawing itself (SVG, JSON).\n"
    "\n"
    "  -o, --output PATH   output file for one input, or a directory for several (made when\n"
    "                      missing); the extension picks the format: .png or .bmp (picture),\n"
    "                      .svg or .json (drawing). - writes the one input's result to\n"
    "                      standard output. Default: the current directory, each output\n"
    "                      named after its input\n"
    "  -n, --no-clobber    leave every existing output alone, and say so; not a failure\n"
    "  --format FORMAT     png, bmp, svg or json: the format of outputs written into a\n"
    "                      directory or to standard output (default png)\n"
    "  --info              print the information query's answer instead of converting\n"
    "  --summary           print what the drawing holds instead of converting: its lines,\n"
    "                      polygons, ellipses, pens and brushes, and its extents in design\n"
    "                      units (as JSON with --format json)\n"
    "  -W, --width N       requested width in pixels     -H, --height N   requested height\n"
    "                      (a side not given, or 0, counts as 400)\n"
    "  --fit MODE          how the picture's size follows the drawing's shape:\n"
    "                        aspect, 0   the default: the largest picture of the drawing's\n"
    "                                    shape within W x H; with -W alone the height\n"
    "                                    follows from the width, with -H alone the width\n"
    "                                    from the height\n"
    "                        exact, 1    W x H as requested\n"
    "                        width, 2    W wide, the height from the drawing's shape\n"
    "                        height, 3   H high, the width from the drawing's shape\n"
    "  -j, --jobs N        threads: inputs converted in parallel, and with fewer inputs\n"
    "                      than threads each picture drawn on several (default: the\n"
    "                      number of cores)\n"
    "  --module PATH       the filter module to load (default: the one installed with\n"
    "                      dgnrender)\n"
    "  -q, --quiet         no progress on a terminal, no notes of outputs left alone\n"
    "  --version           print the version\n"
    "  -h, --help          print this help\n"
    "\n"
    "Exit status: 0 every input done (or its output left alone by -n), 1 an input failed,\n"
    "2 a mistake in the command line, 130 interrupted.\n";

bool usageError(const std::string& message, int& exitCode) {
    std::fprintf(stderr, "dgnrender: %s\n", message.c_str());
    exitCode = kUsageError;
    return false;
}

// A value option: its text, given at most once. CLI11 collects every
// occurrence, so that one given twice is told apart from one given once.
struct Value {
    const char* name;  // the long name, as messages give it
    std::vector<std::string> given;
    bool present() const { return !given.empty(); }
    const std::string& text() const { return given.front(); }
};

CLI::Option* addValue(CLI::App& app, const char* names, Value& value) {
    return app.add_option(names, value.given)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false)
        ->expected(1)
        ->type_size(1);
}

// A whole number from `value` within [low, high]; false when the value is
// not one, with the reason in `why`. Numbers are read as before: decimal,
// or 0x... hexadecimal and 0... octal.
bool numberOf(const Value& value, int64_t low, int64_t high, int64_t& number, std::string& why) {
    const std::string& text = value.text();
    const std::string subject = std::string("--") + value.name + " " + text;
    const std::string range =
        ": out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
    if (!CLI::detail::lexical_cast(text, number)) {
        // Not a whole number of 64 bits: one too large, another number, or a word.
        char* end = nullptr;
        const double real = std::strtod(text.c_str(), &end);
        const bool numeric = !text.empty() && end == text.c_str() + text.size() &&
                             !std::isspace(static_cast<unsigned char>(text[0]));
        const bool beyond = numeric && std::floor(real) == real &&
                            (real < static_cast<double>(low) || real > static_cast<double>(high));
        why = subject + (beyond ? range : numeric ? ": not a whole number" : ": not a number");
        return false;
    }
    if (number < low || number > high) {
        why = subject + range;
        return false;
    }
    return true;
}

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A fit mode by its name or its number.
bool fitOf(const Value& value, int32_t& fit, std::string& why) {
    static const char* const names[] = {"aspect", "exact", "width", "height"};
    const std::string name = lowerCase(value.text());
    for (int32_t i = 0; i < 4; ++i) {
        if (name == names[i]) {
            fit = i;
            return true;
        }
    }
    int64_t number = -1;
    if (CLI::detail::lexical_cast(value.text(), number) && number >= 0 && number <= 3) {
        fit = static_cast<int32_t>(number);
        return true;
    }
    why = "--fit " + value.text() + ": not a fit mode (aspect, exact, width, height, or 0 to 3)";
    return false;
}

// What CLI11 itself refuses: an option without its value, or a flag given
// one. Its own words are put in the program's.
std::string parseFailure(const CLI::ParseError& e) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        const size_t colon = what.find(':');
        if (colon != std::string::npos && what.rfind("-", 0) == 0)
            return what.substr(0, colon) + ": needs a value";
    }
    // "Could not convert: --quiet = abc": a flag given a value.
    const std::string convert = "Could not convert: ";
    if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr && what.rfind(convert, 0) == 0) {
        const std::string rest = what.substr(convert.size());
        return rest.substr(0, rest.find(' ')) + ": takes no value";
    }
    return inWords(what);
}

}  // namespace

bool parseCommandLine(int argc, char** argv, Options& options, int& exitCode) {
    CLI::App app{"", "dgnrender"};
    app.set_help_flag();  // the program prints its own
    app.allow_extras();   // unknown options are named here, before anything else
    app.add_option("inputs", options.inputs);

    Value output{"output", {}}, width{"width", {}}, height{"height", {}}, fit{"fit", {}},
        jobs{"jobs", {}}, module{"module", {}}, format{"format", {}};
    addValue(app, "-o,--output", output);
    addValue(app, "-W,--width", width);
    addValue(app, "-H,--height", height);
    addValue(app, "--fit", fit);
    addValue(app, "-j,--jobs", jobs);
    addValue(app, "--module", module);
    addValue(app, "--format", format);
    int help = 0, version = 0, info = 0, summary = 0, quiet = 0, noClobber = 0;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_flag("--info", info);
    app.add_flag("--summary", summary);
    app.add_flag("-q,--quiet", quiet);
    app.add_flag("-n,--no-clobber", noClobber);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return usageError(parseFailure(e), exitCode);
    }
    if (help > 0 || version > 0) {
        std::fputs(help > 0 ? "Usage: " : "", stdout);
        std::fputs(help > 0 ? kUsage : "dgnrender " DGNRENDER_VERSION, stdout);
        std::fputs(help > 0 ? "\n\n" : "\n", stdout);
        if (help > 0) std::fputs(kHelp, stdout);
        exitCode = std::fflush(stdout) == 0 ? 0 : 1;
        return false;
    }

    std::vector<std::string> extras = app.remaining();
    extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());
    if (!extras.empty()) {
        const std::string& first = extras.front();
        const std::string name = first.substr(0, first.find('='));
        return usageError(name + ": unknown option (see --help)", exitCode);
    }
    if (options.inputs.empty())
        return usageError(std::string("usage: ") + kUsage + " (see --help)", exitCode);

    for (const Value* v : {&output, &width, &height, &fit, &jobs, &module, &format})
        if (v->given.size() > 1)
            return usageError(std::string("--") + v->name + ": given more than once", exitCode);

    std::string why;
    const int64_t maxSize = std::numeric_limits<int32_t>::max();
    int64_t number = 0;
    if (width.present()) {
        if (!numberOf(width, 0, maxSize, number, why)) return usageError(why, exitCode);
        options.width = static_cast<int32_t>(number);
    }
    if (height.present()) {
        if (!numberOf(height, 0, maxSize, number, why)) return usageError(why, exitCode);
        options.height = static_cast<int32_t>(number);
    }
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    if (jobs.present()) {
        if (!numberOf(jobs, 1, 1024, number, why)) return usageError(why, exitCode);
        options.jobs = static_cast<unsigned>(number);
    }
    // The drawing's aspect ratio, whether asked for or by default, with one
    // side given: that side is kept and the other follows from it.
    options.fit = 0;
    if (fit.present() && !fitOf(fit, options.fit, why)) return usageError(why, exitCode);
    if (options.fit == 0 && width.present() != height.present())
        options.fit = width.present() ? 2 : 3;
    if (format.present()) {
        options.format = lowerCase(format.text());
        if (options.format != "png" && options.format != "bmp" && options.format != "svg" &&
            options.format != "json")
            return usageError(
                "--format " + format.text() + ": not a format (png, bmp, svg or json)", exitCode);
    }
    if (output.present()) options.output = output.text();
    if (module.present()) options.modulePath = module.text();
    options.info = info > 0;
    options.summary = summary > 0;
    options.quiet = quiet > 0;
    options.noClobber = noClobber > 0;

    // Options that do not go together.
    if (options.info && options.summary)
        return usageError("--info and --summary cannot be used together", exitCode);
    const char* query = options.info ? "--info" : options.summary ? "--summary" : nullptr;
    if (query != nullptr && output.present())
        return usageError(std::string(query) + " prints its answer: it takes no --output",
                          exitCode);
    if (options.info && format.present())
        return usageError("--info prints text: it takes no --format", exitCode);
    if (options.summary && format.present() && options.format != "json")
        return usageError("--summary prints text, or JSON with --format json", exitCode);
    return true;
}

}  // namespace host
