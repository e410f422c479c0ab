// World files beside dgnrender's pictures: GDAL, reading a picture with its
// world file, places the drawing's vertices on the pixels the picture inks,
// near the file's origin and far from it; and the world file is an output
// like the picture: whole or absent, left alone by -n, refused where it has
// no place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dgnrender_shell.h"
#include "tests/support/process.h"

namespace {

using fixture::DgnFile;
using fixture::Point;
using hosttest::boxOf;
using hosttest::Picture;
using hosttest::readFile;
using hosttest::Result;
using hosttest::run;
using hosttest::TempDir;
namespace fs = std::filesystem;

constexpr int32_t kWidth = 1000, kHeight = 700;
// The red line's ends, from the drawing's lower-left corner.
constexpr int32_t kStartX = 200, kStartY = 150, kEndX = 700, kEndY = 450;

// A black frame of kWidth x kHeight with its lower-left corner (its first
// point) at (x0, y0), and a red line inside it.
DgnFile framed(int32_t x0, int32_t y0) {
    DgnFile f;
    f.header();
    const Point corners[] = {
        {x0, y0}, {x0 + kWidth, y0}, {x0 + kWidth, y0 + kHeight}, {x0, y0 + kHeight}, {x0, y0}};
    for (int i = 0; i < 4; ++i) f.add(fixture::line2D(corners[i], corners[i + 1]));
    f.add(fixture::line2D({x0 + kStartX, y0 + kStartY}, {x0 + kEndX, y0 + kEndY})
              .withSymbology(fixture::symbology(fixture::kRedIndex)));
    return f.end();
}

// The six numbers of a world file, or none when it is not six lines of them.
std::vector<double> worldNumbers(const std::string& text) {
    std::vector<double> v;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        v.push_back(std::strtod(line.c_str(), &end));
        if (line.empty() || *end != '\0') return {};
    }
    return v.size() == 6 ? v : std::vector<double>{};
}

bool haveGdal() {
    return testsupport::runShell("/usr/bin/python3 -c 'from osgeo import gdal' 2>/dev/null") == 0;
}

