// dgnrender with every allocation failing in turn. A run without faults
// counts the allocations of a conversion; then for every N from the first to
// the last the N-th one fails (alone, and with every later one), through the
// allocation-failing library. Each run must end as the run without faults
// did, with the same outputs, or refuse cleanly: exit status 1, a sentence on
// standard error, and no output or temporary file left. The runs go in
// parallel, each in a directory of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/failing_allocations.h"
#include "tests/support/dgn_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/small_drawing.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// The three small inputs: the host tests' drawing, one of wide and dashed
// pens (the scanline stroker and the dasher), and a single line.
std::map<std::string, fixture::Bytes> inputs() {
    using fixture::symbology;
    fixture::DgnFile pens;
    pens.header();
    pens.add(fixture::line2D({0, 0}, {800, 600}).withSymbology(symbology(2, 12, 0)));
    pens.add(fixture::line2D({0, 600}, {800, 0}).withSymbology(symbology(4, 9, 3)));
    pens.add(fixture::ellipse2D(300, 200, 400, 300).withSymbology(symbology(5, 14, 1)));
    pens.end();
    fixture::DgnFile line;
    line.header().add(fixture::line2D({0, 0}, {100, 60})).end();
    return {{"plan.dgn", fixture::smallDrawing().bytes()},
            {"pens.dgn", pens.bytes()},
            {"line.dgn", line.bytes()}};
}

struct Conversion {
    const char* name;
    std::vector<std::string> inputs;  // names among inputs()
    std::string output;               // a file, a directory ending in '/', or "-": standard output
    std::vector<std::string> options;
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

std::string paramName(const ::testing::TestParamInfo<Conversion>& info) { return info.param.name; }

// The outputs a conversion writes, in the order of its inputs: file names in
// its run directory.
std::vector<std::string> outputsOf(const Conversion& c) {
    if (c.output.back() != '/') return {c.output};
    std::vector<std::string> out;
    for (const std::string& in : c.inputs)
        out.push_back(c.output + fs::path(in).stem().string() + ".png");
    return out;
}

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string err;
    std::map<std::string, std::string> files;  // every file left in the run directory
    unsigned long allocations = 0;
};

// Every file under `dir`, by its path relative to it.
std::map<std::string, std::string> filesUnder(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) files[fs::relative(e.path(), dir).string()] = readFile(e.path());
    return files;
}

class AllocationSweep : public ::testing::TestWithParam<Conversion> {
  protected:
    static void SetUpTestSuite() {
        data_ = new TempDir;
        for (const auto& [name, bytes] : inputs())
            ASSERT_TRUE(writeFile(data_->path() / name, bytes));
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    // Runs the conversion in a new directory under `root`, the N-th
    // allocation failing (none for 0).
    Outcome run(const fs::path& root, unsigned long n, bool rest) const {
        const Conversion& c = GetParam();
        const fs::path dir = root / ("run-" + std::to_string(n) + (rest ? "-rest" : ""));
        const fs::path out = dir / "out";
        fs::create_directories(out);
        if (c.output.back() == '/') fs::create_directories(out / c.output);
        const fs::path err = dir / "stderr", report = dir / "report";

        std::vector<std::string> args = {testsupport::dgnrenderPath()};
        for (const std::string& in : c.inputs) args.push_back((data_->path() / in).string());
        args.push_back("-o");
        // Standard output goes into the file "-", which must stay empty
        // when the run fails: nothing is written that is not whole.
        const bool toStandardOutput = c.output == "-";
        args.push_back(toStandardOutput ? "-" : (out / c.output).string());
        args.insert(args.end(), c.options.begin(), c.options.end());
#ifdef DGN_SANITIZED
        // The address sanitizer's runtime sets up each new thread with an
        // allocation of its own, and stops the program when that fails: under
        // it every conversion runs on one thread.
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-j") args[i + 1] = "1";
#endif
        std::vector<std::string> env = testsupport::failingAllocations(n, rest, report.string());
        Outcome r;
        r.status = testsupport::waitForProcess(testsupport::spawnProcess(
            args, toStandardOutput ? (out / "-").string() : "/dev/null", err.string(), &env));
        if (toStandardOutput && fs::file_size(out / "-") == 0) fs::remove(out / "-");
        r.err = readFile(err);
        r.files = filesUnder(out);
        std::istringstream counts(readFile(report));
        std::string word;
        counts >> word >> r.allocations;
        std::error_code ec;
        fs::remove_all(dir, ec);
        return r;
    }

    // What is wrong with a faulted run, or "" when it is one of the two
    // accepted ends.
    std::string judge(const Outcome& r, const Outcome& clean, bool rest) const {
        if (r.status == 0) {
            if (r.files != clean.files) return "succeeded with other outputs than without faults";
            return "";
        }
        if (r.status != 1) return "ended with status " + std::to_string(r.status);
        if (r.err.empty()) return "failed without a word";
        const Conversion& c = GetParam();
        std::istringstream lines(r.err);
        bool general = false;  // a failure of the whole run, not of one input
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("dgnrender: ", 0) != 0 || line.size() < 16)
                return "said something that is not a sentence of dgnrender: " + line;
            // A lack of memory has one wording, whoever found it: not
            // strerror's "cannot allocate memory", not libpng's "Out of
            // memory" or zlib's "insufficient memory".
            std::string lower = line;
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            const std::string noMemory = ": out of memory";
            if (lower.find("memory") != std::string::npos &&
                (line.size() < noMemory.size() ||
                 line.compare(line.size() - noMemory.size(), noMemory.size(), noMemory) != 0 ||
                 lower.find("memory") != lower.size() - 6))
                return "told a lack of memory in other words than \"out of memory\": " + line;
            general = general ||
                      std::none_of(c.inputs.begin(), c.inputs.end(), [&](const std::string& in) {
                          return line.find(in) != std::string::npos;
                      });
        }
        // One failed allocation in a batch costs one input its output, unless
        // the whole run failed.
        if (!rest && !general) {
            const std::vector<std::string> outputs = outputsOf(c);
            for (size_t i = 0; i < c.inputs.size(); ++i)
                if (r.err.find(c.inputs[i]) == std::string::npos && !r.files.count(outputs[i]))
                    return "lost the output of " + c.inputs[i] + ", which did not fail";
        }
        // Whatever is left is whole and as without faults; nothing temporary.
        for (const auto& [name, bytes] : r.files) {
            auto same = clean.files.find(name);
            if (same == clean.files.end()) return "left " + name + " behind";
            if (same->second != bytes)
                return "left an output unlike the one without faults: " + name;
        }
        if (GetParam().output.back() != '/' && !r.files.empty()) return "left its output";
        return "";
    }

    // Fails every allocation in turn, from the first to one past the count of
    // the run without faults.
    void sweep(bool rest) {
        TempDir root;
        const Outcome clean = run(root.path(), 0, false);
        ASSERT_EQ(clean.status, 0) << clean.err;
        ASSERT_EQ(outputsOf(GetParam()).size(), clean.files.size());
        ASSERT_GT(clean.allocations, 10u) << "the allocation-failing library is not in effect";

        // Runs on several threads pick threads for their pictures: the counts
        // vary a little from run to run.
        const unsigned long last = clean.allocations + clean.allocations / 10 + 2;
        std::atomic<unsigned long> next{1};
        std::mutex lock;
        std::vector<std::string> faults;
        auto work = [&] {
            for (unsigned long n; (n = next.fetch_add(1)) <= last;) {
                const Outcome r = run(root.path(), n, rest);
                const std::string wrong = judge(r, clean, rest);
                if (wrong.empty()) continue;
                std::lock_guard<std::mutex> guard(lock);
                faults.push_back("allocation " + std::to_string(n) + ": " + wrong + "\n" + r.err);
            }
        };
        const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
        std::vector<std::thread> pool;
        for (unsigned k = 0; k < threads; ++k) pool.emplace_back(work);
        for (std::thread& t : pool) t.join();
        std::sort(faults.begin(), faults.end());
        std::string some;
        for (size_t i = 0; i < faults.size() && i < 5; ++i) some += faults[i];
        EXPECT_TRUE(faults.empty()) << faults.size() << " of " << last << " runs, among them:\n"
                                    << some;
    }

    static TempDir* data_;
};

