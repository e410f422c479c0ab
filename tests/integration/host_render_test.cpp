// dgnrender's information query and its four outputs, end to end: the
// program, the module it loads and the real kernels.
#include <gtest/gtest.h>

#include "tests/integration/host_support.h"

namespace {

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
    const Case cases[] = {
        {{}, 400, 200},                                    // 400 x 400 fitted to 2:1
        {{"-W", "800"}, 800, 400},                         // keeps the width
        {{"-H", "100"}, 200, 100},                         // keeps the height
        {{"-W", "30", "-H", "70", "--fit", "1"}, 30, 70},  // as requested
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--info", input};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args);
        const uint32_t stride = (static_cast<uint32_t>(c.width) * 3 + 3) / 4 * 4;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "format: 123\nwidth: " + std::to_string(c.width) + "\nheight: " +
                             std::to_string(c.height) + "\nbits-per-pixel: 24\nsize-in-bytes: " +
                             std::to_string(stride * c.height) + "\ncompression: None\n")
            << "with " << (c.args.empty() ? "no size" : c.args[0]);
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
             "viewBox=\"-20 -520 1040 540\"",  // y flipped, 2% margin
             // Pen widths in pixels of the 400 x 200 picture: 2.7 units each.
             ".p0{stroke:#ff0000;stroke-width:5.4}",
             ".p3{stroke:#0000ff;stroke-width:2.7;stroke-dasharray:48.6 16.2}",
             ".b0{fill:#0000ff}",
             "<polyline class=\"p0\" points=\"0,0 1000,0\"/>",
             "<polygon class=\"p1 b0\" points=\"0,-250 250,-250 250,-500 0,-500\"/>",
             "<ellipse class=\"p2 b1\" cx=\"700\" cy=\"-250\" rx=\"100\" ry=\"50\"/>",
             // 270 degrees counter-clockwise as seen: the large arc, sweep flag 0.
             "<path class=\"p3\" d=\"M600,-250 A100 100 0 1 0 500,-150\"/>",
         })
        EXPECT_NE(svg.find(part), std::string::npos) << part << "\n" << svg;
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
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
        {0, 90, "<path class=\"p0\" d=\"M100,0 A100 50 0 0 0 0,-50\"/>"},
        {90, -90, "<path class=\"p0\" d=\"M100,0 A100 50 0 0 0 0,-50\"/>"},
        {180, 200, "<path class=\"p0\" d=\"M-100,0 A100 50 0 1 0 "},
        {0, 360, "<ellipse class=\"p0\" cx=\"0\" cy=\"0\" rx=\"100\" ry=\"50\"/>"},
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

}  // namespace
