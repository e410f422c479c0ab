#include "toolkit/host/batch.h"

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "toolkit/host/output_file.h"
#include "toolkit/host/progress.h"
#include "toolkit/host/side_channels.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitInterrupted = 130;

std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "usable in a signal handler");

extern "C" void onInterrupt(int signal) {
    gStop.store(true);
    // A second interrupt ends the program at once.
    std::signal(signal, SIG_DFL);
}

// A path for comparing outputs with each other and with the inputs.
std::string identity(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return (ec ? fs::path(path) : p).lexically_normal().string();
}

}  // namespace

void installInterruptHandlers() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool planTasks(const Options& options, std::vector<Task>& tasks, std::string& why) {
    tasks.clear();
    if (options.info || options.summary) {
        for (const std::string& input : options.inputs) tasks.push_back(Task{input, "", {}, ""});
        return true;
    }

    Format named = Format::Png;
    if (!options.format.empty()) formatOfName(options.format, named);

    if (options.output == kStandardOutput) {
        if (options.inputs.size() > 1) {
            why = "-o - writes one input to standard output, not " +
                  std::to_string(options.inputs.size());
            return false;
        }
        tasks.push_back(Task{options.inputs.front(), kStandardOutput, named, ""});
        return true;
    }

    std::error_code ec;
    const std::string out = options.output.empty() ? "." : options.output;
    bool toDirectory = fs::is_directory(out, ec);
    if (!toDirectory && options.inputs.size() > 1) {
        Format ignored;
        if (formatOfPath(out, ignored)) {
            why = "with several inputs, -o must name a directory, not " + out;
            return false;
        }
        fs::create_directories(out, ec);
        if (ec) {
            why = out + ": the output directory cannot be made: " + inWords(ec.message());
            return false;
        }
        toDirectory = true;
    }

    if (toDirectory) {
        for (const std::string& input : options.inputs) {
            const std::string name = fs::path(input).stem().string() + extensionOf(named);
            tasks.push_back(Task{input, (fs::path(out) / name).string(), named, ""});
        }
    } else {
        Format format;
        if (!formatOfPath(out, format)) {
            why = "cannot tell the format of " + out +
                  " from its name (use .png, .bmp, .svg or .json)";
            return false;
        }
        if (!options.format.empty() && format != named) {
            why = "--format " + options.format + " does not match the output " + out;
            return false;
        }
        tasks.push_back(Task{options.inputs.front(), out, format, ""});
    }

    // Two inputs must not write one output, and no output may replace an input.
    std::map<std::string, size_t> owners;
    for (size_t i = 0; i < tasks.size(); ++i) owners.emplace(identity(tasks[i].input), i);
    std::map<std::string, size_t> outputs;
    for (size_t i = 0; i < tasks.size(); ++i) {
        Task& t = tasks[i];
        const std::string id = identity(t.output);
        if (owners.count(id)) {
            t.refusal = t.input + ": its output " + t.output + " would replace an input";
            continue;
        }
        auto [at, fresh] = outputs.emplace(id, i);
        if (!fresh)
            t.refusal = t.input + ": its output " + t.output + " is already the output of " +
                        tasks[at->second].input;
    }
    return true;
}

