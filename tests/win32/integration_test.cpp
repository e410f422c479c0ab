// The Windows build as a whole: the module loaded by path and called by name
// with the real kernels (pictures through the row callback, drawings, the
// information query, several threads at once, nothing left behind), and
// dgnrender.exe run as a Windows process (its info lines, its BMP and JSON
// outputs, its error sentences and exit status, a batch that goes on after a
// bad input).
#include <gtest/gtest.h>
#include <stdint.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/dgn_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/info_query.h"
#include "tests/support/kernel_counters.h"
#include "tests/support/module_loader.h"
#include "tests/support/small_drawing.h"
#include "tests/support/temp_dir.h"
#include "toolkit/raster/raster_toolkit.h"
#include "toolkit/vector/vector_toolkit.h"

namespace {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::TempDir;

// Colours as 0xRRGGBB.
constexpr uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF, kRed = 0xFF0000;

using fixture::smallDrawing;

// Pictures as the row callback delivers them and as BMP files hold them.
using bmpreader::Picture;

// Collects what takeRow receives. The width has to be set before the load, since the callback
// reads that many pixels from each row. The calls field is both the number of rows accepted so far
// and the index expected next.
struct Rows {
    int width = 0;
    int calls = 0;
    Picture picture;
};

// userData carries the address of the caller's Rows as a 32-bit number, so the state belongs to
// one load and nothing global is shared between threads. The way back through uintptr_t works
// because pointers in this build fit into 32 bits.
extern "C" int32_t __cdecl takeRow(uint32_t, BitmapHandle*, const uint8_t* row, int32_t,
                                   int32_t index, int32_t, uint32_t userData) {
    Rows* rows = reinterpret_cast<Rows*>(static_cast<uintptr_t>(userData));
    // A row out of turn adds no pixels and leaves the count alone, so the picture only ever holds
    // an unbroken run starting at row 0.
    if (index != rows->calls) return 0;  // rows come in order or not at all
    ++rows->calls;
    // The bytes of a pixel come as blue, green, red and are packed as 0xRRGGBB to match the colour
    // constants: FF 00 00 becomes 0x0000FF, which is kBlue.
    for (int x = 0; x < rows->width; ++x)
        rows->picture.pixels.push_back((uint32_t{row[3 * x + 2]} << 16) |
                                       (uint32_t{row[3 * x + 1]} << 8) | row[3 * x]);
    // Kept in step with the pixels, so that the picture is consistent (width x height pixels) even
    // when a load ends early.
    rows->picture.height = rows->calls;
    return FLT_OK;
}

// ---- The module, loaded by path, with the real kernels ---------------------

class Module : public testing::Test {
  protected:
    void SetUp() override {
        module_ = testsupport::FilterModule::open(testsupport::besideProgram("dgnfilter.dll"));
        ASSERT_NE(module_.library, nullptr) << testsupport::loaderError();
        ASSERT_TRUE(module_.ok());
        ASSERT_TRUE(smallDrawing().write(dir_ / "small.dgn"));
        // Taken last, once the module is loaded and the drawing written, so that the difference
        // seen in TearDown comes from the test body alone.
        before_ = testsupport::KernelCounters::now();
    }
    // Runs even when SetUp stopped at a failed assertion, hence the null check. A test has to
    // release whatever a load handed to it before this point, or the counters differ.
    void TearDown() override {
        EXPECT_EQ(testsupport::KernelCounters::now(), before_) << "left behind by the module";
        if (module_.library != nullptr) testsupport::closeLibrary(module_.library);
    }

    // A bitmap load of small.dgn at exactly width x height.
    int32_t loadPicture(int width, int height, Rows* rows) {
        BitmapHandle host{};
        // The request holds only a pointer into this string, so it must stay alive until the load
        // returns.
        const std::string name = dir_ / "small.dgn";
        LoadRequest request{};
        request.fileName = name.c_str();
        request.bitmap = &host;
        request.rowCallback = &takeRow;
        request.userData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rows));
        request.requestedWidth = width;
        request.requestedHeight = height;
        request.fitMode = VK_FIT_NONE;
        // Must come before the load: takeRow uses rows->width for each row, and Picture needs its
        // own copy to find pixels.
        rows->width = rows->picture.width = width;
        return module_.load(&request);
    }

    TempDir dir_;
    testsupport::FilterModule module_;
    testsupport::KernelCounters before_;
};

