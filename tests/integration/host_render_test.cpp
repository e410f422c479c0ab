// dgnrender's information query and its four outputs, end to end: the
// program, the module it loads and the real kernels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <map>

#include "bench/drawing_gen.h"
#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/records.h"
#include "dgnfilter/vectorkernel.h"
#include "tests/support/closing_line.h"
#include "tests/support/dgnrender_shell.h"
#include "tests/support/fixture_set.h"
#include "tests/support/info_query.h"
#include "tests/support/module_loader.h"

namespace {

namespace fs = hosttest::fs;
using hosttest::Result;
using hosttest::run;
using hosttest::TempDir;

class HostRender : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(hosttest::smallDrawing().write(input)); }
    TempDir dir;
    const std::string input = dir / "small.dgn";
};

TEST_F(HostRender, InfoLinesFollowTheRequestedSizeAndFit) {
    struct Case {
        std::vector<std::string> args;
        int width, height;
    };
    // The drawing is 2:1; a side not given counts as 400.
    const Case cases[] = {
        {{}, 400, 200},                                    // 400 x 400 fitted to 2:1
        {{"-W", "800"}, 800, 400},                         // keeps the width
        {{"-H", "100"}, 200, 100},                         // keeps the height
        {{"-W", "30", "-H", "70", "--fit", "1"}, 30, 70},  // as requested
        {{"-W", "100", "-H", "100"}, 100, 50},             // within both
        // The aspect fit asked for by name or number is the default's: with
        // one side given, the other follows from it.
        {{"-W", "1024", "--fit", "0"}, 1024, 512},
        {{"-W", "1024", "--fit", "aspect"}, 1024, 512},
        {{"-H", "300", "--fit", "aspect"}, 600, 300},
        {{"-W", "300", "-H", "300", "--fit", "aspect"}, 300, 150},
        {{"-W", "30", "-H", "70", "--fit", "exact"}, 30, 70},
        {{"-W", "100", "--fit", "exact"}, 100, 400},
        {{"-W", "100", "-H", "100", "--fit", "width"}, 100, 50},
        {{"-H", "100", "--fit", "2"}, 400, 200},  // keeps the width not given: 400
        {{"-W", "100", "-H", "30", "--fit", "height"}, 60, 30},
        {{"-W", "064", "--fit", "3"}, 800, 400},  // keeps the height not given: 400
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--info", input};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args);
        const uint32_t stride = bitmapRowBytes(static_cast<uint32_t>(c.width));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "format: 123\nwidth: " + std::to_string(c.width) + "\nheight: " +
                             std::to_string(c.height) + "\nbits-per-pixel: 24\nsize-in-bytes: " +
                             std::to_string(stride * c.height) + "\ncompression: None\n")
            << "with " << ::testing::PrintToString(c.args);
    }
}

