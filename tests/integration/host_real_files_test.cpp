// Drawings as real design files hold them, end to end through dgnrender, the
// module and the real kernels: 3D designs, drawings far from the file's
// origin, SVG that lies over the bitmap, and SVG and JSON numbers that stay
// numbers whatever the drawing.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/dgnrender_shell.h"
#include "tests/support/process.h"

namespace {

using fixture::DgnFile;
using fixture::Element;
using fixture::Point;
using hosttest::boxOf;
using hosttest::Picture;
using hosttest::Result;
using hosttest::run;
using hosttest::TempDir;

constexpr int kRed = fixture::kRedIndex;
constexpr int kBlue = fixture::kBlueIndex;

// One of each drawn element, in its 3D form when `is3D` (z values as given)
// and in its 2D form otherwise.
DgnFile everyElement(bool is3D) {
    auto p = [&](int32_t x, int32_t y, int32_t z) { return Point{x, y, is3D ? z : 0}; };
    DgnFile f;
    if (is3D)
        f.header3D();
    else
        f.header();
    f.add((is3D ? fixture::line3D(p(0, 0, 5), p(1000, 0, -5)) : fixture::line2D({0, 0}, {1000, 0}))
              .withSymbology(fixture::symbology(kRed, 2)));
    f.add(fixture::lineString({p(0, 100, 1), p(300, 400, 2), p(600, 100, 3)}, is3D)
              .withSymbology(fixture::symbology(kBlue, 1)));
    f.add(
        fixture::shape(
            {p(700, 300, 7), p(900, 300, 7), p(900, 500, 8), p(700, 500, 8), p(700, 300, 7)}, is3D)
            .withSymbology(fixture::symbology(kBlue)));
    f.add(fixture::shape({p(0, 450, 1), p(100, 500, 1), p(0, 500, 1), p(0, 450, 1)}, is3D)
              .withSymbology(fixture::symbology(kRed))
              .withProperties(0x8000));
    if (is3D) {
        f.add(fixture::ellipse3D(100, 50, 500, 250, 30).withSymbology(fixture::symbology(kRed)));
        f.add(fixture::arc3D(0, 270, 80, 80, 250, 250, -30)
                  .withSymbology(fixture::symbology(kBlue, 0, 2)));
    } else {
        f.add(fixture::ellipse2D(100, 50, 500, 250).withSymbology(fixture::symbology(kRed)));
        f.add(fixture::arc2D(0, 270, 80, 80, 250, 250)
                  .withSymbology(fixture::symbology(kBlue, 0, 2)));
    }
    f.end();
    return f;
}

// A 3D design converts like the same drawing in 2D: the picture is the top
// view, and the drawing result keeps the z values.
TEST(HostRealFiles, ThreeDimensionalDesignsConvert) {
    TempDir dir;
    ASSERT_TRUE(everyElement(true).write(dir / "3d.dgn"));
    ASSERT_TRUE(everyElement(false).write(dir / "2d.dgn"));
    EXPECT_EQ(everyElement(true).bytes().at(0), 0xC8);

    const Result info3D = run({"--info", dir / "3d.dgn"});
    EXPECT_EQ(info3D.status, 0) << info3D.err;
    EXPECT_EQ(info3D.out, run({"--info", dir / "2d.dgn"}).out);
    for (const char* format : {"png", "bmp"}) {
        for (const char* name : {"3d", "2d"}) {
            const Result r = run({dir / (std::string(name) + ".dgn"), "-o",
                                  dir / (std::string(name) + "." + format), "-W", "300"});
            ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        }
        const std::string picture = hosttest::readFile(dir / (std::string("3d.") + format));
        EXPECT_FALSE(picture.empty());
        EXPECT_EQ(picture, hosttest::readFile(dir / (std::string("2d.") + format))) << format;
    }

    const Result json = run({dir / "3d.dgn", "-o", dir / "3d.json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string text = hosttest::readFile(dir / "3d.json");
    for (const char* part : {
             "{\"kind\": \"line\", \"start\": [0, 0, 5], \"end\": [1000, 0, -5], \"pen\": 0}",
             "{\"kind\": \"line\", \"start\": [300, 400, 2], \"end\": [600, 100, 3], \"pen\": 1}",
             "\"corners\": [[700, 300, 7], [900, 300, 7], [900, 500, 8], [700, 500, 8]]",
             "\"corners\": [[0, 450, 1], [100, 500, 1], [0, 500, 1], [0, 500, 1]]",
             "\"full\": true, \"center\": [500, 250, 30], \"radii\": [100, 50, 0]",
             "\"full\": false, \"center\": [250, 250, -30], \"radii\": [80, 80, 0], \"start\": "
             "[330, 250, -30], \"end\": [250, 170, -30]",
         })
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

// An 8 x 8 grid of 150-unit squares with a circle in each, its first corner
// at (x0, y0). Circle centres are whole multiples of 128 from that corner,
// as the file's reals hold them 1.5 x 10^9 out (24 significant bits), so
// that the grid is the same drawing at either place.
DgnFile grid(int32_t x0, int32_t y0) {
    DgnFile f;
    f.header();
    for (int32_t row = 0; row < 8; ++row) {
        for (int32_t col = 0; col < 8; ++col) {
            const int32_t x = x0 + 150 * col, y = y0 + 150 * row;
            f.add(fixture::shape({{x, y}, {x + 150, y}, {x + 150, y + 150}, {x, y + 150}, {x, y}})
                      .withSymbology(fixture::symbology(kBlue))
                      .withProperties(0x8000));
            const double cx = 128.0 * std::round((150 * col + 75) / 128.0);
            const double cy = 128.0 * std::round((150 * row + 75) / 128.0);
            f.add(fixture::ellipse2D(40, 40, x0 + cx, y0 + cy)
                      .withSymbology(fixture::symbology(kRed, 1)));
        }
    }
    f.end();
    return f;
}

// Circles and arcs whose centres lie off the 128-unit steps that four bytes
// of a real keep 2^30 out, inside a frame; the frame's corner (x0, y0) is
// the first point, or the first arc's centre when `curveFirst`.
DgnFile curves(int32_t x0, int32_t y0, bool curveFirst) {
    DgnFile f;
    f.header();
    auto arc = [&](int i) {
        return fixture::arc2D(30 * i, 200, 60 + i, 45, x0 + 1100.0 - 173 * i, y0 + 77.0 + 131 * i)
            .withSymbology(fixture::symbology(kBlue, 1));
    };
    if (curveFirst) f.add(arc(0));
    f.add(
        fixture::shape({{x0, y0}, {x0 + 1200, y0}, {x0 + 1200, y0 + 900}, {x0, y0 + 900}, {x0, y0}})
            .withSymbology(fixture::symbology(kBlue))
            .withProperties(0x8000));
    for (int i = 0; i < 6; ++i) {
        f.add(fixture::ellipse2D(40 + i, 40 + i, x0 + 101.0 + 197 * i, y0 + 133.0 + 151 * i)
                  .withSymbology(fixture::symbology(kRed, 1)));
        if (i > 0 || !curveFirst) f.add(arc(i));
    }
    f.add(fixture::arc3D(10, 300, 70, 70, x0 + 611.0, y0 + 455.0, 3.0)
              .withSymbology(fixture::symbology(kRed, 2)));
    f.end();
    return f;
}

// Far from the file's origin the picture is that of the same drawing near
// it: the same fitted size, the same pixels.
TEST(HostRealFiles, FarDrawingsRenderLikeNearOnes) {
    TempDir dir;
    constexpr int32_t kFar = 1500000000;
    constexpr int32_t kFarX = (1 << 30) + 77, kFarY = -(1 << 30) - 99;
    struct Case {
        const char* name;
        DgnFile near, far;
        const char* info;  // what --info -W 800 answers
    };
    const Case cases[] = {
        {"grid", grid(0, 0), grid(kFar, kFar), "width: 800\nheight: 800\n"},
        {"curves", curves(0, 0, false), curves(kFarX, kFarY, false), "width: 800\nheight: 622\n"},
        {"curve first", curves(0, 0, true), curves(kFarX, kFarY, true),
         "width: 800\nheight: 622\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.far.write(dir / "far.dgn"));
        ASSERT_TRUE(c.near.write(dir / "near.dgn"));
        const Result farInfo = run({"--info", dir / "far.dgn", "-W", "800"});
        ASSERT_EQ(farInfo.status, 0) << farInfo.err;
        EXPECT_NE(farInfo.out.find(c.info), std::string::npos) << farInfo.out;
        EXPECT_EQ(farInfo.out, run({"--info", dir / "near.dgn", "-W", "800"}).out);
        for (const char* name : {"far", "near"}) {
            const Result r = run({dir / (std::string(name) + ".dgn"), "-o",
                                  dir / (std::string(name) + ".png"), "-W", "800", "-H", "800"});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const std::string farPng = hosttest::readFile(dir / "far.png");
        EXPECT_FALSE(farPng.empty());
        EXPECT_TRUE(farPng == hosttest::readFile(dir / "near.png"))
            << "the far drawing is distorted";
    }

    // The drawing result keeps the file's coordinates, as floats hold them,
    // whole ones written as integers.
    ASSERT_TRUE(grid(kFar, kFar).write(dir / "far.dgn"));
    ASSERT_EQ(run({dir / "far.dgn", "-o", dir / "far.json"}).status, 0);
    EXPECT_NE(hosttest::readFile(dir / "far.json")
                  .find("\"corners\": [[1500000000, 1500000000, 0], [1500000128, 1500000000, 0], "),
              std::string::npos);
}

// ---- SVG over the bitmap --------------------------------------------------

bool haveRsvg() { return testsupport::onPath("rsvg-convert"); }

int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }
bool ink(uint32_t rgb) {
    return std::min({channel(rgb, 16), channel(rgb, 8), channel(rgb, 0)}) < 160;
}
bool red(uint32_t rgb) { return channel(rgb, 16) > 200 && channel(rgb, 8) < 60; }
bool blue(uint32_t rgb) { return channel(rgb, 0) > 200 && channel(rgb, 16) < 60; }

// 2,000 elements in a grid, 50 across: lines, and every fourth a square
// (filled, or hollow every eighth), in 3 colours x 2 weights taken in turn, so
// that each element's symbology differs from the one before and adds a pen.
// The strokes have 6 looks; the fills 4: the 3 colours and none (a hollow
// brush keeps the colour of the brush before it, which changes nothing seen).
constexpr int kManyElements = 2000;
DgnFile manyElements() {
    DgnFile f;
    f.header();
    constexpr int kColors[3] = {kRed, kBlue, 2};
    for (int i = 0; i < kManyElements; ++i) {
        const int32_t x = 100 * (i % 50), y = 100 * (i / 50);
        const uint16_t symbology = fixture::symbology(kColors[i % 3], 3 * (i % 6 / 3));
        if (i % 4 == 3) {
            f.add(fixture::shape({{x, y}, {x + 80, y}, {x + 80, y + 80}, {x, y + 80}, {x, y}})
                      .withSymbology(symbology)
                      .withProperties(i % 8 == 7 ? 0x8000 : 0));
        } else {
            f.add(fixture::line2D({x, y}, {x + 80, y + 60}).withSymbology(symbology));
        }
    }
    f.end();
    return f;
}

// How often `part` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The SVG's style sheet holds a class for each look of a stroke and of a fill
// that objects use, however many pens and brushes the drawing holds; each
// object is written as before, naming its stroke and its fill.
TEST(HostRealFiles, SvgHasAClassForEachLook) {
    TempDir dir;
    ASSERT_TRUE(manyElements().write(dir / "many.dgn"));
    const Result summary = run({"--summary", dir / "many.dgn"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find("pens: " + std::to_string(kManyElements) + "\n"), std::string::npos)
        << summary.out;

    const Result r = run({dir / "many.dgn", "-o", dir / "many.svg", "-W", "400"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = hosttest::readFile(dir / "many.svg");
    EXPECT_EQ(occurrences(svg, "\n.p"), 6u);
    EXPECT_EQ(occurrences(svg, "\n.b"), 4u);
    // Numbered in the order of first use: the first element's stroke is p0,
    // the first square's b0.
    for (const char* part : {
             "\n.p0{stroke:#ff0000;",
             "\n.p1{stroke:#0000ff;",
             "\n.p2{stroke:#00ff00;",
             "\n.b0{fill:#ff0000}",
             "\n.b1{fill:none}",
             "\n.b2{fill:#00ff00}",
             "\n.b3{fill:#0000ff}",
             "<polyline class=\"p0\" points=",
             "<polygon class=\"p3 b0\"",
             "<polygon class=\"p1 b1\"",
         })
        EXPECT_NE(svg.find(part), std::string::npos) << part;
    EXPECT_EQ(occurrences(svg, "<polyline class=\"p"), size_t{kManyElements} / 4 * 3);
    EXPECT_EQ(occurrences(svg, "<polygon class=\"p"), size_t{kManyElements} / 4);
}

// The SVG of W x H drawn by librsvg puts every colour where the bitmap of
// W x H puts it, within a pixel: the same scale, centring and margin.
TEST(HostRealFiles, SvgLiesOverTheBitmap) {
    if (!haveRsvg()) GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    DgnFile wide;  // a pen 32 pixels wide widens the margin
    wide.header()
        .add(fixture::line2D({0, 0}, {400, 300}).withSymbology(fixture::symbology(kRed, 31)))
        .add(fixture::ellipse2D(60, 60, 300, 80).withSymbology(fixture::symbology(kBlue)))
        .end();
    // Spans of two thousandths of a unit, at the file's origin and off it.
    for (const double at : {0.0, 37.5}) {
        DgnFile tiny;
        tiny.header()
            .add(fixture::ellipse2D(0.001, 0.0005, at, at).withSymbology(fixture::symbology(kRed)))
            .add(fixture::arc2D(0, 270, 0.0004, 0.0004, at + 0.00075, at + 0.00025)
                     .withSymbology(fixture::symbology(kBlue, 1)))
            .end();
        ASSERT_TRUE(tiny.write(dir / (at == 0.0 ? "tiny.dgn" : "tiny-off.dgn")));
    }
    ASSERT_TRUE(hosttest::smallDrawing().write(dir / "small.dgn"));
    ASSERT_TRUE(everyElement(false).write(dir / "every.dgn"));
    ASSERT_TRUE(wide.write(dir / "wide.dgn"));
    ASSERT_TRUE(manyElements().write(dir / "many.dgn"));
    struct Case {
        const char* input;
        std::vector<std::string> size;
    };
    const Case cases[] = {
        {"small.dgn", {"-W", "800"}},
        {"small.dgn", {"-W", "301", "-H", "301", "--fit", "1"}},  // centred, room above and below
        {"every.dgn", {"-W", "120", "-H", "400", "--fit", "1"}},
        {"wide.dgn", {"-W", "200"}},
        {"tiny.dgn", {"-W", "300"}},
        {"tiny-off.dgn", {"-W", "64", "-H", "400", "--fit", "1"}},
        {"many.dgn", {"-W", "400"}},  // a class for each look, not for each pen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.size[1]);
        for (const char* format : {"png", "svg"}) {
            std::vector<std::string> args = {dir / c.input, "-o",
                                             dir / (std::string("out.") + format)};
            args.insert(args.end(), c.size.begin(), c.size.end());
            const Result r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        ASSERT_EQ(hosttest::runShell("rsvg-convert -o " + hosttest::quote(dir / "svg.png") + " " +
                                     hosttest::quote(dir / "out.svg")),
                  0);
        const Picture bitmap = hosttest::readPng(dir / "out.png");
        const Picture svg = hosttest::readPng(dir / "svg.png");
        ASSERT_TRUE(bitmap.valid() && svg.valid());
        ASSERT_EQ(svg.width, bitmap.width);
        ASSERT_EQ(svg.height, bitmap.height);
        for (bool (*wanted)(uint32_t) : {ink, red, blue}) {
            const std::vector<int> expected = boxOf(bitmap, wanted), got = boxOf(svg, wanted);
            ASSERT_NE(expected[0], -1);
            for (int i = 0; i < 4; ++i)
                EXPECT_LE(std::abs(got[i] - expected[i]), 1)
                    << "edge " << i << " of the "
                    << (wanted == ink   ? "ink"
                        : wanted == red ? "red"
                                        : "blue")
                    << ": " << got[i] << " in the SVG, " << expected[i] << " in the bitmap";
        }
    }
}

// ---- Numbers that stay numbers -------------------------------------------

// Every number of an SVG or JSON text: finite, and within a float's range.
void expectNumbers(const std::string& text) {
    for (const char* word : {"null", "inf", "nan", "NaN"})
        EXPECT_EQ(text.find(word), std::string::npos) << word << " in\n" << text;
    // Each run of characters that begins a number is read as one.
    for (const char* at = text.c_str(); *at != '\0';) {
        const bool starts =
            std::isdigit(static_cast<unsigned char>(at[0])) ||
            ((at[0] == '-' || at[0] == '.') && std::isdigit(static_cast<unsigned char>(at[1])));
        if (!starts) {
            ++at;
            continue;
        }
        char* end = nullptr;
        const float v = std::strtof(at, &end);
        EXPECT_TRUE(std::isfinite(v)) << std::string(at, static_cast<size_t>(end - at));
        at = end > at ? end : at + 1;
    }
}

// A drawing of 10^37 units in a picture of a few pixels: the widest dashed
// pen spans more than a float holds. The SVG clamps it as the bitmap clamps
// pens; a drawing whose very extents lie beyond a float's range is refused.
TEST(HostRealFiles, SvgAndJsonWriteNumbersOnly) {
    TempDir dir;
    DgnFile huge;
    huge.header()
        .add(
            fixture::ellipse2D(1e36, 1e36, -4e36, 0).withSymbology(fixture::symbology(kRed, 31, 1)))
        .add(
            fixture::ellipse2D(1e36, 1e36, 4e36, 0).withSymbology(fixture::symbology(kBlue, 31, 3)))
        .end();
    ASSERT_TRUE(huge.write(dir / "huge.dgn"));
    for (const std::vector<std::string>& size :
         {std::vector<std::string>{"-W", "2", "-H", "2", "--fit", "1"},
          std::vector<std::string>{"-W", "400"}}) {
        std::vector<std::string> args = {dir / "huge.dgn", "-o", dir / "huge.svg"};
        args.insert(args.end(), size.begin(), size.end());
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string svg = hosttest::readFile(dir / "huge.svg");
        EXPECT_NE(svg.find("stroke-dasharray:"), std::string::npos);
        expectNumbers(svg);
    }
    ASSERT_EQ(run({dir / "huge.dgn", "-o", dir / "huge.json"}).status, 0);
    expectNumbers(hosttest::readFile(dir / "huge.json"));

    DgnFile beyond;
    beyond.header()
        .add(fixture::ellipse2D(1.5e38, 1e30, -1.6e38, 0).withSymbology(fixture::symbology(kRed)))
        .add(fixture::ellipse2D(1.5e38, 1e30, 1.6e38, 0).withSymbology(fixture::symbology(kRed)))
        .end();
    ASSERT_TRUE(beyond.write(dir / "beyond.dgn"));
    const Result refused = run({dir / "beyond.dgn", "-o", dir / "beyond.svg"});
    EXPECT_EQ(refused.status, 1);
    // The drawing is the input's, which PNG and JSON convert: the sentence
    // names the input, not the output.
    EXPECT_EQ(refused.err, "dgnrender: " + dir / "beyond.dgn" +
                               ": the drawing spans more than SVG numbers hold\n");
    EXPECT_EQ(TempDir::names(dir.path()),
              (std::vector<std::string>{"beyond.dgn", "huge.dgn", "huge.json", "huge.svg"}));
    EXPECT_EQ(run({dir / "beyond.dgn", "-o", dir / "beyond.png", "-W", "50"}).status, 0);
    ASSERT_EQ(run({dir / "beyond.dgn", "-o", dir / "beyond.json"}).status, 0);
    expectNumbers(hosttest::readFile(dir / "beyond.json"));
}

// ---- The sanitizer build against the normal one -----------------------------

// The sanitizer build writes the normal build's bytes: the SVG and JSON of
// near and far drawings, and of tiny ones. Floats computed differently in
// the two builds show here first. Runs in the sanitizer build, against the
// normal build in DGN_NORMAL_BUILD or build/ of the source tree (which
// scripts/test.sh builds first), when ninja finds nothing to rebuild in it.
TEST(HostRealFiles, SanitizerBuildWritesTheNormalBuildsBytes) {
#ifndef DGN_SANITIZED
    GTEST_SKIP() << "compares the sanitizer build with the normal one: runs in the sanitizer build";
#else
    const char* given = std::getenv("DGN_NORMAL_BUILD");
    const std::string normal =
        given != nullptr && *given != '\0' ? given : std::string(DGN_SOURCE_DIR) + "/build";
    const std::string normalHost = normal + "/bin/dgnrender";
    if (!std::filesystem::exists(normalHost) || !std::filesystem::exists(normal + "/build.ninja"))
        GTEST_SKIP() << "no normal build (built with Ninja) at " << normal;
    if (hosttest::runShell("ninja -C " + hosttest::quote(normal) +
                           " -n dgnrender dgnfilter 2>&1 | grep -Eq 'Building|Linking'") == 0)
        GTEST_SKIP() << normal << " is not up to date (scripts/build.sh build)";

    TempDir dir;
    constexpr int32_t kFar = 1500000000;
    constexpr int32_t kFarX = (1 << 30) + 77, kFarY = -(1 << 30) - 99;
    DgnFile tiny;
    tiny.header()
        .add(fixture::ellipse2D(0.001, 0.0005, 3.25, 0).withSymbology(fixture::symbology(kRed)))
        .add(fixture::arc2D(0, 270, 0.0004, 0.0004, 3.251, 0.0002)
                 .withSymbology(fixture::symbology(kBlue, 1)))
        .end();
    const std::pair<const char*, DgnFile> drawings[] = {
        {"grid", grid(0, 0)},
        {"far-grid", grid(kFar, kFar)},
        {"curves", curves(0, 0, false)},
        {"far-curves", curves(kFarX, kFarY, false)},
        {"far-curve-first", curves(kFarX, -kFarY, true)},
        {"every-2d", everyElement(false)},
        {"every-3d", everyElement(true)},
        {"tiny", tiny},
    };
    const std::vector<std::string> outputs[] = {
        {"-o", "out.svg"},
        {"-o", "out.svg", "-W", "333", "-H", "101", "--fit", "1"},
        {"-o", "out.json"},
    };
    for (const auto& [name, drawing] : drawings) {
        ASSERT_TRUE(drawing.write(dir / "in.dgn"));
        for (const std::vector<std::string>& output : outputs) {
            SCOPED_TRACE(std::string(name) + " " + output[1] + " " +
                         (output.size() > 2 ? output[3] : ""));
            std::string written[2];
            for (int k = 0; k < 2; ++k) {
                std::string command =
                    "cd " + hosttest::quote(dir.path()) + " && exec " +
                    hosttest::quote(k == 0 ? testsupport::dgnrenderPath() : normalHost) + " in.dgn";
                for (const std::string& a : output) command += " " + hosttest::quote(a);
                ASSERT_EQ(hosttest::runShell(command + " -q </dev/null"), 0);
                written[k] = hosttest::readFile(dir / output[1]);
                std::filesystem::remove(dir / output[1]);
            }
            EXPECT_FALSE(written[0].empty());
            EXPECT_TRUE(written[0] == written[1]) << "this build:\n"
                                                  << written[0] << "\nthe normal build:\n"
                                                  << written[1];
        }
    }
#endif
}

}  // namespace