// What GDAL makes of each picture with its world file: the geotransform (the
// outer corner of the top-left pixel and the pixel sizes) and the size, one
// line a picture. GDAL reads the pictures only, with its PNG and BMP drivers.
std::vector<std::vector<double>> gdalGeoTransforms(const std::vector<std::string>& pictures,
                                                   std::string& errors) {
    static const char kScript[] =
        "import sys\n"
        "from osgeo import gdal\n"
        "gdal.UseExceptions()\n"
        "for path in sys.argv[1:]:\n"
        "    d = gdal.OpenEx(path, gdal.OF_RASTER, allowed_drivers=['PNG', 'BMP'])\n"
        "    print(' '.join(repr(v) for v in d.GetGeoTransform()), d.RasterXSize, "
        "d.RasterYSize)\n";
    TempDir capture;
    std::vector<std::string> args = {"/usr/bin/python3", "-c", kScript};
    args.insert(args.end(), pictures.begin(), pictures.end());
    std::vector<std::string> env = {"GDAL_PAM_ENABLED=NO", "PATH=/usr/bin:/bin"};
    const int status = testsupport::waitForProcess(
        testsupport::spawnProcess(args, capture / "out", capture / "err", &env));
    errors = readFile(capture / "err");
    std::vector<std::vector<double>> rows;
    if (status != 0) return rows;
    std::istringstream in(readFile(capture / "out"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<double> row;
        double v = 0;
        while (words >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }
bool reddish(uint32_t rgb) { return channel(rgb, 16) - channel(rgb, 8) > 60; }

struct Sized {
    const char* name;
    std::vector<std::string> args;
};
const Sized kSizes[] = {
    {"fitted", {"-W", "640"}},
    {"exact", {"-W", "500", "-H", "500", "--fit", "exact"}},
    {"stretched", {"-W", "900", "-H", "150", "--fit", "exact"}},
    {"height kept", {"-H", "333"}},
};

struct Placed {
    const char* name;
    int32_t x0, y0;
};
const Placed kPlaces[] = {{"near", 1000, -500}, {"far", 1500000037, 1499998766}};

// Each picture, read by GDAL with its world file: the geotransform is the
// world file's, and the pixels where GDAL places the red line's ends are
// those at its ends in the picture, within one pixel.
TEST(HostWorldFile, GdalPlacesTheDrawingWhereThePictureInksIt) {
    if (!haveGdal()) GTEST_SKIP() << "GDAL's Python bindings (Debian's python3-gdal) are missing";
    TempDir dir;
    struct Made {
        std::string what, picture, world;
        int32_t x0, y0;
    };
    std::vector<Made> made;
    int n = 0;
    for (const Placed& p : kPlaces) {
        const std::string input = dir / (std::string(p.name) + ".dgn");
        ASSERT_TRUE(framed(p.x0, p.y0).write(input));
        for (const Sized& s : kSizes) {
            for (const char* kind : {"png", "bmp", "wld"}) {
                const std::string stem = dir / ("picture" + std::to_string(n++));
                const bool bmp = std::string(kind) == "bmp";
                Made m{std::string(p.name) + " " + s.name + " " + kind,
                       stem + (bmp ? ".bmp" : ".png"),
                       stem + (bmp                          ? ".bpw"
                               : std::string(kind) == "wld" ? ".wld"
                                                            : ".pgw"),
                       p.x0, p.y0};
                std::vector<std::string> args = {input, "-o", m.picture};
                args.push_back(std::string(kind) == "wld" ? "--world-file=wld" : "--world-file");
                args.insert(args.end(), s.args.begin(), s.args.end());
                const Result r = run(args);
                ASSERT_EQ(r.status, 0) << m.what << ": " << r.err;
                made.push_back(m);

                // --summary tells the same place, in text and in JSON.
                std::vector<std::string> summary = {"--summary", "--world-file", input};
                summary.insert(summary.end(), s.args.begin(), s.args.end());
                const std::vector<double> w = worldNumbers(readFile(m.world));
                ASSERT_EQ(w.size(), 6u) << m.what << ": " << readFile(m.world);
                const std::string text = run(summary).out;
                std::ostringstream expected;
                expected.precision(17);
                for (const char* key :
                     {"pixel-size-x: ", "pixel-size-y: ", "top-left-x: ", "top-left-y: "}) {
                    const size_t at = text.find(key);
                    ASSERT_NE(at, std::string::npos) << text;
                    const double v = std::strtod(text.c_str() + at + std::strlen(key), nullptr);
                    const double want = key[0] == 'p' ? (key[11] == 'x' ? w[0] : w[3])
                                                      : (key[9] == 'x' ? w[4] : w[5]);
                    EXPECT_EQ(v, want) << m.what << ": " << key;
                }
                summary.insert(summary.end(), {"--format", "json"});
                const std::string json = run(summary).out;
                EXPECT_NE(json.find(", \"picture\": {\"width\": "), std::string::npos) << json;
            }
        }
    }

    std::vector<std::string> pictures;
    for (const Made& m : made) pictures.push_back(m.picture);
    std::string errors;
    const std::vector<std::vector<double>> gt = gdalGeoTransforms(pictures, errors);
    ASSERT_EQ(gt.size(), made.size()) << errors;
    for (size_t i = 0; i < made.size(); ++i) {
        const Made& m = made[i];
        SCOPED_TRACE(m.what);
        const std::vector<double> w = worldNumbers(readFile(m.world));
        const std::vector<double>& g = gt[i];
        ASSERT_EQ(g.size(), 8u);
        // GDAL's geotransform is the world file's, moved from the top-left
        // pixel's centre to its outer corner.
        EXPECT_EQ(g[1], w[0]);
        EXPECT_EQ(g[2], 0.0);
        EXPECT_EQ(g[4], 0.0);
        EXPECT_EQ(g[5], w[3]);
        EXPECT_EQ(g[0], w[4] - 0.5 * w[0]);
        EXPECT_EQ(g[3], w[5] - 0.5 * w[3]);

        const Picture pic = m.picture.substr(m.picture.size() - 4) == ".bmp"
                                ? hosttest::readBmp(m.picture)
                                : hosttest::readPng(m.picture);
        ASSERT_TRUE(pic.valid());
        EXPECT_EQ(pic.width, static_cast<int>(g[6]));
        EXPECT_EQ(pic.height, static_cast<int>(g[7]));
        // The pixel in which GDAL places the file's point (x, y).
        auto column = [&](double x) { return static_cast<int>(std::floor((x - g[0]) / g[1])); };
        auto row = [&](double y) { return static_cast<int>(std::floor((y - g[3]) / g[5])); };
        const std::vector<int> box = boxOf(pic, reddish);
        ASSERT_GE(box[0], 0) << "no red line";
        // The line runs up and to the right: its start is the box's lower
        // left corner, its end the upper right one.
        EXPECT_LE(std::abs(box[0] - column(static_cast<double>(m.x0) + kStartX)), 1);
        EXPECT_LE(std::abs(box[3] - row(static_cast<double>(m.y0) + kStartY)), 1);
        EXPECT_LE(std::abs(box[2] - column(static_cast<double>(m.x0) + kEndX)), 1);
        EXPECT_LE(std::abs(box[1] - row(static_cast<double>(m.y0) + kEndY)), 1);
    }
}

void putText(const std::string& path, const std::string& text) {
    ASSERT_TRUE(hosttest::writeFile(path, std::vector<uint8_t>(text.begin(), text.end())));
}

fs::perms permsOf(const std::string& path) { return fs::status(path).permissions(); }

// The world file is named after the picture, written and replaced as the
// picture is, left alone by -n, and neither is written when either cannot
// be.
TEST(HostWorldFile, IsAnOutputLikeThePicture) {
    TempDir dir;
    const std::string input = dir / "plan.dgn";
    ASSERT_TRUE(framed(0, 0).write(input));

    // Names: the picture's without its extension, by format or .wld; a
    // directory of outputs gets one beside each picture.
    ASSERT_EQ(run({input, "-o", dir / "a.PNG", "--world-file"}).status, 0);
    EXPECT_EQ(worldNumbers(readFile(dir / "a.pgw")).size(), 6u);
    ASSERT_EQ(run({input, "-o", dir / "b.bmp", "--world-file"}).status, 0);
    EXPECT_EQ(readFile(dir / "b.bpw"), readFile(dir / "a.pgw"));
    ASSERT_EQ(run({input, "-o", dir / "c.png", "--world-file=WLD"}).status, 0);
    EXPECT_EQ(readFile(dir / "c.wld"), readFile(dir / "a.pgw"));
    EXPECT_FALSE(fs::exists(dir / "c.pgw"));
    ASSERT_TRUE(framed(5, 5).write(dir / "other.dgn"));
    fs::create_directory(dir / "out");
    // The value of --world-file goes after "=": a word after it is an input.
    ASSERT_EQ(run({"--world-file", input, dir / "other.dgn", "-o", dir / "out"}).status, 0);
    EXPECT_EQ(readFile(dir / "out/plan.pgw"), readFile(dir / "a.pgw"));
    EXPECT_NE(readFile(dir / "out/other.pgw"), readFile(dir / "a.pgw"));

    // A world file that is there is replaced keeping its permissions, as the
    // picture is; with -n it is left alone, and said to be.
    putText(dir / "d.pgw", "old\n");
    fs::permissions(dir / "d.pgw", fs::perms(0604));
    ASSERT_EQ(run({input, "-o", dir / "d.png", "--world-file"}).status, 0);
    EXPECT_EQ(readFile(dir / "d.pgw"), readFile(dir / "a.pgw"));
    EXPECT_EQ(permsOf(dir / "d.pgw"), fs::perms(0604));
    putText(dir / "e.pgw", "old\n");
    Result r = run({input, "-o", dir / "e.png", "--world-file", "-n"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "e.png"));
    EXPECT_EQ(readFile(dir / "e.pgw"), "old\n");
    EXPECT_EQ(r.err, "dgnrender: " + (dir / "e.pgw") + ": already exists, left alone\n");
    // A picture left alone keeps its world file: none is made for it.
    r = run({input, "-o", dir / "d.png", "--world-file", "-n", "-W", "99"});
    EXPECT_EQ(r.status, 0);
    putText(dir / "f.png", "old picture");
    r = run({input, "-o", dir / "f.png", "--world-file", "-n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(dir / "f.pgw"));

    // One that cannot be written: neither it nor the picture.
    fs::create_directory(dir / "g.pgw");
    r = run({input, "-o", dir / "g.png", "--world-file"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find((dir / "g.pgw") + ": cannot be written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "g.png"));

    // A drawing without objects has no place: nothing is written.
    ASSERT_TRUE(DgnFile().header().end().write(dir / "empty.dgn"));
    r = run({dir / "empty.dgn", "-o", dir / "h.png", "--world-file"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dgnrender: " + (dir / "empty.dgn") +
                         ": the drawing has no objects: its picture has no place for " +
                         (dir / "h.pgw") + "\n");
    EXPECT_FALSE(fs::exists(dir / "h.png"));
    EXPECT_FALSE(fs::exists(dir / "h.pgw"));
    r = run({"--summary", "--world-file", dir / "empty.dgn"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("picture-width: 400\npicture-height: 400\npixel-size-x: none\n"),
              std::string::npos)
        << r.out;
    // No temporary is left behind: the directory holds what was made.
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.PNG", "a.pgw", "b.bmp", "b.bpw", "c.png", "c.wld",
                                               "d.pgw", "d.png", "e.pgw", "e.png", "empty.dgn",
                                               "f.png", "g.pgw", "other.dgn", "out", "plan.dgn"}));
}

// Where a world file has no place, the command line is refused.
TEST(HostWorldFile, IsRefusedWhereItHasNoPlace) {
    TempDir dir;
    const std::string input = dir / "plan.dgn";
    ASSERT_TRUE(framed(0, 0).write(input));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"-o", "-"},
         "--world-file is written beside a picture file, not with -o - (standard "
         "output)"},
        {{"-o", dir / "p.svg"},
         "--world-file goes with PNG and BMP pictures, not SVG or JSON "
         "drawings"},
        {{"--format", "json", "-o", dir.path()},
         "--world-file goes with PNG and BMP pictures, not SVG or JSON drawings"},
        {{"--info"}, "--info prints its answer: it takes no --world-file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {input, "--world-file"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, std::string("dgnrender: ") + c.message + "\n");
    }
    Result r = run({input, "--world-file=tfw"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("dgnrender: --world-file=tfw: not a world file's extension", 0), 0u)
        << r.err;
    r = run({input, "--world-file", "--world-file=wld"});
    EXPECT_EQ(r.err, "dgnrender: --world-file: given more than once\n");
    EXPECT_FALSE(fs::exists(dir / "p.svg"));
}

}  // namespace
