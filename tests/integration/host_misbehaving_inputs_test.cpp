// dgnrender when its inputs and outputs misbehave: inputs it may not read, a
// named pipe, an input that vanishes or is replaced while it works, and sizes
// no bitmap can have. Each gives one sentence naming the file and the reason
// and a non-zero exit status; an output is complete or not there.
#include "tests/support/closing_line.h"
#include "tests/support/dgnrender_child.h"

#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dgn_fixture.h"

namespace {

using dgnrenderchild::Child;
using dgnrenderchild::Exit;
using dgnrenderchild::OpenWatch;
using dgnrenderchild::runDgnrender;
using testsupport::onPath;
using testsupport::TempDir;
namespace fs = std::filesystem;

// One line from (0, 0): 1000 x 100 fits 400 x 400 as 400 x 40; 100 x 1000 as 40 x 400.
fixture::Bytes oneLine(int32_t x, int32_t y) {
    fixture::DgnFile f;
    f.header().add(fixture::line2D({0, 0}, {x, y}).withSymbology(fixture::symbology(3))).end();
    return f.bytes();
}

// Width and height of a PNG file that is whole: signature, header, IEND last.
bool completePng(const std::string& path, uint32_t* width, uint32_t* height) {
    const std::string b = testsupport::readFile(path);
    static const std::string kSignature = "\x89PNG\r\n\x1a\n";
    static const std::string kEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    if (b.size() < 33 + kEnd.size() || b.compare(0, 8, kSignature) != 0 ||
        b.compare(12, 4, "IHDR") != 0 || b.compare(b.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
        return false;
    auto u32 = [&](size_t at) {
        return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
               (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
    };
    *width = u32(16);
    *height = u32(20);
    return true;
}

// Runs dgnrender under strace, which holds the first opening of `input` for
// a second and a half once the file is open: time for a test to change the file
// before the load opens it again. Leak
// checking does not work under a tracer: the sanitizer build turns it off.
std::vector<std::string> holdFirstOpen(const std::string& input) {
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
    return {"env",
            "ASAN_OPTIONS=" + options,
            "strace",
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-P",
            input,
            "-e",
            "trace=open,openat",
            "-e",
            "inject=openat:delay_exit=1500000:when=1"};
}

TEST(HostMisbehavingInputs, InputsThatCannotBeRead) {
    const bool root = geteuid() == 0;
    // Permissions do not bind root: as root the program runs as nobody.
    const std::vector<std::string> nobody = testsupport::asNobody();
    TempDir dir;
    fs::permissions(dir.path(),
                    fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    const std::string readable = dir / "readable.dgn";
    ASSERT_TRUE(testsupport::writeFile(readable, oneLine(1000, 100)));
    const std::string locked = dir / "locked.dgn";
    ASSERT_TRUE(testsupport::writeFile(locked, oneLine(1000, 100)));
    fs::permissions(locked, fs::perms::none);
    const std::string lockedDir = dir / "out";
    fs::create_directory(lockedDir);
    fs::permissions(lockedDir, fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);

    // Nobody must be able to run the program and read what it may read.
    const bool asNobody =
        root && onPath("setpriv") && runDgnrender({"--info", readable}, nobody).status == 0;

    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool needsPermissions;
    };
    const Case cases[] = {
        {{"--info", locked}, locked + ": cannot be opened: permission denied", true},
        {{locked, "-o", dir / "locked.png"},
         locked + ": cannot be opened: permission denied",
         true},
        {{readable, "-o", lockedDir + "/r.png"},
         lockedDir + "/r.png: cannot be written: permission denied",
         true},
        // A device is read as a pipe is (HostPipedInputs): to its end.
        {{"--info", "/dev/null"}, "/dev/null: the file is empty", false},
        {{"/dev/null", "-o", dir / "null.json"}, "/dev/null: the file is empty", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.needsPermissions && root && !asNobody) continue;
        const std::vector<std::string> before = dir.names();
        const Exit e =
            runDgnrender(c.args, c.needsPermissions && root ? nobody : std::vector<std::string>{});
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, "dgnrender: " + c.message + "\n");
        EXPECT_EQ(e.out, "");
        EXPECT_EQ(dir.names(), before);
        EXPECT_TRUE(fs::is_empty(lockedDir));
    }
    if (root && !asNobody)
        GTEST_SKIP() << "running as root, and not able to run the program as nobody: "
                        "permissions unchecked";
}

// The host looks at the file's first bytes and then has the load open it
// again by name. When the file is replaced in between, the picture is whole
// and of the size of the file the load read: its rows come from the very
// bitmap that gives the picture its size.
TEST(HostMisbehavingInputs, InputReplacedBeforeTheLoad) {
    if (!onPath("strace")) GTEST_SKIP() << "needs strace to hold the first opening";
    for (const char* output : {"out.png", "out.bmp", "out.svg"}) {
        SCOPED_TRACE(output);
        TempDir dir;
        const std::string input = dir / "in.dgn", next = dir / "next.dgn";
        ASSERT_TRUE(testsupport::writeFile(input, oneLine(1000, 100)));  // 400 x 40
        ASSERT_TRUE(testsupport::writeFile(next, oneLine(100, 1000)));   // 40 x 400
        OpenWatch watch(input);
        Child child({input, "-o", dir / output}, holdFirstOpen(input));
        ASSERT_TRUE(watch.wait(30)) << "the input was never opened";
        fs::rename(next, input);
        const Exit e = child.wait();
        EXPECT_EQ(e.status, 0) << e.err;
        EXPECT_EQ(e.err, "");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.dgn", output}));
        if (std::string(output) == "out.png") {
            uint32_t w = 0, h = 0;
            ASSERT_TRUE(completePng(dir / output, &w, &h));
            EXPECT_EQ(w, 40u);
            EXPECT_EQ(h, 400u);
        }
    }
}

TEST(HostMisbehavingInputs, InputVanishesWhileTheBatchRuns) {
    if (!onPath("strace")) GTEST_SKIP() << "needs strace to hold the first opening";
    // Between the first look at it and the load.
    {
        TempDir dir;
        const std::string input = dir / "in.dgn";
        ASSERT_TRUE(testsupport::writeFile(input, oneLine(1000, 100)));
        OpenWatch watch(input);
        Child child({input, "-o", dir / "in.png"}, holdFirstOpen(input));
        ASSERT_TRUE(watch.wait(30));
        fs::remove(input);
        const Exit e = child.wait();
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, "dgnrender: " + input + ": cannot be opened: no such file or directory\n");
        EXPECT_TRUE(dir.names().empty());
    }
    // While an earlier input is converted: the others are still converted.
    {
        TempDir dir;
        const std::string a = dir / "a.dgn", b = dir / "b.dgn", c = dir / "c.dgn";
        for (const std::string& p : {a, b, c})
            ASSERT_TRUE(testsupport::writeFile(p, oneLine(1000, 100)));
        const std::string out = dir / "out";
        OpenWatch watch(a);
        Child child({a, b, c, "-o", out, "-j", "1"}, holdFirstOpen(a));
        ASSERT_TRUE(watch.wait(30));
        fs::remove(b);
        const Exit e = child.wait();
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(testsupport::withoutClosingLine(e.err),
                  "dgnrender: " + b + ": cannot be opened: no such file or directory\n");
        uint32_t w = 0, h = 0;
        for (const char* name : {"a.png", "c.png"}) {
            EXPECT_TRUE(completePng(out + "/" + name, &w, &h)) << name;
            EXPECT_EQ(w, 400u);
        }
        std::vector<std::string> outputs;
        for (const auto& entry : fs::directory_iterator(out))
            outputs.push_back(entry.path().filename());
        std::sort(outputs.begin(), outputs.end());
        EXPECT_EQ(outputs, (std::vector<std::string>{"a.png", "c.png"}));
    }
}

// Sizes whose pixels no bitmap can hold: a sentence, no attempt, no output;
// the query reports the byte count of such a picture exactly.
TEST(HostMisbehavingInputs, SizesBeyondAnyBitmap) {
    TempDir dir;
    const std::string wide = dir / "wide.dgn", tall = dir / "tall.dgn";
    ASSERT_TRUE(testsupport::writeFile(wide, oneLine(1000, 100)));
    ASSERT_TRUE(testsupport::writeFile(tall, oneLine(100, 1000)));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case refused[] = {
        {{wide, "-o", dir / "a.png", "-W", "2147483647", "-H", "2147483647", "--fit", "1"},
         wide + ": the image is too large (2147483647 x 2147483647 pixels)"},
        {{tall, "-o", dir / "b.png", "-W", "100000"},
         tall + ": the image is too large (100000 x 1000000 pixels)"},
        {{wide, "-o", dir / "c.png", "-H", "2147483647"},
         wide + ": the image is too large (2147483647 x 2147483647 pixels)"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.message);
        const Exit e = runDgnrender(c.args);
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, "dgnrender: " + c.message + "\n");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"tall.dgn", "wide.dgn"}));
    }

    struct Size {
        const char* width;
        const char* height;
        uint64_t bytes;  // rows padded to 4 bytes, 3 bytes a pixel
    };
    const Size sizes[] = {
        {"100000", "100000", 300000ull * 100000},  // beyond 32 bits
        {"65536", "21846", 196608ull * 21846},     // 2^32 + 131072
        {"2147483647", "2147483647", 6442450944ull * 2147483647},
        {"400", "400", 480000},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::string(s.width) + " x " + s.height);
        const Exit e = runDgnrender({"--info", wide, "-W", s.width, "-H", s.height, "--fit", "1"});
        EXPECT_EQ(e.status, 0) << e.err;
        EXPECT_NE(e.out.find("\nsize-in-bytes: " + std::to_string(s.bytes) + "\n"),
                  std::string::npos)
            << e.out;
    }
}

}  // namespace

#endif  // !_WIN32