// How the program's options become the module's request (requestedWidth,
// requestedHeight, fitMode), shown side by side: the request made of the
// loaded module directly, and dgnrender with the options, answer the same
// size. A side not given is 0 in the request; with the aspect fit and one
// side given the program asks for that side to be kept, so `-W 1000` is the
// request (1000, 0, width), not (1000, 0, aspect): that one is `-W 1000 -H 0`.
TEST_F(HostRender, OptionsBecomeTheModulesRequest) {
    const testsupport::FilterModule& module = testsupport::builtModule();
    ASSERT_TRUE(module.ok()) << testsupport::loaderError();
    struct Case {
        int32_t width, height, fitMode;  // the module's request
        std::vector<std::string> args;   // dgnrender's options for it
        int32_t outWidth, outHeight;     // the size both answer (the drawing is 2:1)
    };
    const Case cases[] = {
        {0, 0, VK_FIT_ASPECT, {}, 400, 200},
        {1000, 0, VK_FIT_KEEP_WIDTH, {"-W", "1000"}, 1000, 500},
        {1000, 0, VK_FIT_KEEP_WIDTH, {"-W", "1000", "--fit", "aspect"}, 1000, 500},
        {0, 300, VK_FIT_KEEP_HEIGHT, {"-H", "300"}, 600, 300},
        {1000, 0, VK_FIT_ASPECT, {"-W", "1000", "-H", "0"}, 800, 400},  // within 1000 x 400
        {1000, 300, VK_FIT_ASPECT, {"-W", "1000", "-H", "300"}, 600, 300},
        {0, 0, VK_FIT_NONE, {"--fit", "exact"}, 400, 400},
        {1000, 0, VK_FIT_NONE, {"-W", "1000", "--fit", "exact"}, 1000, 400},
        {1000, 300, VK_FIT_KEEP_WIDTH, {"-W", "1000", "-H", "300", "--fit", "width"}, 1000, 500},
        {1000, 0, VK_FIT_KEEP_HEIGHT, {"-W", "1000", "--fit", "height"}, 800, 400},
        {0, 300, VK_FIT_KEEP_WIDTH, {"-H", "300", "--fit", "2"}, 400, 200},
    };
    for (const Case& c : cases) {
        const std::string options = ::testing::PrintToString(c.args);
        InfoRequest request;
        std::memset(&request, 0, sizeof request);
        request.requestedWidth = c.width;
        request.requestedHeight = c.height;
        request.fitMode = c.fitMode;
        FileInfo info;
        std::memset(&info, 0, sizeof info);
        ASSERT_EQ(testsupport::queryOpenFile(input, request, &info, module.info), FLT_OK);
        EXPECT_EQ(info.width, c.outWidth) << "the request for " << options;
        EXPECT_EQ(info.height, c.outHeight) << "the request for " << options;

        std::vector<std::string> args = {"--info", input};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string size = "\nwidth: " + std::to_string(c.outWidth) +
                                 "\nheight: " + std::to_string(c.outHeight) + "\n";
        EXPECT_NE(r.out.find(size), std::string::npos) << options << ":\n" << r.out;
    }
}