TempDir* AllocationSweep::data_ = nullptr;

TEST_P(AllocationSweep, EachAllocationFailingAlone) { sweep(false); }
TEST_P(AllocationSweep, EachAllocationAndAllLaterOnesFailing) { sweep(true); }

// Pictures of more than one band of rows (128), on one thread and on four;
// one of a single band on standard output, where everything that can fail
// comes before the first byte.
const Conversion kConversions[] = {
    {"png", {"plan.dgn"}, "plan.png", {"-W", "320", "-j", "1"}},
    {"png_to_standard_output", {"plan.dgn"}, "-", {"-W", "240", "-j", "1"}},
    {"png_on_threads", {"pens.dgn"}, "pens.png", {"-W", "300", "-j", "4"}},
    {"bmp", {"pens.dgn"}, "pens.bmp", {"-W", "200", "-j", "1"}},
    {"svg", {"plan.dgn"}, "plan.svg", {"-W", "320", "-j", "1"}},
    {"json", {"pens.dgn"}, "pens.json", {"-j", "1"}},
    {"batch", {"plan.dgn", "pens.dgn", "line.dgn"}, "pictures/", {"-W", "160", "-j", "3"}},
};

INSTANTIATE_TEST_SUITE_P(Conversions, AllocationSweep, ::testing::ValuesIn(kConversions),
                         paramName);

#ifndef DGN_SANITIZED  // the sanitizers reserve far more address space than any limit here
// Address space limits from too small to start the program up to about what a
// big picture needs: each run succeeds as without a limit or refuses cleanly.
TEST(AddressSpaceLimit, EachLimitEndsInAPictureOrARefusal) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.path() / "plan.dgn", fixture::smallDrawing().bytes()));
    auto convert = [&](const std::string& limit, const std::string& output) {
        using testsupport::quote;
        const std::string command = "cd " + quote(dir.path().string()) + " && " +
                                    (limit.empty() ? "" : "ulimit -v " + limit + " && ") + "exec " +
                                    quote(testsupport::dgnrenderPath()) +
                                    " plan.dgn -W 4000 -j 4 -o " + output + " 2>err";
        return testsupport::runShell(command);
    };
    ASSERT_EQ(convert("", "clean.png"), 0);
    const std::string clean = readFile(dir.path() / "clean.png");
    for (const char* limit : {"20000", "40000", "50000", "60000", "80000", "120000", "200000"}) {
        SCOPED_TRACE(std::string("ulimit -v ") + limit);
        const int status = convert(limit, "limited.png");
        const std::string err = readFile(dir.path() / "err");
        if (status == 0) {
            EXPECT_EQ(readFile(dir.path() / "limited.png"), clean);
        } else {
            EXPECT_EQ(status, 1) << err;
            EXPECT_EQ(err.rfind("dgnrender: ", 0), 0u) << err;
            EXPECT_FALSE(fs::exists(dir.path() / "limited.png"));
        }
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string()[0] == '.') left.push_back(e.path().string());
        EXPECT_TRUE(left.empty()) << left.front();
        fs::remove(dir.path() / "limited.png");
    }
}
#endif

}  // namespace
