// dgnrender on several inputs: each one converted on its own, failures
// reported without stopping the others, and a clean stop on interrupt.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/closing_line.h"
#include "tests/support/dgnrender_shell.h"

namespace {

namespace fs = hosttest::fs;
using hosttest::Result;
using hosttest::run;
using hosttest::TempDir;

TEST(HostBatch, OneBadInputDoesNotStopTheOthers) {
    for (const char* format : {"png", "json"}) {
        TempDir dir;
        const std::string out = dir / "out";  // made by dgnrender
        std::vector<std::string> args;
        for (const char* name : {"a.dgn", "b.dgn", "bad.dgn", "c.dgn", "d.dgn"}) {
            const std::string path = dir / name;
            fixture::DgnFile f;
            if (std::string(name) == "bad.dgn")
                f.raw({'n', 'o', 't', ' ', 'D', 'G', 'N'});
            else
                f = hosttest::smallDrawing();
            ASSERT_TRUE(f.write(path));
            args.push_back(path);
        }
        args.insert(args.end(), {"-o", out, "-j", "3", "--format", format, "-W", "120"});
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << format;
        std::string closing;
        EXPECT_EQ(testsupport::withoutClosingLine(r.err, &closing),
                  "dgnrender: " + dir / "bad.dgn" + ": not a DGN design file\n");
        EXPECT_EQ(closing, "dgnrender: 4 converted, 1 refused");
        const std::string ext = std::string(".") + format;
        EXPECT_EQ(TempDir::names(out),
                  (std::vector<std::string>{"a" + ext, "b" + ext, "c" + ext, "d" + ext}));
        if (std::string(format) == "png") {
            for (const char* name : {"a.png", "d.png"}) {
                const hosttest::Picture pic = hosttest::readPng(out + "/" + name);
                EXPECT_EQ(pic.width, 120) << name;
                EXPECT_EQ(pic.height, 60) << name;
            }
        }
    }
}

TEST(HostBatch, ReportsComeInTheOrderOfTheInputs) {
    TempDir dir;
    std::vector<std::string> args = {"--info", "-j", "4", "-W", "100", "--fit", "1"};
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir / ("in" + std::to_string(i) + ".dgn");
        ASSERT_TRUE(hosttest::smallDrawing().write(path));
        args.push_back(path);
        expected += std::string(i ? "\n" : "") + "file: " + path +
                    "\nformat: 123\nwidth: 100\nheight: 400\nbits-per-pixel: 24\n"
                    "size-in-bytes: 120000\ncompression: None\n";
    }
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST(HostBatch, InputsThatWouldShareAnOutputAreRefused) {
    TempDir dir;
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    ASSERT_TRUE(hosttest::smallDrawing().write(dir / "a/plan.dgn"));
    ASSERT_TRUE(hosttest::smallDrawing().write(dir / "b/plan.dgn"));
    const Result r =
        run({dir / "a/plan.dgn", dir / "b/plan.dgn", "-o", dir / "out", "--format", "svg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testsupport::withoutClosingLine(r.err),
              "dgnrender: " + dir / "b/plan.dgn" + ": its output " + dir / "out/plan.svg" +
                  " is already the output of " + dir / "a/plan.dgn" + "\n");
    EXPECT_EQ(TempDir::names(dir.path() / "out"), std::vector<std::string>{"plan.svg"});
}

// An interrupt stops the batch between inputs or while rows arrive; what
// was written is whole, what was being written is gone.
TEST(HostBatch, InterruptLeavesOnlyWholeOutputs) {
    TempDir dir;
    const fixture::DgnFile heavy = hosttest::heavyDrawing();
    const int count = 100;
    std::vector<std::string> args = {
        hosttest::dgnrenderPath(), "-j", "1", "-W", "800", "-o", dir / "out"};
    ASSERT_TRUE(heavy.write(dir / "heavy.dgn"));
    for (int i = 0; i < count; ++i) {
        args.push_back(dir / ("in" + std::to_string(i) + ".dgn"));
        fs::create_hard_link(dir / "heavy.dgn", args.back());
    }
    fs::create_directory(dir.path() / "out");

    const pid_t pid = testsupport::spawnProcess(args, "/dev/null", dir / "err");
    ASSERT_GT(pid, 0);
    // Wait for the first whole output, then interrupt.
    for (int polls = 0; polls < 6000 && TempDir::names(dir.path() / "out").empty(); ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::vector<std::string> written = TempDir::names(dir.path() / "out");
    ASSERT_LT(written.size(), static_cast<size_t>(count)) << "the batch ended before the interrupt";
    for (const std::string& name : written) {
        ASSERT_NE(name[0], '.') << "temporary left behind: " << name;
        EXPECT_EQ(hosttest::readPng(dir / ("out/" + name)).width, 800) << name;
    }
    EXPECT_EQ(hosttest::readFile(dir / "err"),
              "dgnrender: interrupted: " + std::to_string(count - written.size()) + " of " +
                  std::to_string(count) + " inputs were not converted\n");
}

// Every signal whose default action ends the program removes the temporary
// of the output being written and ends the program as the signal does; an
// interrupt stops the run (130), and a second one ends it at once.
TEST(HostBatch, SignalsThatEndTheProgramLeaveNoTemporary) {
    TempDir dir;
    ASSERT_TRUE(hosttest::heavyDrawing().write(dir / "heavy.dgn"));
    struct Case {
        int signal;
        int status;
        bool twice = false;
    };
    const Case cases[] = {
        {SIGHUP, 129},
        {SIGQUIT, 131},
        {SIGPIPE, 141},
        {SIGALRM, 142},
        {SIGUSR1, 138},
        {SIGUSR2, 140},
        {SIGVTALRM, 154},
        {SIGPROF, 155},
        {SIGXCPU, 152},
        {SIGABRT, 134},
        {SIGPOLL, 157},
        {SIGPWR, 158},
        {SIGRTMIN, 128 + SIGRTMIN},
        {SIGRTMAX, 128 + SIGRTMAX},
        {SIGTERM, 130},
        {SIGINT, 130},
        {SIGINT, 130, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.twice ? " twice" : ""));
        const fs::path out =
            dir.path() / ("out-" + std::to_string(c.signal) + (c.twice ? "-2" : ""));
        fs::create_directory(out);
        // No core file from the signals that would dump one.
        const pid_t pid = testsupport::spawnProcess(
            {"/bin/sh", "-c", "ulimit -c 0; exec \"$0\" \"$@\"", hosttest::dgnrenderPath(),
             dir / "heavy.dgn", "-W", "4000", "-j", "2", "-o", (out / "heavy.png").string()},
            "/dev/null", dir / "err");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(hosttest::temporaryAppears(out, pid)) << "no temporary while it ran";
        kill(pid, c.signal);
        if (c.twice) kill(pid, c.signal);
        EXPECT_EQ(testsupport::waitForProcess(pid), c.status);
        EXPECT_EQ(TempDir::names(out), std::vector<std::string>{});
    }
}

// Inputs that cannot be opened for want of file descriptors wait for the
// conversions under way, down to one at a time; one that fails alone is
// refused.
TEST(HostBatch, ALackOfFileDescriptorsSlowsTheBatch) {
#ifdef DGN_SANITIZED
    // The undefined-behaviour sanitizer checks a pointer it cannot vouch for
    // through a pipe of its own, and takes the pipe's failure for a fault.
    GTEST_SKIP() << "the sanitizers' runtime needs file descriptors of its own";
#endif
    TempDir dir;
    ASSERT_TRUE(hosttest::smallDrawing().write(dir / "plan.dgn"));
    std::vector<std::string> inputs, pngs;
    for (int i = 0; i < 40; ++i) {
        inputs.push_back(dir / ("in" + std::to_string(100 + i) + ".dgn"));
        pngs.push_back("in" + std::to_string(100 + i) + ".png");
        fs::create_hard_link(dir / "plan.dgn", inputs.back());
    }
    for (const char* format : {"png", "json"}) {
        SCOPED_TRACE(format);
        const std::string out = dir / (std::string("out-") + format);
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"-j", "15", "-W", "60", "--format", format, "-o", out});
        const Result r = run(args, "ulimit -n 16");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(testsupport::withoutClosingLine(r.err), "");
        std::vector<std::string> expected = pngs;
        for (std::string& name : expected) name.replace(name.size() - 3, 3, format);
        EXPECT_EQ(TempDir::names(out), expected);
    }