// The top row of the picture is the top of the drawing, in its colours:
// the blue square at the top left, background at the bottom left and the
// top right.
TEST_F(HostRender, PicturesShowTheDrawingTheRightWayUp) {
    struct Case {
        const char* name;
        hosttest::Picture (*read)(const std::string&);
    };
    for (const Case& c : {Case{"out.png", hosttest::readPng}, Case{"out.bmp", hosttest::readBmp},
                          Case{"odd.png", hosttest::readPng}, Case{"odd.bmp", hosttest::readBmp}}) {
        const bool odd = std::string(c.name).rfind("odd", 0) == 0;  // rows with padding
        const std::string output = dir / c.name;
        const Result r = run({input, "-o", output, "-W", odd ? "201" : "200", "-H",
                              odd ? "101" : "100", "--fit", "1"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const hosttest::Picture pic = c.read(output);
        ASSERT_TRUE(pic.valid()) << c.name;
        EXPECT_EQ(pic.width, odd ? 201 : 200) << c.name;
        EXPECT_EQ(pic.height, odd ? 101 : 100) << c.name;
        const uint32_t background = pic.at(pic.width - 1, 0);  // a corner of the margin
        EXPECT_NE(background, 0x0000FFu) << c.name;
        EXPECT_EQ(pic.at(20, 20), 0x0000FFu) << c.name;    // blue square, top left
        EXPECT_EQ(pic.at(20, 85), background) << c.name;   // below it
        EXPECT_EQ(pic.at(180, 20), background) << c.name;  // beside it
    }
}

TEST_F(HostRender, JsonListsEveryObjectInDrawingOrder) {
    const std::string output = dir / "out.json";
    const Result r = run({input, "-o", output});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = hosttest::readFile(output);
    const std::vector<std::string> expected = {
        "\"extents\": {\"minX\": 0, \"minY\": 0, \"maxX\": 1000, \"maxY\": 500}",
        "{\"id\": 0, \"style\": 0, \"width\": 2, \"color\": \"#ff0000\"}",
        "{\"id\": 1, \"style\": 0, \"width\": 1, \"color\": \"#0000ff\"}",
        "{\"id\": 0, \"style\": 0, \"color\": \"#0000ff\"}",
        "{\"kind\": \"line\", \"start\": [0, 0, 0], \"end\": [1000, 0, 0], \"pen\": 0}",
        "{\"kind\": \"polygon\", \"corners\": [[0, 250, 0], [250, 250, 0], [250, 500, 0], [0, "
        "500, 0]], \"pen\": 1, \"brush\": 0}",
        "{\"kind\": \"ellipse\", \"full\": true, \"center\": [700, 250, 0], \"radii\": [100, 50, "
        "0]",
        "{\"kind\": \"ellipse\", \"full\": false, \"center\": [500, 250, 0], \"radii\": [100, "
        "100, 0], \"start\": [600, 250, 0], \"end\": [500, 150, 0]",
    };
    size_t at = 0;
    for (const std::string& e : expected) {
        const size_t found = json.find(e, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << e << "\n" << json;
        at = found + e.size();
    }
    EXPECT_EQ(json.substr(json.size() - 4), "]\n}\n");
}

TEST_F(HostRender, SvgDrawsTheObjectsWithArcFlagsAndPens) {
    const std::string output = dir / "out.svg";
    const Result r = run({input, "-o", output, "-W", "400"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = hosttest::readFile(output);
    for (const char* part : {
             "width=\"400\" height=\"200\"",
             // The picture's 400 pixels across hold the 1000 units and a margin
             // of two pixels and a half at each side: 2.564 units a pixel.
             // Coordinates count from the view box's corner, rounded to whole
             // units, y pointing down.
             "viewBox=\"0.1794871794871824 0.5897435897435912 1025.6410256410256 "
             "512.8205128205128\"",
             // Pen widths in pixels of the 400 x 200 picture.
             ".p0{stroke:#ff0000;stroke-width:5.1282053;stroke-linecap:round}",
             ".p3{stroke:#0000ff;stroke-width:2.5641026;stroke-dasharray:46.153847 15.384615}",
             ".b0{fill:#0000ff}",
             "<polyline class=\"p0\" points=\"13,507 1013,507\"/>",
             "<polygon class=\"p1 b0\" points=\"13,257 263,257 263,7 13,7\"/>",
             "<ellipse class=\"p2 b1\" cx=\"713\" cy=\"257\" rx=\"100\" ry=\"50\"/>",
             // 270 degrees counter-clockwise as seen: the large arc, sweep flag 0.
             "<path class=\"p3\" d=\"M613,257 A100 100 0 1 0 513,357\"/>",
         })
        EXPECT_NE(svg.find(part), std::string::npos) << part << "\n" << svg;
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// -o - writes to standard output what -o FILE writes into the file, in the
// format --format names (PNG by default), and nothing else there.
TEST_F(HostRender, StandardOutputHoldsWhatTheFileWould) {
    struct Case {
        std::vector<std::string> format;
        const char* file;
    };
    const Case cases[] = {
        {{}, "out.png"},
        {{"--format", "bmp"}, "out.bmp"},
        {{"--format", "svg"}, "out.svg"},
        {{"--format", "json"}, "out.json"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {input, "-W", "120", "-o", "-"};
        args.insert(args.end(), c.format.begin(), c.format.end());
        const Result piped = run(args);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        const Result written = run({input, "-W", "120", "-o", dir / c.file});
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_FALSE(piped.out.empty());
        EXPECT_TRUE(piped.out == hosttest::readFile(dir / c.file)) << c.file;
    }
    EXPECT_EQ(TempDir::names(dir.path()),
              (std::vector<std::string>{"out.bmp", "out.json", "out.png", "out.svg", "small.dgn"}));
}

// --summary tells what the file holds (its elements as the filter reads
// them), then reads the drawing result back: its objects by kind, its pens
// and brushes, and its extents, in lines as --info gives them or in JSON.
TEST_F(HostRender, SummaryTellsWhatTheDrawingHolds) {
    fixture::DgnFile empty;
    empty.header().end();
    ASSERT_TRUE(empty.write(dir / "empty.dgn"));
    const std::string lines =
        "dimensions: 2\nelements: 5\ndeleted: 0\ntype-3-line: 1 drawn\ntype-6-shape: 1 drawn\n"
        "type-9-design-header: 1 skipped\ntype-15-ellipse: 1 drawn\ntype-16-arc: 1 drawn\n"
        "levels: 1\ncolour-table: no\n"
        "lines: 1\npolygons: 1\nellipses: 2\npens: 4\nbrushes: 2\n"
        "min-x: 0\nmin-y: 0\nmax-x: 1000\nmax-y: 500\n";
    const std::string json = fixture::kSmallDrawingSummaryJson;
    const std::string emptyHeld =
        "dimensions: 2\nelements: 1\ndeleted: 0\ntype-9-design-header: 1 skipped\n"
        "levels: none\ncolour-table: no\n";
    const std::string emptyHeldJson =
        "{\"dimensions\": 2, \"elements\": 1, \"deleted\": 0, \"types\": [{\"type\": 9, "
        "\"name\": \"design header\", \"count\": 1, \"treatment\": \"skipped\"}], "
        "\"levels\": [], \"colorTable\": false, ";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--summary", input}, lines},
        {{"--summary", input, "--format", "json"}, "{" + json},
        {{"--summary", dir / "empty.dgn"},
         emptyHeld + "lines: 0\npolygons: 0\nellipses: 0\npens: 0\nbrushes: 0\n"
                     "min-x: none\nmin-y: none\nmax-x: none\nmax-y: none\n"},
        {{"--summary", dir / "empty.dgn", "--format", "json"},
         emptyHeldJson + "\"lines\": 0, \"polygons\": 0, \"ellipses\": 0, \"pens\": 0, "
                         "\"brushes\": 0, \"extents\": null}\n"},
        // Several inputs: each named, as --info names them.
        {{"--summary", input, input, "-j", "2"},
         "file: " + input + "\n" + lines + "\nfile: " + input + "\n" + lines},
        {{"--summary", input, input, "--format", "json"},
         "{\"file\": \"" + input + "\", " + json + "{\"file\": \"" + input + "\", " + json},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testsupport::withoutClosingLine(r.err), "");
        EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    }
    const Result bad = run({"--summary", dir / "missing.dgn"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "dgnrender: " + dir / "missing.dgn" +
                           ": cannot be opened: no such file or directory\n");
    EXPECT_EQ(TempDir::names(dir.path()), (std::vector<std::string>{"empty.dgn", "small.dgn"}));
}

// The inventory counts every element by type as the filter reads it, marks
// each type drawn, skipped or applied (the colour table) as the conversion
// treats it, and counts deleted elements apart; the objects that follow are
// what the drawn ones became. Cells and complex elements: their headers are
// skipped, their components drawn.
TEST_F(HostRender, SummaryInventoryTellsWhatIsDrawnAndWhatIsLeftOut) {
    using fixture::other;
    std::array<fixture::Rgb, 256> colors{};
    fixture::DgnFile plan;
    plan.header()
        .add(fixture::colorTable(colors))
        .add(other(5, 20).withLevel(2))  // group data, not a colour table
        .add(other(10, 10).withLevel(7))
        .add(fixture::line2D({0, 0}, {100, 0}).withLevel(3))
        .add(fixture::line2D({0, 0}, {0, 900}).withLevel(9).asDeleted())
        .add(fixture::ellipse2D(10, 10, 0, 0).withLevel(9).asDeleted())
        .add(other(17, 20).withLevel(4))
        .add(other(17, 20).withLevel(4))
        .add(other(7, 16).withLevel(4))
        .add(other(2, 40).withLevel(5))
        .add(fixture::shape({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}).withLevel(5).asComplex())
        .add(other(12, 8).withLevel(6))
        .add(fixture::lineString({{0, 0}, {50, 50}, {100, 0}}).withLevel(6).asComplex())
        .add(other(42, 4).withLevel(10))
        .end();
    ASSERT_TRUE(plan.write(dir / "plan.dgn"));
    fixture::DgnFile solid;
    solid.header3D()
        .add(fixture::line3D({0, 0, 0}, {10, 10, 10}).withLevel(2))
        .add(fixture::ellipse3D(5, 5, 0, 0, 0).withLevel(3).asDeleted())
        .end();
    ASSERT_TRUE(solid.write(dir / "solid.dgn"));

    const Result text = run({"--summary", dir / "plan.dgn"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "dimensions: 2\nelements: 15\ndeleted: 2\n"
              "type-2-cell-header: 1 skipped\ntype-3-line: 1 drawn\n"
              "type-4-line-string: 1 drawn\ntype-5-colour-table: 1 applied\n"
              "type-5-group-data: 1 skipped\ntype-6-shape: 1 drawn\ntype-7-text-node: 1 skipped\n"
              "type-9-design-header: 1 skipped\ntype-10-level-symbology: 1 skipped\n"
              "type-12-complex-chain: 1 skipped\ntype-17-text: 2 skipped\ntype-42: 1 skipped\n"
              "levels: 3, 4, 5, 6, 10\ncolour-table: yes\n"
              "lines: 3\npolygons: 1\nellipses: 0\npens: 1\nbrushes: 1\n"
              "min-x: 0\nmin-y: 0\nmax-x: 100\nmax-y: 50\n");

    const Result json = run({"--summary", dir / "solid.dgn", "--format", "json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"dimensions\": 3, \"elements\": 3, \"deleted\": 1, \"types\": ["
              "{\"type\": 3, \"name\": \"line\", \"count\": 1, \"treatment\": \"drawn\"}, "
              "{\"type\": 9, \"name\": \"design header\", \"count\": 1, \"treatment\": "
              "\"skipped\"}], \"levels\": [2], \"colorTable\": false, \"lines\": 1, "
              "\"polygons\": 0, \"ellipses\": 0, \"pens\": 1, \"brushes\": 0, \"extents\": "
              "{\"minX\": 0, \"minY\": 0, \"maxX\": 10, \"maxY\": 10}}\n");

    // An unnamed type has no name in JSON; a summary of a file that the load
    // refuses says why, as the load does.
    const Result plans = run({"--summary", dir / "plan.dgn", "--format", "json"});
    EXPECT_NE(plans.out.find("{\"type\": 42, \"name\": null, \"count\": 1, "
                             "\"treatment\": \"skipped\"}], \"levels\": [3, 4, 5, 6, 10], "
                             "\"colorTable\": true, \"lines\": 3, "),
              std::string::npos)
        << plans.out;
    fixture::DgnFile unended;
    unended.header3D().add(fixture::line3D({0, 0, 0}, {1, 1, 1}));
    ASSERT_TRUE(unended.write(dir / "unended.dgn"));
    const Result refused = run({"--summary", dir / "unended.dgn"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "dgnrender: " + dir / "unended.dgn" +
                               ": ends after its last element without an end-of-design marker\n");
}

// Arcs run counter-clockwise as seen from start to end: in the flipped SVG
// coordinates that is sweep flag 0, with the large-arc flag past 180 degrees,
// and an arc whose ends coincide is the whole ellipse, unfilled.
TEST(HostSvgArcs, FlagsFollowTheSweep) {
    struct Case {
        double startDeg, sweepDeg;
        const char* expected;
    };
    const Case cases[] = {
        {0, 90, "<path class=\"p0\" d=\"M102,51 A100 50 0 0 0 2,1\"/>"},
        {90, -90, "<path class=\"p0\" d=\"M102,51 A100 50 0 0 0 2,1\"/>"},
        {180, 200, "<path class=\"p0\" d=\"M5,19 A100 50 0 1 0 "},
        {0, 360, "<ellipse class=\"p0\" cx=\"103\" cy=\"52\" rx=\"100\" ry=\"50\"/>"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fixture::DgnFile f;
        f.header().add(fixture::arc2D(c.startDeg, c.sweepDeg, 100, 50, 0, 0)).end();
        ASSERT_TRUE(f.write(dir / "arc.dgn"));
        const Result r = run({dir / "arc.dgn", "-o", dir / "arc.svg"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string svg = hosttest::readFile(dir / "arc.svg");
        EXPECT_NE(svg.find(c.expected), std::string::npos)
            << c.startDeg << " + " << c.sweepDeg << ":\n"
            << svg;
    }
}

// Standard input (-), /dev/stdin and a named pipe are read whole into
// memory and converted, queried and summed up exactly as the file of the
// same bytes is: the module reads them by name through the raster kernel,
// the inventory of --summary a second time.
TEST_F(HostRender, PipedInputsConvertAsTheirFileDoes) {
    const std::string in = hosttest::quote(input);
    const std::string fifo = dir / "pipe.dgn";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string pipe = hosttest::quote(fifo);
    std::map<std::string, std::string> reference;
    for (const char* name : {"ref.png", "ref.json", "ref.svg"}) {
        ASSERT_EQ(run({input, "-W", "90", "-o", dir / name}).status, 0);
        reference[name] = hosttest::readFile(dir / name);
    }
    reference["summary"] = run({"--summary", input}).out;
    reference["info"] = run({"--info", input, "-W", "90"}).out;
    const std::string out = dir / "out";
    fs::create_directory(out);

    struct Case {
        const char* what;
        std::string command;
        const char* output;     // in `out`; null: standard output
        const char* reference;  // the key in `reference`
    };
    const std::string dgnrender = "\"$DGNRENDER\" -W 90 ";
    const Case cases[] = {
        {"-", "cat " + in + " | " + dgnrender + "- -o " + out + "/a.png", "a.png", "ref.png"},
        {"/dev/stdin", dgnrender + "/dev/stdin -o " + out + "/b.json <" + in, "b.json", "ref.json"},
        {"- to standard output", "cat " + in + " | " + dgnrender + "- -o - --format svg", nullptr,
         "ref.svg"},
        {"--summary -", "cat " + in + " | \"$DGNRENDER\" --summary -", nullptr, "summary"},
        {"--info -", "cat " + in + " | " + dgnrender + "--info -", nullptr, "info"},
        {"a named pipe",
         "cat " + in + " >" + pipe + " & " + dgnrender + pipe + " -o " + out +
             "/c.svg; s=$?; wait; exit $s",
         "c.svg", "ref.svg"},
        {"/dev/stdin named after itself",
         "cd " + hosttest::quote(out) + " && " + dgnrender + "/dev/stdin <" + in, "stdin.png",
         "ref.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = hosttest::runCommand(c.command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string got = c.output ? hosttest::readFile(out + "/" + c.output) : r.out;
        EXPECT_FALSE(got.empty());
        EXPECT_TRUE(got == reference[c.reference]) << c.reference;
    }
}

// What is wrong with a piped input is said of "standard input" as of a file,
// the end of the design included (the raster kernel tells the short reads
// of a memory file as of a file); past DGN_INPUT_LIMIT it is refused.
// Standard input names no output, and is read once.
TEST_F(HostRender, PipedInputsAreRefusedAsTheirFileWouldBe) {
    fixture::DgnFile unended;
    unended.header().add(fixture::line2D({0, 0}, {100, 60}));
    const std::string seed = dir / "seed.dgn";
    ASSERT_TRUE(unended.write(seed));
    const std::string in = hosttest::quote(input);
    const std::string out = dir / "out";
    fs::create_directory(out);
    const std::string to = " -o " + hosttest::quote(out + "/a.png");
    const std::string size = std::to_string(fs::file_size(input));
    struct Case {
        std::string command;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"head -c 20 " + in + " | \"$DGNRENDER\" -" + to, 1,
         "standard input: ends inside an element (the file is truncated)"},
        {"\"$DGNRENDER\" -" + to + " <" + hosttest::quote(seed), 1,
         "standard input: ends after its last element without an end-of-design marker"},
        {": | \"$DGNRENDER\" -" + to, 1, "standard input: the file is empty"},
        {"printf nope | \"$DGNRENDER\" -" + to, 1, "standard input: not a DGN design file"},
        {"DGN_INPUT_LIMIT=100 \"$DGNRENDER\" -" + to + " <" + in, 1,
         "standard input: more than 100 bytes, the limit of an input read from a pipe "
         "(DGN_INPUT_LIMIT)"},
        {"DGN_INPUT_LIMIT=" + size + " \"$DGNRENDER\" --info - <" + in, 0, ""},
        {"\"$DGNRENDER\" - <" + in, 2,
         "standard input has no name to name its output after: give -o FILE, or -o -"},
        {"\"$DGNRENDER\" - " + in + " -o " + hosttest::quote(out) + " <" + in, 2,
         "standard input has no name to name its output after: give -o FILE, or -o -"},
        {"\"$DGNRENDER\" - -" + to + " <" + in, 2,
         "standard input can be read only once: it is given more than once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = hosttest::runCommand(c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err.empty() ? "" : "dgnrender: " + c.err + "\n");
        EXPECT_EQ(TempDir::names(out), std::vector<std::string>{});
    }

    // A terminal is no design file.
    const Result terminal = hosttest::runAllOnTerminal({"-", "-o", out + "/a.png"});
    EXPECT_EQ(terminal.status, 1);
    EXPECT_NE(terminal.err.find("dgnrender: standard input is a terminal: pipe a design file into "
                                "it, or name the file\n"),
              std::string::npos)
        << terminal.err;
}

// JSON and --summary write whole values as integers, however large
// (1500099968, never 1.5e+09; 100000, never 1e+05), and others in their
// shortest form; the SVG keeps its own shortest forms.
TEST_F(HostRender, WholeNumbersAreWrittenAsIntegers) {
    fixture::DgnFile far;
    far.header().add(fixture::line2D({100000, 0}, {1500099968, 1500000000})).end();
    const std::string file = dir / "far.dgn";
    ASSERT_TRUE(far.write(file));
    ASSERT_EQ(run({file, "-o", dir / "far.json"}).status, 0);
    const std::string json = hosttest::readFile(dir / "far.json");
    EXPECT_NE(json.find("\"start\": [100000, 0, 0], \"end\": [1500099968, 1500000000, 0]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"minX\": 100000, \"minY\": 0, \"maxX\": 1500099968, \"maxY\": "
                        "1500000000}"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.find("e+"), std::string::npos) << json;
    const Result text = run({"--summary", file});
    EXPECT_NE(text.out.find("min-x: 100000\nmin-y: 0\nmax-x: 1500099968\nmax-y: 1500000000\n"),
              std::string::npos)
        << text.out;
    const Result summary = run({"--summary", file, "--format", "json"});
    EXPECT_NE(summary.out.find("\"extents\": {\"minX\": 100000, \"minY\": 0, \"maxX\": "
                               "1500099968, \"maxY\": 1500000000}"),
              std::string::npos)
        << summary.out;
}

}  // namespace

// The vector kernel built with the project's own AGG parts draws every
// picture as the one built with Debian's libagg does, pixel for pixel: the
// fixture set, generated drawings of every pen (wide, thin, dashed) and the
// example, at a large size and a small one (where pens are thinner than a
// pixel). The other kernel (lib/otheragg/, the same file name) is put in
// front of the one dgnrender finds through LD_LIBRARY_PATH.
TEST(HostRenderAggParts, OwnPartsDrawAsLibaggDoes) {
    const std::string other = DGN_OTHER_AGG_DIR;
    const std::string prelude =
        "LD_LIBRARY_PATH=" + testsupport::quote(other) + "; export LD_LIBRARY_PATH";
    // dgnrender loads the other kernel so.
    const Result trace =
        run({}, prelude + "; LD_TRACE_LOADED_OBJECTS=1; export LD_TRACE_LOADED_OBJECTS");
    ASSERT_NE(trace.out.find("libvectorkernel.so.0 => " + other + "/libvectorkernel.so.0"),
              std::string::npos)
        << trace.out;

    TempDir dir;
    std::vector<std::string> inputs;
    for (const fixtureset::NamedFile& f : fixtureset::files()) {
        inputs.push_back(dir / (f.name + ".dgn"));
        ASSERT_TRUE(hosttest::writeFile(inputs.back(), f.bytes));
    }
    for (uint64_t seed : {1, 2, 3}) {
        bench::DrawingOptions options;
        options.elements = 4000;
        options.seed = seed;
        inputs.push_back(dir / ("generated-" + std::to_string(seed) + ".dgn"));
        ASSERT_TRUE(hosttest::writeFile(inputs.back(), bench::generateDrawingBytes(options)));
    }
    inputs.push_back(std::string(DGN_SOURCE_DIR) + "/examples/site-plan.dgn");

    for (const char* width : {"1000", "160"}) {
        const std::string libagg = dir / (std::string("libagg-") + width) + "/";
        const std::string own = dir / (std::string("own-") + width) + "/";
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"-W", width, "-H", width, "--format", "bmp", "-q", "-o"});
        std::vector<std::string> a = args, b = args;
        a.push_back(libagg);
        b.push_back(own);
        const Result first = run(a), second = run(b, prelude);
        // no-signature.dgn is not a design file: refused by both alike.
        ASSERT_EQ(first.status, second.status) << first.err << second.err;
        ASSERT_EQ(first.err, second.err);
        int compared = 0;
        for (const auto& entry : fs::directory_iterator(libagg)) {
            const std::string name = entry.path().filename();
            EXPECT_EQ(hosttest::readFile(entry.path()), hosttest::readFile(own + name))
                << name << " at width " << width;
            ++compared;
        }
        EXPECT_EQ(compared, static_cast<int>(inputs.size()) - 1) << first.err;
    }
}
