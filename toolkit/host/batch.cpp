#include "toolkit/host/batch.h"

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "toolkit/host/outcomes.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/piped_input.h"
#include "toolkit/host/process.h"
#include "toolkit/host/progress.h"
#include "toolkit/host/side_channels.h"
#include "toolkit/host/text_out.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitInterrupted = 130;

std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "usable in a signal handler");

extern "C" void onInterrupt(int signal) {
    // A second interrupt ends the program at once.
    if (gStop.exchange(true)) endBySignal(signal);
}

// A path for comparing outputs with each other and with the inputs.
std::string identity(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return (ec ? fs::path(path) : p).lexically_normal().string();
}

}  // namespace

void installInterruptHandlers() {
    handleSignal(SIGINT, onInterrupt);
    handleSignal(SIGTERM, onInterrupt);
    installEndingHandlers();
}

namespace {

// The output name's format, checked against --format; false with the reason.
// An output that is no regular file (a device, a pipe) has no extension to
// tell: --format tells it, png by default.
bool fileFormat(const Options& options, const std::string& out, Format named, Format& format,
                std::string& why) {
    if (!formatOfPath(out, format)) {
        // A name without a format's extension takes the one --format gives
        // (a thumbnailer's output may be any temporary name), and so does a
        // pipe or a device, PNG by default.
        if (options.format || writesStraightInto(out)) {
            format = named;
            return true;
        }
        why = "cannot tell the format of " + out + " from its name (use .png, .bmp, .svg or .json)";
        return false;
    }
    if (options.format && format != named) {
        why = std::string("--format ") + nameOf(named) + " does not match the output " + out;
        return false;
    }
    return true;
}

// A name that ends in a directory separator names a directory.
bool namesDirectory(const std::string& out) {
#ifdef _WIN32
    return !out.empty() && (out.back() == '/' || out.back() == '\\');
#else
    return !out.empty() && out.back() == '/';
#endif
}

// Whether the outputs go into the directory `out`, made when several inputs
// need one or its name ends in a separator; false with the reason when it
// cannot be.
bool intoDirectory(const Options& options, const std::string& out, bool& toDirectory,
                   std::string& why) {
    std::error_code ec;
    toDirectory = fs::is_directory(out, ec);
    const bool named = namesDirectory(out);
    if (toDirectory || (options.inputs.size() <= 1 && !named)) return true;
    Format ignored;
    if (!named && formatOfPath(out, ignored)) {
        why = "with several inputs, -o must name a directory, not " + out;
        return false;
    }
    fs::create_directories(out, ec);
    if (ec) {
        // mkdir says only that the name is taken: by something else than a directory.
        const bool taken = ec == std::errc::file_exists;
        why = out + ": the output directory cannot be made: " +
              (taken ? reasonOf(ENOTDIR) : reasonOf(ec));
        return false;
    }
    toDirectory = true;
    return true;
}

// Binary pictures are not written to a terminal, as gzip and curl refuse to;
// text (SVG, JSON) is. False with the reason.
bool notToTerminal(const std::string& out, Format format, std::string& why) {
    if (format != Format::Png && format != Format::Bmp) return true;
    if (!isTerminalOutput(out)) return true;
    why = std::string("not writing a ") + (format == Format::Png ? "PNG" : "BMP") +
          " to a terminal (use -o FILE or a pipe)";
    return false;
}

// Which inputs are read from a pipe (`piped`, one flag an input). Such an
// input is read once: it may be given once only. False with the reason.
bool checkPipedInputs(const Options& options, std::vector<bool>& piped, std::string& why) {
    std::set<std::string> seen;
    for (const std::string& input : options.inputs) {
        piped.push_back(isPipedInput(input));
        if (piped.back() && !seen.insert(input).second) {
            why = inputName(input) + " can be read only once: it is given more than once";
            return false;
        }
    }
    return true;
}

// Two inputs must not write one output, and no output may replace an input:
// such tasks are refused.
void refuseClashes(std::vector<Task>& tasks) {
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
}

}  // namespace

