#include "toolkit/host/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "dgnfilter/vectorkernel.h"
#include "toolkit/host/formats.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/text_out.h"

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
    "  INPUT.dgn           a design file; - reads one from standard input (with -o).\n"
    "                      Standard input, /dev/stdin and named pipes are read into\n"
    "                      memory first, at most DGN_INPUT_LIMIT bytes (default 1 GiB)\n"
    "  -o, --output PATH   output file for one input, or a directory for several or\n"
    "                      when PATH ends in / (made when missing); the extension picks\n"
    "                      the format: .png or .bmp (picture), .svg or .json (drawing).\n"
    "                      - writes the one input's result to standard output (a PNG\n"
    "                      or BMP not to a terminal); a pipe or a device (/dev/null) is\n"
    "                      written straight into. Default: the current directory, each\n"
    "                      output named after its input\n"
    "  -n, --no-clobber    leave every existing output alone; not a failure\n"
    "  --format FORMAT     png, bmp, svg or json: the format of outputs written into a\n"
    "                      directory, to standard output or to a pipe or a device\n"
    "                      (default png)\n"
    "  --info              print the information query's answer instead of converting\n"
    "  --summary           print what the file holds instead of converting: its elements\n"
    "                      by type, each drawn or skipped, the deleted ones, the levels\n"
    "                      used, a colour table; then what its drawing holds: lines,\n"
    "                      polygons, ellipses, pens and brushes, and its extents in design\n"
    "                      units (as JSON with --format json)\n"
    "  --world-file[=wld]  write beside each PNG or BMP picture the world file that places\n"
    "                      it in the drawing's coordinates for GIS tools: NAME.pgw for\n"
    "                      NAME.png, NAME.bpw for NAME.bmp, or NAME.wld with =wld; with\n"
    "                      --summary, print the picture's place instead\n"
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
    "  -q, --quiet         nothing but failures: no progress on a terminal, no note of\n"
    "                      an output left alone, no closing line of a batch\n"
    "  -v, --verbose       name each output left alone by -n in a batch too (one input's\n"
    "                      is always named; a batch counts them in its closing line)\n"
    "  --version           print the version\n"
    "  -h, --help          print this help\n"
    "\n"
    "On a terminal one status line shows the input under way; a batch ends with a line\n"
    "that counts the inputs converted, left alone and refused, on a terminal or not.\n"
    "\n"
    "Exit status: 0 every input done (or its output left alone by -n), 1 an input failed,\n"
    "2 a mistake in the command line, 130 interrupted.\n";

