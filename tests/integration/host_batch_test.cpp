// dgnrender on several inputs: each one converted on its own, failures
// reported without stopping the others, and a clean stop on interrupt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/integration/host_support.h"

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
        EXPECT_EQ(r.err, "dgnrender: " + dir / "bad.dgn" + ": not a DGN design file\n");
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
    EXPECT_EQ(r.err, "dgnrender: " + dir / "b/plan.dgn" + ": its output " + dir / "out/plan.svg" +
                         " is already the output of " + dir / "a/plan.dgn" + "\n");
    EXPECT_EQ(TempDir::names(dir.path() / "out"), std::vector<std::string>{"plan.svg"});
}

// An interrupt stops the batch between inputs or while rows arrive; what
// was written is whole, what was being written is gone.
TEST(HostBatch, InterruptLeavesOnlyWholeOutputs) {
    TempDir dir;
    fixture::DgnFile heavy;
    heavy.header();
    for (int i = 0; i < 2000; ++i)
        heavy.add(fixture::line2D({i % 1000, (i * 7) % 1000}, {(i * 13) % 1000, (i * 3) % 1000})
                      .withSymbology(fixture::symbology(i % 255, i % 3)));
    heavy.end();
    const int count = 100;
    std::vector<std::string> args = {
        hosttest::dgnrender(), "-j", "1", "-W", "800", "-o", dir / "out"};
    ASSERT_TRUE(heavy.write(dir / "heavy.dgn"));
    for (int i = 0; i < count; ++i) {
        args.push_back(dir / ("in" + std::to_string(i) + ".dgn"));
        fs::create_hard_link(dir / "heavy.dgn", args.back());
    }
    fs::create_directory(dir.path() / "out");

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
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

}  // namespace