bool planTasks(const Options& options, std::vector<Task>& tasks, std::string& why) {
    tasks.clear();
    std::vector<bool> piped;
    if (!checkPipedInputs(options, piped, why)) return false;
    const auto task = [&](size_t i, const std::string& output, Format format) {
        tasks.push_back(Task{options.inputs[i], output, format, "", piped[i]});
    };
    if (options.info || options.summary) {
        for (size_t i = 0; i < options.inputs.size(); ++i) task(i, "", Format::Png);
        return true;
    }

    const Format named = options.format.value_or(Format::Png);

    if (options.output == kStandardOutput) {
        if (options.inputs.size() > 1) {
            why = "-o - writes one input to standard output, not " +
                  std::to_string(options.inputs.size());
            return false;
        }
        if (!notToTerminal(kStandardOutput, named, why)) return false;
        task(0, kStandardOutput, named);
        return true;
    }

    const std::string out = options.output.empty() ? "." : options.output;
    bool toDirectory = false;
    if (!intoDirectory(options, out, toDirectory, why)) return false;
    if (toDirectory) {
        for (size_t i = 0; i < options.inputs.size(); ++i) {
            const std::string& input = options.inputs[i];
            if (input == kStandardInput) {
                why = "standard input has no name to name its output after: give -o FILE, or -o -";
                return false;
            }
            const std::string name = fs::path(input).stem().string() + extensionOf(named);
            task(i, (fs::path(out) / name).string(), named);
        }
    } else {
        Format format;
        if (!fileFormat(options, out, named, format, why) || !notToTerminal(out, format, why))
            return false;
        task(0, out, format);
    }
    refuseClashes(tasks);
    return true;
}

namespace {

// One run of every task: workers take the tasks in turn, and the reports go
// out in the order of the inputs, as soon as all before them are done.
class Run {
  public:
    Run(const FilterModule& module, const Options& options, const std::vector<Task>& tasks);
    int run();

  private:
    void work(int32_t renderThreads);
    Outcome attempt(size_t index);
    Outcome runTask(size_t index);
    void report(size_t index, Outcome outcome);
    void printReady();  // under lock_
    bool readPiped(size_t index, const Conversion& conversion, std::string& why);
    int32_t renderThreads(size_t workers) const;
    int finish();

    const FilterModule& module_;
    const Options& options_;
    const std::vector<Task>& tasks_;
    const size_t count_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    Conversion conversion_;
    std::unique_ptr<StatusLine> status_;
    bool closingLine_ = false;  // the count of inputs done, at the end
    bool summaryJson_ = false;
    // The inputs read from pipes, held from the first attempt to the report.
    std::vector<std::unique_ptr<PipedInput>> piped_;

    std::mutex lock_;
    std::vector<Outcome> outcomes_;
    std::vector<bool> finished_;
    size_t reported_ = 0, completed_ = 0;
    size_t failures_ = 0, keptExisting_ = 0;
    int stdoutError_ = 0;
    std::atomic<size_t> next_{0};