bool usageError(const std::string& message, int& exitCode) {
    std::fprintf(stderr, "dgnrender: %s\n", messageText(message).c_str());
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

// Numbers are decimal, as in the tools of GDAL and ImageMagick: a leading
// zero changes nothing (0640 is 640, not octal), and a number is its digits
// with an optional sign, nothing else: a space before it is refused as one
// after it is.
enum class NumberForm {
    Whole,   // `whole` holds it
    Beyond,  // a whole number beyond 64 bits
    Real,    // a decimal number, not written as a whole one; `real` holds it
    None,
};

NumberForm numberForm(const std::string& text, int64_t& whole, double& real) {
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    if (first != last && *first == '+') ++first;  // from_chars takes only a minus
    if (first == last || *first == '+' || (*first == '-' && text[0] == '+'))
        return NumberForm::None;
    const auto [end, error] = std::from_chars(first, last, whole);
    if (end == last && error == std::errc()) return NumberForm::Whole;
    if (end == last && error == std::errc::result_out_of_range) return NumberForm::Beyond;
    // Decimal digits, a point and an exponent only: no "inf", "nan" or hexadecimal.
    if (text.find_first_not_of("+-.0123456789eE") != std::string::npos ||
        text.find_first_of("0123456789") == std::string::npos)
        return NumberForm::None;
    // strtod, unlike from_chars, tells a number beyond a double's range
    // (1e999) by its sign; in the program's C locale its point is '.'.
    char* realEnd = nullptr;
    real = std::strtod(text.c_str(), &realEnd);
    return realEnd == last ? NumberForm::Real : NumberForm::None;
}

// A whole number from `value` within [low, high]; false when the value is
// not one, with the reason in `why`.
bool numberOf(const Value& value, int64_t low, int64_t high, int64_t& number, std::string& why) {
    const std::string& text = value.text();
    const std::string subject = std::string("--") + value.name + " " + text;
    const std::string range =
        ": out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
    double real = 0;
    switch (numberForm(text, number, real)) {
        case NumberForm::Whole:
            if (number >= low && number <= high) return true;
            why = subject + range;
            return false;
        case NumberForm::Beyond:
            why = subject + range;
            return false;
        case NumberForm::Real: {
            const bool beyond = std::floor(real) == real && (real < static_cast<double>(low) ||
                                                             real > static_cast<double>(high));
            why = subject + (beyond ? range : ": not a whole number");
            return false;
        }
        case NumberForm::None:
            break;
    }
    why = subject + ": not a number";
    return false;
}

// The fit modes by name, in the order of their numbers.
struct FitName {
    const char* name;
    int32_t mode;
};
constexpr FitName kFitNames[] = {{"aspect", VK_FIT_ASPECT},
                                 {"exact", VK_FIT_NONE},
                                 {"width", VK_FIT_KEEP_WIDTH},
                                 {"height", VK_FIT_KEEP_HEIGHT}};

// A fit mode by its name or its number.
bool fitOf(const Value& value, int32_t& fit, std::string& why) {
    const std::string name = lowerCase(value.text());
    int64_t number = -1;
    double real = 0;
    const bool numeric = numberForm(value.text(), number, real) == NumberForm::Whole;
    for (const FitName& f : kFitNames) {
        if (name == f.name || (numeric && number == f.mode)) {
            fit = f.mode;
            return true;
        }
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

// What the command line gives, as CLI11 collects it.
struct Given {
    Value output{"output", {}}, width{"width", {}}, height{"height", {}}, fit{"fit", {}},
        jobs{"jobs", {}}, module{"module", {}}, format{"format", {}};
    int help = 0, version = 0, info = 0, summary = 0, quiet = 0, verbose = 0, noClobber = 0;
    std::vector<std::string> worldFile;  // "" for --world-file alone
};

void declareOptions(CLI::App& app, Options& options, Given& g) {
    app.set_help_flag();  // the program prints its own
    app.allow_extras();   // unknown options are named here, before anything else
    app.add_option("inputs", options.inputs);
    addValue(app, "-o,--output", g.output);
    addValue(app, "-W,--width", g.width);
    addValue(app, "-H,--height", g.height);
    addValue(app, "--fit", g.fit);
    addValue(app, "-j,--jobs", g.jobs);
    addValue(app, "--module", g.module);
    addValue(app, "--format", g.format);
    app.add_flag("-h,--help", g.help);
    app.add_flag("--version", g.version);
    app.add_flag("--info", g.info);
    app.add_flag("--summary", g.summary);
    app.add_flag("-q,--quiet", g.quiet);
    app.add_flag("-v,--verbose", g.verbose);
    app.add_flag("-n,--no-clobber", g.noClobber);
    // A flag whose value can only be given as --world-file=wld: one after a
    // space is the next input.
    app.add_flag("--world-file{}", g.worldFile)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The help or the version, when asked for: the exit status once printed.
int printHelpOrVersion(const Given& g) {
    std::fputs(g.help > 0 ? "Usage: " : "", stdout);
    std::fputs(g.help > 0 ? kUsage : "dgnrender " DGNRENDER_VERSION, stdout);
    std::fputs(g.help > 0 ? "\n\n" : "\n", stdout);
    if (g.help > 0) std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The inputs and what CLI11 left over: false with the reason when an option is
// not known, no input is given or a value option is given twice.
bool checkArguments(const CLI::App& app, const Options& options, const Given& g, std::string& why) {
    std::vector<std::string> extras = app.remaining();
    extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());
    if (!extras.empty()) {
        const std::string& first = extras.front();
        why = first.substr(0, first.find('=')) + ": unknown option (see --help)";
        return false;
    }
    if (options.inputs.empty()) {
        why = std::string("usage: ") + kUsage + " (see --help)";
        return false;
    }
    for (const Value* v : {&g.output, &g.width, &g.height, &g.fit, &g.jobs, &g.module, &g.format}) {
        if (v->given.size() > 1) {
            why = std::string("--") + v->name + ": given more than once";
            return false;
        }
    }
    return true;
}

// The sizes, the threads and the fit mode; false with the reason for a value
// out of range.
bool takeNumbers(const Given& g, Options& options, std::string& why) {
    const int64_t maxSize = std::numeric_limits<int32_t>::max();
    int64_t number = 0;
    if (g.width.present()) {
        if (!numberOf(g.width, 0, maxSize, number, why)) return false;
        options.width = static_cast<int32_t>(number);
    }
    if (g.height.present()) {
        if (!numberOf(g.height, 0, maxSize, number, why)) return false;
        options.height = static_cast<int32_t>(number);
    }
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    if (g.jobs.present()) {
        if (!numberOf(g.jobs, 1, 1024, number, why)) return false;
        options.jobs = static_cast<unsigned>(number);
    }
    // The drawing's aspect ratio, whether asked for or by default, with one
    // side given: that side is kept and the other follows from it.
    options.fit = VK_FIT_ASPECT;
    if (g.fit.present() && !fitOf(g.fit, options.fit, why)) return false;
    if (options.fit == VK_FIT_ASPECT && g.width.present() != g.height.present())
        options.fit = g.width.present() ? VK_FIT_KEEP_WIDTH : VK_FIT_KEEP_HEIGHT;
    return true;
}

// The world file asked for, if any: beside pictures, so not for standard
// output, drawings (SVG and JSON hold no pixels to place) or --info.
bool takeWorldFile(const Given& g, Options& options, std::string& why) {
    if (g.worldFile.empty()) return true;
    const std::string kind = lowerCase(g.worldFile.front());
    Format format;
    const bool drawingFormat =
        options.format ? *options.format == Format::Svg || *options.format == Format::Json : false;
    const bool drawingOutput = !options.summary && formatOfPath(options.output, format) &&
                               (format == Format::Svg || format == Format::Json);
    if (g.worldFile.size() > 1)
        why = "--world-file: given more than once";
    else if (kind != "" && kind != "wld")
        why = "--world-file=" + g.worldFile.front() +
              ": not a world file's extension (--world-file alone names it by the picture, "
              "--world-file=wld .wld)";
    else if (options.info)
        why = "--info prints its answer: it takes no --world-file";
    else if (options.output == kStandardOutput)
        why = "--world-file is written beside a picture file, not with -o - (standard output)";
    else if ((drawingFormat && !options.summary) || drawingOutput)
        why = "--world-file goes with PNG and BMP pictures, not SVG or JSON drawings";
    else {
        options.worldFile = kind == "wld" ? WorldFile::Wld : WorldFile::ByFormat;
        return true;
    }
    return false;
}

// The format, the paths and the flags; false with the reason for a format
// that is none.
bool takeTheRest(const Given& g, Options& options, std::string& why) {
    if (g.format.present()) {
        Format format;
        if (!formatOfName(g.format.text(), format)) {
            why = "--format " + g.format.text() + ": not a format (png, bmp, svg or json)";
            return false;
        }
        options.format = format;
    }
    if (g.output.present()) options.output = g.output.text();
    if (g.module.present()) options.modulePath = g.module.text();
    options.info = g.info > 0;
    options.summary = g.summary > 0;
    options.quiet = g.quiet > 0;
    options.verbose = g.verbose > 0;
    options.noClobber = g.noClobber > 0;
    return takeWorldFile(g, options, why);
}

// Options that do not go together.
bool checkCombinations(const Given& g, const Options& options, std::string& why) {
    const char* query = options.info ? "--info" : options.summary ? "--summary" : nullptr;
    if (options.info && options.summary)
        why = "--info and --summary cannot be used together";
    else if (options.quiet && options.verbose)
        why = "--quiet and --verbose cannot be used together";
    else if (query != nullptr && g.output.present())
        why = std::string(query) + " prints its answer: it takes no --output";
    else if (options.info && options.format)
        why = "--info prints text: it takes no --format";
    else if (options.summary && options.format && *options.format != Format::Json)
        why = "--summary prints text, or JSON with --format json";
    else
        return true;
    return false;
}

}  // namespace

bool parseCommandLine(int argc, char** argv, Options& options, int& exitCode) {
    CLI::App app{"", "dgnrender"};
    Given given;
    declareOptions(app, options, given);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return usageError(parseFailure(e), exitCode);
    }
    if (given.help > 0 || given.version > 0) {
        exitCode = printHelpOrVersion(given);
        return false;
    }
    std::string why;
    if (!checkArguments(app, options, given, why) || !takeNumbers(given, options, why) ||
        !takeTheRest(given, options, why) || !checkCombinations(given, options, why))
        return usageError(why, exitCode);
    return true;
}

}  // namespace host