// At 200 x 100 the picture keeps the 2:1 shape of the drawing, at half the 400 x 200 the
// information query reports. Row 0 is the top, so a picture delivered upside down would swap the
// probes at (25, 25) and (25, 75).
TEST_F(Module, PictureComesTopRowFirstWithPensAndBrushes) {
    Rows rows;
    ASSERT_EQ(loadPicture(200, 100, &rows), FLT_OK);
    ASSERT_EQ(rows.calls, 100);
    const Picture& p = rows.picture;
    EXPECT_EQ(p.at(25, 25), kBlue) << "the square fills the top left";
    EXPECT_EQ(p.at(25, 75), kWhite) << "and not the bottom left";
    EXPECT_EQ(p.at(140, 50), kRed) << "the ellipse is filled";
    EXPECT_EQ(p.at(100, 50), kWhite) << "the arc is not";
    EXPECT_EQ(p.at(190, 10), kWhite) << "background";
    // Counts red in the five lowest and the five highest rows. The band leaves room for the exact
    // row the line falls on, and the count is over the whole band, not per row.
    int bottomRed = 0, topRed = 0;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 200; ++x) {
            topRed += p.at(x, y) == kRed;
            bottomRed += p.at(x, 99 - y) == kRed;
        }
    }
    EXPECT_GT(bottomRed, 190) << "the line runs along the bottom";
    EXPECT_EQ(topRed, 0);
    // The arc runs counter-clockwise from 0 to 270 degrees: it passes above
    // its centre (90 degrees) and not below it on the right (315 degrees).
    int above = 0, belowRight = 0;
    // Both probes allow for the pen's width and rounding. The first covers columns 97 to 103 and
    // rows 28 to 34. The second goes along the 315 degree diagonal, with 7/10 standing for the
    // cosine of 45 degrees: r = 16 gives an offset of 11, r = 22 gives 15, and d / 2 moves the
    // point up to one pixel to either side of the diagonal.
    for (int d = -3; d <= 3; ++d) {
        for (int r = 16; r <= 22; ++r) {
            above += p.at(100 + d, 50 - r) == kBlue;
            belowRight += p.at(100 + r * 7 / 10 + d / 2, 50 + r * 7 / 10 - d / 2) == kBlue;
        }
    }
    EXPECT_GT(above, 0);
    EXPECT_EQ(belowRight, 0);
}

// With a drawing in the request and no bitmap or callback, the load fills in objects instead of
// sending rows. The arc is stored as an ellipse object too, which is why that kind appears twice.
TEST_F(Module, DrawingResultHoldsEveryObjectInOrder) {
    Drawing drawing{};
    const std::string name = dir_ / "small.dgn";
    LoadRequest request{};
    request.fileName = name.c_str();
    request.drawing = &drawing;
    ASSERT_EQ(module_.load(&request), FLT_OK);
    ASSERT_EQ(vkObjectCount(&drawing), 4);
    const uint32_t kinds[] = {OBJECT_KIND_LINE, OBJECT_KIND_POLYGON, OBJECT_KIND_ELLIPSE,
                              OBJECT_KIND_ELLIPSE};
    for (int i = 0; i < 4; ++i) {
        VkObject object;
        ASSERT_EQ(vkGetObject(&drawing, i, &object), VK_OK);
        EXPECT_EQ(object.header.kind, kinds[i]) << "object " << i;
    }
    PenDesc pen;
    ASSERT_EQ(vkGetPen(&drawing, 0, &pen), VK_OK);
    EXPECT_EQ(pen.width, 2);
    EXPECT_EQ(pen.color, 0x000000FFu);  // red as 0x00BBGGRR
    // The objects belong to the caller after a load; without this call TearDown would count them
    // as left behind.
    vkDrawingFree(&drawing);
}