    // Tasks under way, and how many may be: fewer once one could not open its
    // files for want of descriptors, down to one.
    std::mutex runLock_;
    std::condition_variable taskEnded_;
    size_t running_ = 0, allowed_ = 0;
    uint64_t starts_ = 0;  // tasks started, again or for the first time
};

Run::Run(const FilterModule& module, const Options& options, const std::vector<Task>& tasks)
    : module_(module), options_(options), tasks_(tasks), count_(tasks.size()) {
    conversion_.size = SizeRequest{options.width, options.height, options.fit};
    conversion_.keepExisting = options.noClobber;
    conversion_.worldFile = options.worldFile;
    // A status line on a terminal; on anything else only the failures and,
    // for several inputs, the closing count.
    if (!options.quiet && !options.info && isTerminal(stderr))
        status_ = std::make_unique<StatusLine>(stderr, count_);
    closingLine_ = !options.quiet && count_ > 1;
    summaryJson_ = options.summary && options.format == Format::Json;
    outcomes_.resize(count_);
    piped_.resize(count_);
    finished_.assign(count_, false);
    allowed_ = std::max(1u, options.jobs);
}

void Run::report(size_t index, Outcome outcome) {
    piped_[index].reset();  // the memory is not needed any more
    std::lock_guard<std::mutex> guard(lock_);
    if (status_) status_->clear();
    outcomes_[index] = std::move(outcome);
    finished_[index] = true;
    ++completed_;
    if (!outcomes_[index].ok) ++failures_;
    if (outcomes_[index].keptExisting) ++keptExisting_;
    printReady();
    if (std::fflush(stdout) != 0 && stdoutError_ == 0) stdoutError_ = errno ? errno : EIO;
    if (status_) {
        status_->finished(index);
        status_->redraw();
    }
}

// Reads the piped input of task `index` into memory, unless -n leaves its
// output alone anyway: true, or false with the reason.
bool Run::readPiped(size_t index, const Conversion& conversion, std::string& why) {
    const Task& t = tasks_[index];
    if (conversion.keepExisting && !t.output.empty() && t.output != kStandardOutput) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(t.output, ec))) return true;  // left alone below
    }
    if (conversion.progress != nullptr) conversion.progress->loading(t.input, false);
    auto input = std::make_unique<PipedInput>();
    if (!input->read(t.input, why)) return false;
    piped_[index] = std::move(input);
    return true;
}

void Run::printReady() {
    for (; reported_ < count_ && finished_[reported_]; ++reported_) {
        const Outcome& o = outcomes_[reported_];
        if (!o.text.empty()) {
            if (count_ > 1 && !summaryJson_)
                std::fprintf(stdout, "%sfile: %s\n", reported_ ? "\n" : "",
                             messageText(tasks_[reported_].input).c_str());
            std::fputs(o.text.c_str(), stdout);
        }
        // An output left alone is no failure: the closing count tells of it
        // in a batch, -v lists it, -q silences it.
        const bool note = o.keptExisting;
        const bool quiet = options_.quiet || (count_ > 1 && !options_.verbose);
        if (!o.message.empty() && !o.interrupted && !(note && quiet))
            std::fprintf(stderr, "dgnrender: %s\n", messageText(o.message).c_str());
        outcomes_[reported_].text.clear();  // it is out: free it
    }
}

Outcome Run::runTask(size_t index) {
    const Task& t = tasks_[index];
    Outcome o;
    try {
        Conversion conversion = conversion_;
        if (status_) conversion.progress = status_->task(index);
        std::string why;
        if (!t.refusal.empty()) {
            o.message = t.refusal;
        } else if (t.piped && !piped_[index] && !readPiped(index, conversion, why)) {
            o.message = why;
        } else if (t.piped && gStop.load()) {
            // An interrupt that came while a pipe was read: its writer may
            // have ended early, and what was read is not the whole design.
            o = interrupted(t.input);
        } else if (options_.info) {
            o = runInfo(module_, t.input, conversion.size);
        } else if (options_.summary) {
            o = runSummary(module_, t.input, summaryJson_, count_ > 1, conversion);
        } else {
            o = runConversion(module_, t.input, t.output, t.format, conversion, gStop);
        }
    } catch (const std::exception&) {  // std::bad_alloc: the outputs are cleaned up
        o = Outcome{};
        try {
            o.message = inputName(t.input) + ": out of memory";
        } catch (const std::exception&) {  // said now, out of turn
            // One write, which other threads' messages do not split.
            static constexpr char kStart[] = "dgnrender: ", kEnd[] = ": out of memory\n";
            char line[1024];
            std::memcpy(line, kStart, sizeof kStart - 1);
            size_t n = sizeof kStart - 1;
            n += messageTextInto(t.input, line + n, sizeof line - n - (sizeof kEnd - 1));
            std::memcpy(line + n, kEnd, sizeof kEnd - 1);
            std::fwrite(line, 1, n + sizeof kEnd - 1, stderr);
        }
    }
    return o;
}