int runTasks(const FilterModule& module, const Options& options, const std::vector<Task>& tasks) {
    const auto started = std::chrono::steady_clock::now();
    Conversion conversion;
    conversion.size = SizeRequest{options.width, options.height, options.fit};
    conversion.keepExisting = options.noClobber;
    const size_t count = tasks.size();
    const bool terminal = !options.quiet && isTerminal(stderr);
    // One input has a status line of its own; a batch a line for each input
    // done and one at the end.
    std::unique_ptr<StatusLine> status;
    if (terminal && count == 1 && !options.info) status = std::make_unique<StatusLine>(stderr);
    conversion.progress = status.get();
    const bool progress = terminal && count > 1;
    const bool summaryJson = options.summary && options.format == "json";

    std::mutex lock;
    std::vector<Outcome> outcomes(count);
    std::vector<bool> finished(count, false);
    size_t reported = 0, completed = 0;
    size_t failures = 0, keptExisting = 0;
    int stdoutError = 0;
    std::atomic<size_t> next{0};

    // Reports go out in the order of the inputs, as soon as all before them are done.
    auto report = [&](size_t index, Outcome outcome) {
        std::lock_guard<std::mutex> guard(lock);
        if (status) status->clear();
        outcomes[index] = std::move(outcome);
        finished[index] = true;
        ++completed;
        if (!outcomes[index].ok) ++failures;
        if (outcomes[index].keptExisting) ++keptExisting;
        if (progress)
            std::fprintf(stderr, "[%zu/%zu] %s\n", completed, count, tasks[index].input.c_str());
        for (; reported < count && finished[reported]; ++reported) {
            const Outcome& o = outcomes[reported];
            if (!o.text.empty()) {
                if (count > 1 && !summaryJson)
                    std::fprintf(stdout, "%sfile: %s\n", reported ? "\n" : "",
                                 tasks[reported].input.c_str());
                std::fputs(o.text.c_str(), stdout);
            }
            const bool note = o.keptExisting;  // not a failure: quiet silences it
            if (!o.message.empty() && !o.interrupted && !(note && options.quiet))
                std::fprintf(stderr, "dgnrender: %s\n", o.message.c_str());
            outcomes[reported].text.clear();  // it is out: free it
        }
        if (std::fflush(stdout) != 0 && stdoutError == 0) stdoutError = errno ? errno : EIO;
    };

    const size_t workers = std::min<size_t>(std::max(1u, options.jobs), count);
    // The threads asked for are shared out: with fewer inputs than threads,
    // each conversion draws its picture on several, rounded up (a conversion
    // still parsing leaves its share to the others), and never on more than
    // the machine runs at once.
    const size_t jobs = std::max(1u, options.jobs);
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const int32_t renderThreads =
        static_cast<int32_t>(std::clamp<size_t>((jobs + workers - 1) / workers, 1, cores));
    auto work = [&] {
        setRenderThreads(renderThreads);
        for (;;) {
            if (gStop.load()) return;
            const size_t i = next.fetch_add(1);
            if (i >= count) return;
            const Task& t = tasks[i];
            Outcome o;
            try {
                if (!t.refusal.empty())
                    o.message = t.refusal;
                else if (options.info)
                    o = runInfo(module, t.input, conversion.size);
                else if (options.summary)
                    o = runSummary(module, t.input, summaryJson, count > 1, conversion.progress);
                else
                    o = runConversion(module, t.input, t.output, t.format, conversion, gStop);
            } catch (const std::exception&) {  // std::bad_alloc: the outputs are cleaned up
                o = Outcome{};
                try {
                    o.message = t.input + ": out of memory";
                } catch (const std::exception&) {  // said now, out of turn
                    std::fprintf(stderr, "dgnrender: %s: out of memory\n", t.input.c_str());
                }
            }
            report(i, std::move(o));
        }
    };

    std::vector<std::thread> pool;
    for (size_t k = 1; k < workers; ++k) {
        try {
            pool.emplace_back(work);
        } catch (const std::exception&) {  // no more threads: those started do the rest
            break;
        }
    }
    work();
    for (std::thread& t : pool) t.join();
    status.reset();

    size_t undone = count - completed;
    for (size_t i = 0; i < count; ++i)
        if (finished[i] && outcomes[i].interrupted) ++undone;
    if (undone > 0) {
        std::fprintf(stderr, "dgnrender: interrupted: %zu of %zu input%s not converted\n", undone,
                     count, count == 1 ? " was" : "s were");
        return kExitInterrupted;
    }
    if (progress) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const bool converting = !options.info && !options.summary;
        std::string kept;
        if (keptExisting > 0) kept = ", " + std::to_string(keptExisting) + " left alone";
        std::fprintf(stderr, "dgnrender: %zu %s%s, %zu refused (%.1f s)\n",
                     count - failures - keptExisting, converting ? "converted" : "read",
                     kept.c_str(), failures, seconds);
    }
    // The reports themselves must have gone out (standard output may be a
    // full disk); a result written there has said so already.
    if (options.output != kStandardOutput && std::fflush(stdout) != 0 && stdoutError == 0)
        stdoutError = errno ? errno : EIO;
    if (stdoutError != 0) {
        std::fprintf(stderr, "dgnrender: standard output cannot be written: %s\n",
                     reasonOf(stdoutError).c_str());
        return kExitFailed;
    }
    return failures > 0 ? kExitFailed : 0;
}

}  // namespace host