    // One descriptor beside the standard streams: room for the program to
    // start, and not for a conversion even alone.
    if (!testsupport::onPath("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    const std::string out = dir / "none";
    std::vector<std::string> args = {"prlimit", "--nofile=4", hosttest::dgnrenderPath()};
    args.insert(args.end(), inputs.begin(), inputs.begin() + 3);
    args.insert(args.end(), {"-j", "3", "-o", out});
    EXPECT_EQ(
        testsupport::waitForProcess(testsupport::spawnProcess(args, "/dev/null", dir / "err")), 1);
    std::string refusals;
    for (size_t i = 0; i < 3; ++i)
        refusals += "dgnrender: " + inputs[i] + ": cannot be opened: too many open files\n";
    EXPECT_EQ(testsupport::withoutClosingLine(hosttest::readFile(dir / "err")), refusals);
    EXPECT_EQ(TempDir::names(out), std::vector<std::string>{});
}

}  // namespace

namespace {

// On a terminal, one input has a status line that goes through the phases
// and is blanked at the end; a batch one status line too, which counts the
// inputs, and a closing line. With -q nothing; when standard error is not a
// terminal, only the failures and a batch's closing line.
TEST(HostProgress, ShownOnATerminalOnly) {
    TempDir dir;
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    ASSERT_TRUE(hosttest::smallDrawing().write(dir / "other.dgn"));
    ASSERT_TRUE(hosttest::writeFile(dir / "bad.dgn", {'n', 'o'}));
    const std::string status = "\rdgnrender: small.dgn: ";

    // One input: the phases appear in order, and the line is blanked last.
    struct Single {
        std::vector<std::string> args;
        std::vector<std::string> phases;
    };
    const Single singles[] = {
        {{input, "-o", dir / "a.png"}, {"reading 0%", "writing 1%", "writing 100%"}},
        {{input, "-o", dir / "a.json"}, {"reading 0%", "writing"}},
        {{"--summary", input}, {"reading 0%"}},
    };
    for (const Single& c : singles) {
        const Result r = hosttest::runOnTerminal(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        size_t at = 0;
        for (const std::string& phase : c.phases) {
            const size_t found = r.err.find(status + phase, at);
            ASSERT_NE(found, std::string::npos) << phase << " in " << testing::PrintToString(r.err);
            at = found + 1;
        }
        const size_t blank = r.err.find_last_of('\r', r.err.size() - 2);
        ASSERT_NE(blank, std::string::npos);
        EXPECT_EQ(r.err.back(), '\r');
        EXPECT_EQ(r.err.substr(blank + 1, r.err.size() - blank - 2).find_first_not_of(' '),
                  std::string::npos)
            << testing::PrintToString(r.err);
    }

    // A batch: the one status line, counting, blanked for the failure, and
    // the closing count; no other line.
    const Result batch = hosttest::runOnTerminal(
        {input, dir / "bad.dgn", dir / "other.dgn", "-j", "1", "-o", dir / "out"});
    EXPECT_EQ(batch.status, 1);
    const std::string failure = "dgnrender: " + dir / "bad.dgn" + ": not a DGN design file\n";
    size_t at = 0;
    for (const std::string& part :
         {std::string("\rdgnrender: [1/3] small.dgn: reading"),
          std::string("\rdgnrender: [1/3] small.dgn: writing 100%"), "\r" + failure,
          std::string("\rdgnrender: [3/3] other.dgn: reading"),
          std::string("\rdgnrender: 2 converted, 1 refused (")}) {
        const size_t found = batch.err.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " in " << testing::PrintToString(batch.err);
        at = found + 1;
    }
    EXPECT_EQ(std::count(batch.err.begin(), batch.err.end(), '\n'), 2)
        << testing::PrintToString(batch.err);
    EXPECT_EQ(batch.err.substr(batch.err.size() - 4), " s)\n") << batch.err;

    // Quiet: nothing.
    EXPECT_EQ(hosttest::runOnTerminal({input, "-q", "-o", dir / "b.png"}).err, "");
    EXPECT_EQ(hosttest::runOnTerminal({input, dir / "other.dgn", "-q", "-o", dir / "quiet"}).err,
              "");
    // Not on a terminal: the failures and the closing line of a batch only;
    // one input that is done says nothing.
    struct Plain {
        std::vector<std::string> args;
        std::string failures, closing;
    };
    const Plain plains[] = {
        {{input, "-o", dir / "c.png"}, "", ""},
        {{input, dir / "other.dgn", "-o", dir / "piped"}, "", "dgnrender: 2 converted, 0 refused"},
        {{input, dir / "bad.dgn", "-o", dir / "piped2", "-j", "1"},
         failure,
         "dgnrender: 1 converted, 1 refused"},
        {{"--summary", input, dir / "other.dgn"}, "", "dgnrender: 2 read, 0 refused"},
        {{input, dir / "other.dgn", "-o", dir / "piped", "-n"},
         "",
         "dgnrender: 0 converted, 2 left alone, 0 refused"},
    };
    for (const Plain& c : plains) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Result r = run(c.args);
        std::string closing;
        EXPECT_EQ(testsupport::withoutClosingLine(r.err, &closing), c.failures);
        EXPECT_EQ(closing, c.closing);
    }
}

// The status line shows at most 40 characters of a name, escaped as
// messages escape it, and cuts a longer one after 37 at a character: never
// inside a UTF-8 sequence or an escape. A batch's status line escapes the
// name too.
TEST(HostProgress, NamesAreEscapedAndCutAtACharacter) {
    TempDir dir;
    const std::string a36(36, 'a');
    struct Case {
        std::string name;   // without ".dgn"
        std::string shown;  // in the status line
    };
    const Case cases[] = {
        {std::string(36, 'a'), std::string(36, 'a') + ".dgn"},
        {std::string(37, 'a'), std::string(37, 'a') + "..."},
        {a36 + "\xC3\xA9" + "bbbb", a36 + "\xC3\xA9..."},          // é: bytes 37 and 38
        {a36 + "\xE6\x97\xA5" + "bbbb", a36 + "\xE6\x97\xA5..."},  // three bytes
        {std::string(35, 'a') + "\nbbbb", std::string(35, 'a') + "\\n..."},
        {a36 + "\x01" + "bbbb", a36 + "..."},  // its escape takes four
        {a36 + "\xFF" + "bbbb", a36 + "..."},
        {"x\ny\x01\xFF", "x\\ny\\x01\\xff.dgn"},
    };
    for (const Case& c : cases) {
        const std::string input = dir / (c.name + ".dgn");
        ASSERT_TRUE(hosttest::smallDrawing().write(input));
        const Result r = hosttest::runOnTerminal({input, "--summary"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("\rdgnrender: " + c.shown + ": reading"), std::string::npos)
            << testing::PrintToString(r.err);
        EXPECT_EQ(r.err.find('\n'), std::string::npos) << testing::PrintToString(r.err);
        EXPECT_TRUE(hosttest::fs::remove(input));
    }

    const std::string odd = dir / "x\ny\x01\xFF.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(odd));
    ASSERT_TRUE(hosttest::smallDrawing().write(dir / "plain.dgn"));
    const Result batch =
        hosttest::runOnTerminal({odd, dir / "plain.dgn", "-j", "1", "-o", dir / "out"});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(batch.err.find("\rdgnrender: [1/2] x\\ny\\x01\\xff.dgn: reading"), std::string::npos)
        << testing::PrintToString(batch.err);
    EXPECT_NE(batch.err.find("\rdgnrender: [2/2] plain.dgn: reading"), std::string::npos)
        << testing::PrintToString(batch.err);
}

}  // namespace