// Runs the task once the tasks under way allow it. A task that could not
// open its input or output for want of file descriptors while others ran
// waits for one of them to end and tries again, and the batch runs one task
// fewer at a time from then on; it is refused when it fails alone.
Outcome Run::attempt(size_t index) {
    const Task& t = tasks_[index];
    for (;;) {
        bool aloneAtStart = false;
        uint64_t start = 0;
        {
            std::unique_lock<std::mutex> guard(runLock_);
            // Interrupts cannot wake the wait: it looks at the stop flag often.
            while (running_ >= allowed_) {
                if (gStop.load()) return interrupted(t.input);
                taskEnded_.wait_for(guard, std::chrono::milliseconds(20));
            }
            if (gStop.load()) return interrupted(t.input);
            aloneAtStart = running_ == 0;
            ++running_;
            start = ++starts_;
        }
        Outcome o = runTask(index);
        std::lock_guard<std::mutex> guard(runLock_);
        --running_;
        taskEnded_.notify_all();
        const bool alone = aloneAtStart && starts_ == start;
        if (!o.lackedDescriptors || alone) return o;
        // The others under way hold what this one lacked.
        allowed_ = std::max<size_t>(1, std::min(allowed_, running_));
    }
}

void Run::work(int32_t renderThreads) {
    setRenderThreads(renderThreads);
    for (;;) {
        if (gStop.load()) return;
        const size_t i = next_.fetch_add(1);
        if (i >= count_) return;
        report(i, attempt(i));
    }
}

// The threads asked for are shared out: with fewer inputs than threads, each
// conversion draws its picture on several, rounded up (a conversion still
// parsing leaves its share to the others), and never on more than the
// machine runs at once.
int32_t Run::renderThreads(size_t workers) const {
    const size_t jobs = std::max(1u, options_.jobs);
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int32_t>(std::clamp<size_t>((jobs + workers - 1) / workers, 1, cores));
}

int Run::run() {
    const size_t workers = std::min<size_t>(std::max(1u, options_.jobs), count_);
    const int32_t threads = renderThreads(workers);
    std::vector<std::thread> pool;
    for (size_t k = 1; k < workers; ++k) {
        try {
            pool.emplace_back([this, threads] { work(threads); });
        } catch (const std::exception&) {  // no more threads: those started do the rest
            break;
        }
    }
    work(threads);
    for (std::thread& t : pool) t.join();
    status_.reset();
    return finish();
}

// The run's end: what was not done, the batch's last line, and the exit status.
int Run::finish() {
    size_t undone = count_ - completed_;
    for (size_t i = 0; i < count_; ++i)
        if (finished_[i] && outcomes_[i].interrupted) ++undone;
    if (undone > 0) {
        std::fprintf(stderr, "dgnrender: interrupted: %zu of %zu input%s not converted\n", undone,
                     count_, count_ == 1 ? " was" : "s were");
        return kExitInterrupted;
    }
    if (closingLine_) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        const bool converting = !options_.info && !options_.summary;
        std::string kept;
        if (keptExisting_ > 0) kept = ", " + std::to_string(keptExisting_) + " left alone";
        std::fprintf(stderr, "dgnrender: %zu %s%s, %zu refused (%.1f s)\n",
                     count_ - failures_ - keptExisting_, converting ? "converted" : "read",
                     kept.c_str(), failures_, seconds);
    }
    // The reports themselves must have gone out (standard output may be a
    // full disk); a result written there has said so already.
    if (options_.output != kStandardOutput && std::fflush(stdout) != 0 && stdoutError_ == 0)
        stdoutError_ = errno ? errno : EIO;
    if (stdoutError_ != 0) {
        std::fprintf(stderr, "dgnrender: standard output cannot be written: %s\n",
                     reasonOf(stdoutError_).c_str());
        return kExitFailed;
    }
    return failures_ > 0 ? kExitFailed : 0;
}

}  // namespace

int runTasks(const FilterModule& module, const Options& options, const std::vector<Task>& tasks) {
    Run run(module, options, tasks);
    return run.run();
}

}  // namespace host