TEST_F(Module, InformationQueryFitsTheDrawing) {
    FileInfo info;
    // A pattern instead of zeros, so that a field the query leaves untouched can be told from one
    // it sets to 0.
    memset(&info, 0xAB, sizeof info);
    InfoRequest request{};
    request.passValue1 = 0xFFFFFFFEu;
    request.fitMode = VK_FIT_ASPECT;
    EXPECT_EQ(testsupport::queryOpenFile(dir_ / "small.dgn", request, &info, module_.info), FLT_OK);
    EXPECT_EQ(info.format, 123u);
    EXPECT_EQ(info.width, 400);
    EXPECT_EQ(info.height, 200);
    EXPECT_EQ(info.bitsPerPixel, 24u);
    // 400 pixels of 3 bytes make 1200 bytes a row, already a multiple of four, times 200 rows:
    // 240000.
    EXPECT_EQ(info.sizeInBytes, 1200u * 200u);
    EXPECT_STREQ(info.compression, "None");
    EXPECT_EQ(info.passValue1, 0xFFFFFFFEu);
    EXPECT_EQ(info.hostReserved32, 0xABABABABu) << "bytes the query does not own";
}

// A picture loaded with no other thread running is the reference. Each thread then loads three
// times into its own Rows and adds only to its own element of the result vector, so no lock is
// needed; the counts are read after all threads are joined.
TEST_F(Module, ThreadsLoadAtOnceEachIntoItsOwnPicture) {
    Rows alone;
    ASSERT_EQ(loadPicture(120, 60, &alone), FLT_OK);
    constexpr int kThreads = 6;
    std::vector<int> different(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                Rows mine;
                if (loadPicture(120, 60, &mine) != FLT_OK ||
                    mine.picture.pixels != alone.picture.pixels)
                    ++different[t];
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(different, std::vector<int>(kThreads, 0));
}

// ---- dgnrender.exe as a Windows process -----------------------------------

struct HostRun {
    // Stays at this value when the process could not be started, so a test that expects status 0
    // fails.
    DWORD status = 0xFFFFFFFF;
    std::string out, err;
};

// Runs dgnrender.exe in `dir` with `args`; standard output and error go to
// files, standard input is the null device.
HostRun runHost(const TempDir& dir, const std::vector<std::string>& args) {
    HostRun run;
    // The child can use the three standard handles only if they are inheritable, and
    // CreateProcessA is also told to inherit them.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // CREATE_ALWAYS empties the file, so a second run in the same directory does not see the
    // output of the first.
    auto create = [&](const std::string& name) {
        return CreateFileA((dir / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = create("host.out"), err = create("host.err");
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string command = "\"" + testsupport::besideProgram("dgnrender.exe") + "\"";
    // Arguments are put in quotes but not escaped, so callers pass plain names and options without
    // quotes or a trailing backslash.
    for (const std::string& a : args) command += " \"" + a + "\"";
    PROCESS_INFORMATION process{};
    // The child's working directory is the test's directory, which is why the tests can pass bare
    // file names.
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        dir.path().string().c_str(), &startup, &process);
    // The child has its own copies by now. Closing these before the check covers the failure path
    // as well, and leaves no write handle here when the files are read back.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    EXPECT_TRUE(started) << command;
    if (!started) return run;
    // A guard against a hang, not a measure of speed.
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        // The exit code 99 is not 0, so a stopped run cannot look like a success. The failure is
        // recorded without leaving the function, so the handles below are still closed.
        TerminateProcess(process.hProcess, 99);
        ADD_FAILURE() << "dgnrender did not finish: " << command;
    }
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    run.out = readFile(dir / "host.out");
    run.err = readFile(dir / "host.err");
    return run;
}

using bmpreader::readBmp;

TEST(Host, PrintsTheInformationLines) {
    TempDir dir;
    ASSERT_TRUE(smallDrawing().write(dir / "small.dgn"));
    const HostRun r = runHost(dir, {"--info", "small.dgn"});
    EXPECT_EQ(r.status, 0u) << r.err;
    // The files hold what the process wrote in text mode, hence \r\n at each line end.
    EXPECT_EQ(r.out,
              "format: 123\r\nwidth: 400\r\nheight: 200\r\nbits-per-pixel: 24\r\n"
              "size-in-bytes: 240000\r\ncompression: None\r\n");
    EXPECT_EQ(r.err, "");
}

TEST(Host, WritesThePictureAndTheDrawing) {
    TempDir dir;
    ASSERT_TRUE(smallDrawing().write(dir / "small.dgn"));
    // Only the width is given; the height of 100 follows from the drawing's 2:1 shape.
    HostRun r = runHost(dir, {"small.dgn", "-o", "small.bmp", "-W", "200"});
    ASSERT_EQ(r.status, 0u) << r.err;
    const Picture p = readBmp(dir / "small.bmp");
    ASSERT_EQ(p.width, 200);
    ASSERT_EQ(p.height, 100);
    EXPECT_EQ(p.at(25, 25), kBlue);
    EXPECT_EQ(p.at(25, 75), kWhite);
    EXPECT_EQ(p.at(140, 50), kRed);

    // On standard output, byte for byte: no line ends are translated.
    r = runHost(dir, {"small.dgn", "-o", "-", "--format", "bmp", "-W", "200"});
    ASSERT_EQ(r.status, 0u) << r.err;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary files.
    EXPECT_TRUE(r.out == readFile(dir / "small.bmp"));

    r = runHost(dir, {"small.dgn", "-o", "small.json"});
    ASSERT_EQ(r.status, 0u) << r.err;
    const std::string json = readFile(dir / "small.json");
    const size_t line = json.find("\"kind\": \"line\""),
                 polygon = json.find("\"kind\": \"polygon\"");
    const size_t ellipse = json.find("\"kind\": \"ellipse\"");
    EXPECT_NE(line, std::string::npos);
    EXPECT_NE(polygon, std::string::npos);
    EXPECT_NE(ellipse, std::string::npos);
    // The npos checks above matter here: npos is the largest value, so a missing ellipse would
    // still pass as coming last.
    EXPECT_TRUE(line < polygon && polygon < ellipse) << "drawing order";
}

TEST(Host, NamesBadInputsWithTheReasonAndFails) {
    TempDir dir;
    {
        // The temporaries close their files at the end of the statement, and the braces close v8,
        // so everything is on disk before the first run.
        std::ofstream(dir / "text.dgn") << "not a drawing";
        std::ofstream(dir / "empty.dgn");
        std::ofstream v8(dir / "v8.dgn", std::ios::binary);
        // 8 bytes and 504 zeros make a file of 512 bytes. The lengths are explicit because a
        // string built from a plain literal would end at the first zero.
        v8 << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(504, '\0');
    }
    // The message is only the start of the expected line. For the empty and the v8 file it ends
    // after the name, so the wording of the reason is left open.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } const cases[] = {
        {{"--info", "missing.dgn"}, "dgnrender: missing.dgn: cannot be opened"},
        {{"--info", "text.dgn"}, "dgnrender: text.dgn: not a DGN design file"},
        {{"--info", "empty.dgn"}, "dgnrender: empty.dgn:"},
        {{"--info", "v8.dgn"}, "dgnrender: v8.dgn:"},
        {{"missing.dgn", "-o", "x.bmp"}, "dgnrender: missing.dgn: cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const HostRun r = runHost(dir, c.args);
        EXPECT_NE(r.status, 0u);
        // rfind from position 0 can match only at the very start of the text.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // The first newline must also be the last character. With empty output both sides would be
        // npos, a case the prefix check above already rules out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Host, BatchGoesOnAfterABadInput) {
    TempDir dir;
    ASSERT_TRUE(smallDrawing().write(dir / "a.dgn"));
    ASSERT_TRUE(smallDrawing().write(dir / "c.dgn"));
    { std::ofstream(dir / "b.dgn") << "not a drawing"; }
    // Made before the run, as the batch writes one picture per input into it.
    CreateDirectoryA((dir / "out").c_str(), nullptr);
    // The bad input stands between two good ones, so c.bmp shows that work continued after the
    // failure, while the exit status still reports it.
    const HostRun r =
        runHost(dir, {"a.dgn", "b.dgn", "c.dgn", "-o", "out", "--format", "bmp", "-q", "-j", "2"});
    EXPECT_NE(r.status, 0u) << "one input failed";
    EXPECT_NE(r.err.find("b.dgn"), std::string::npos) << r.err;
    EXPECT_EQ(readBmp(dir / "out\\a.bmp").width, 400);
    EXPECT_EQ(readBmp(dir / "out\\c.bmp").width, 400);
    // A failed input must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "b.bmp"));
}

}  // namespace
