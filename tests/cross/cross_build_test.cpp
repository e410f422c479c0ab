// The Windows host program against this build's. For every example drawing,
// every drawing committed under tests/, and a set made here (every element
// type, every pen style, colour tables, odd geometry, and files that fail),
// build-win32/bin/dgnrender.exe under Wine gives what bin/dgnrender gives:
// the same exit status and the same text (Windows line ends aside) for
// --info and -o .json, and a -o .bmp picture of the same size that agrees at
// every pixel lying well inside a stroke, a fill or the background.
//
// The Windows build's bin/ directory is DGN_WIN32_BIN (scripts/test-win32.sh
// sets it after building both); without it, build-win32/bin of the source
// tree, when it exists and is not older than this build (a stale Windows build
// would only show old differences). Skipped without Wine; the emulator is
// DGN_WINE, by default wine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/bmp_reader.h"
#include "tests/support/dgn_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fixture_set.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using fixture::DgnFile;
using fixture::Point;
using fixture::symbology;

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

using testsupport::quote;
using testsupport::readFile;

std::string withoutCarriageReturns(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

const std::string kLinuxHost = testsupport::dgnrenderPath();
const std::string kWindowsBin =
    envOr("DGN_WIN32_BIN", std::string(DGN_SOURCE_DIR) + "/build-win32/bin");
const std::string kWindowsHost = kWindowsBin + "/dgnrender.exe";

// Why the comparison cannot run, or an empty text.
std::string reasonToSkip() {
    if (!fs::exists(kWindowsHost)) return "no Windows build at " + kWindowsBin;
    const char* given = std::getenv("DGN_WIN32_BIN");
    if (given == nullptr || *given == '\0') {
        std::error_code ec;
        const auto windows = std::min(fs::last_write_time(kWindowsHost, ec),
                                      fs::last_write_time(kWindowsBin + "/dgnfilter.dll", ec));
        const auto ours =
            std::max(fs::last_write_time(kLinuxHost, ec), fs::last_write_time(DGN_MODULE_PATH, ec));
        if (ec || windows < ours)
            return "the Windows build is older than this one (scripts/test-win32.sh builds both "
                   "and compares them)";
    }
    return std::string();
}

bool haveWine() {
    static const bool found = testsupport::onPath(envOr("DGN_WINE", "wine"));
    return found;
}

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs a host in `dir` with `args` (names relative to `dir`, so that both
// programs see the same text); its output goes to files.
Result run(bool windows, const fs::path& dir, const std::vector<std::string>& args) {
    const std::string tag = windows ? "win" : "lin";
    std::string command = "cd " + quote(dir.string()) + " && ";
    if (windows)  // through the runner of the Windows tests (see cmake/wine-run.sh)
        command += "exec /bin/sh " + quote(std::string(DGN_SOURCE_DIR) + "/cmake/wine-run.sh") +
                   " " + quote(kWindowsHost);
    else
        command += "exec " + quote(kLinuxHost);
    for (const std::string& a : args) command += " " + quote(a);
    command += " >" + tag + ".out 2>" + tag + ".err </dev/null";
    Result r;
    r.status = testsupport::runShell(command);
    r.out = withoutCarriageReturns(readFile(dir / (tag + ".out")));
    r.err = withoutCarriageReturns(readFile(dir / (tag + ".err")));
    return r;
}

using bmpreader::Picture;
using bmpreader::readBmp;

// Pixels whose neighbourhood (two pixels each way) is of one colour in `a`
// are probes: they lie well inside a stroke, a fill or the background, where
// anti-aliasing and the renderers' rounding do not reach. A probe agrees when
// `b` has its colour there or one pixel off (where many thin lines run side by
// side, anti-aliasing fills the gaps that whole pixels leave). Returns how many
// probes of `a` disagree, and the number of probes.
std::pair<size_t, size_t> probeMismatches(const Picture& a, const Picture& b) {
    constexpr int kReach = 2;
    size_t probes = 0, wrong = 0;
    for (int y = kReach; y + kReach < a.height; ++y) {
        for (int x = kReach; x + kReach < a.width; ++x) {
            const uint32_t c = a.at(x, y);
            bool uniform = true;
            for (int dy = -kReach; dy <= kReach && uniform; ++dy)
                for (int dx = -kReach; dx <= kReach && uniform; ++dx)
                    uniform = a.at(x + dx, y + dy) == c;
            if (!uniform) continue;
            ++probes;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) found = b.at(x + dx, y + dy) == c;
            if (!found) ++wrong;
        }
    }
    return {wrong, probes};
}

// ---- Drawings made here -------------------------------------------------

fixture::Bytes drawing(const std::function<void(DgnFile&)>& body) {
    DgnFile f;
    f.header();
    body(f);
    f.end();
    return f.bytes();
}

struct Made {
    std::string name;
    std::function<fixture::Bytes()> bytes;  // null: the file does not exist
    bool directory = false;                 // a directory in the file's place
};

std::vector<Made> ownDrawings() {
    return {
        {"lines",
         [] {
             return drawing([](DgnFile& f) {
                 f.add(fixture::line2D({0, 0}, {1000, 600}).withSymbology(symbology(3, 0)));
                 f.add(fixture::line2D({0, 600}, {1000, 0}).withSymbology(symbology(1, 3)));
                 f.add(fixture::line3D({100, 50, 9}, {900, 50, -9}).withSymbology(symbology(2, 9)));
                 f.add(fixture::line2D({0, 300}, {1000, 300}).withProperties(0x8000));  // not drawn
                 f.add(fixture::line2D({500, 300}, {500, 300}).withSymbology(symbology(4, 5)));
             });
         }},
        {"pen-styles",
         [] {
             return drawing([](DgnFile& f) {
                 for (int style = 0; style < 8; ++style)
                     for (int weight : {0, 2, 6})
                         f.add(fixture::lineString({{0, style * 100 + weight * 10},
                                                    {400, style * 100 + weight * 10 + 40},
                                                    {800, style * 100 + weight * 10}})
                                   .withSymbology(symbology(style + 1, weight, style)));
             });
         }},
        {"shapes",
         [] {
             return drawing([](DgnFile& f) {
                 f.add(fixture::shape({{0, 0}, {300, 0}, {300, 300}, {0, 300}, {0, 0}})
                           .withSymbology(symbology(3, 2)));
                 f.add(fixture::shape({{400, 0}, {700, 0}, {700, 300}, {400, 300}, {400, 0}})
                           .withSymbology(symbology(1, 4))
                           .withProperties(0x8000));  // hollow
                 f.add(fixture::shape({{800, 0}, {1100, 0}, {950, 300}, {800, 0}})
                           .withSymbology(symbology(2)));  // four vertices: a triangle
                 f.add(fixture::shape({{0, 400}, {300, 400}, {150, 700}})
                           .withSymbology(symbology(5, 1)));  // three: segments
                 f.add(fixture::shape(
                           {{400, 400}, {550, 400}, {700, 500}, {550, 700}, {400, 700}, {400, 400}})
                           .withSymbology(symbology(6, 1)));  // six: segments
                 f.add(fixture::shape({{800, 400, 5},
                                       {1100, 400, 5},
                                       {1100, 700, 9},
                                       {800, 700, 9},
                                       {800, 400, 5}},
                                      true)
                           .withSymbology(symbology(7)));  // 3D
             });
         }},
        {"curves-and-poles",
         [] {
             return drawing([](DgnFile& f) {
                 f.add(fixture::multiPoint(
                           11, {{0, 0}, {100, 300}, {300, 350}, {500, 0}, {700, 200}, {900, 100}},
                           false)
                           .withSymbology(symbology(3, 1)));
                 f.add(fixture::multiPoint(21, {{0, 500}, {300, 900}, {600, 500}, {900, 900}}, true)
                           .withSymbology(symbology(1, 2, 2)));
             });
         }},
        {"ellipses",
         [] {
             return drawing([](DgnFile& f) {
                 f.add(fixture::ellipse2D(300, 150, 0, 0).withSymbology(symbology(3, 1)));
                 f.add(fixture::ellipse3D(100, 100, 700, 0, 50).withSymbology(symbology(1, 4)));
                 f.add(fixture::ellipse2D(200, 80, 0, 500)
                           .withSymbology(symbology(2, 2))
                           .withProperties(0x8000));  // hollow
                 f.add(
                     fixture::ellipse2D(250, 0, 700, 500).withSymbology(symbology(5, 3)));  // flat
             });
         }},
        {"arcs",
         [] {
             return drawing([](DgnFile& f) {
                 const double arcs[][2] = {{0, 90},  {90, -90}, {350, 20}, {-30, 120},
                                           {0, 360}, {720, 45}, {45, 270}, {180, 0.4}};
                 int i = 0;
                 for (const auto& a : arcs) {
                     const double x = (i % 4) * 300.0, y = (i / 4) * 300.0;
                     f.add(fixture::arc2D(a[0], a[1], 120, 80, x, y)
                               .withSymbology(symbology(i % 7 + 1, i % 3, i % 4 == 3 ? 1 : 0)));
                     ++i;
                 }
                 f.add(fixture::arc3D(10, 200, 100, 100, 600, -300, 70)
                           .withSymbology(symbology(3, 2)));
             });
         }},
        {"colour-table",
         [] {
             return drawing([](DgnFile& f) {
                 f.add(fixture::line2D({0, 0}, {500, 0}).withSymbology(symbology(9, 3)));
                 std::array<fixture::Rgb, 256> colors{};
                 for (int i = 0; i < 256; ++i)
                     colors[i] =
                         fixture::Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                      static_cast<uint8_t>(i * 7)};
                 f.add(fixture::colorTable(colors));
                 f.add(fixture::line2D({0, 100}, {500, 100}).withSymbology(symbology(9, 3)));
                 f.add(fixture::shape({{0, 200}, {500, 200}, {500, 400}, {0, 400}, {0, 200}})
                           .withSymbology(symbology(200, 1)));
             });
         }},
        {"skipped-elements",
         [] {
             return drawing([](DgnFile& f) {
                 f.add(fixture::other(17, 40));  // text
                 f.add(fixture::line2D({0, 0}, {100, 100}).withSymbology(symbology(3)).asDeleted());
                 f.add(fixture::line2D({0, 100}, {100, 0})
                           .withSymbology(symbology(1))
                           .withLinkage(8));
                 f.add(fixture::other(2, 12).asComplex());
                 f.add(fixture::lineString({{0, 0}, {50, 50}}).withExtraWords(3));  // odd length
             });
         }},
        {"far-apart",
         [] {
             return drawing([](DgnFile& f) {
                 f.add(fixture::line2D({-2147483647, -2147483647}, {2147483647, 2147483647})
                           .withSymbology(symbology(3, 2)));
                 f.add(fixture::ellipse2D(1e9, 5e8, 0, 0).withSymbology(symbology(1)));
                 f.add(fixture::line2D({16777217, 5}, {-7, 5}).withSymbology(symbology(2)));
             });
         }},
        {"one-point",
         [] {
             return drawing([](DgnFile& f) {
                 f.add(fixture::line2D({5, 5}, {5, 5}).withSymbology(symbology(3, 4)));
             });
         }},
        {"empty-drawing", [] { return drawing([](DgnFile&) {}); }},
        {"no-end-marker",
         [] {
             DgnFile f;
             f.header();
             f.add(fixture::line2D({0, 0}, {10, 10}));
             return f.bytes();
         }},
        {"truncated",
         [] {
             DgnFile f;
             f.header();
             f.add(fixture::ellipse2D(10, 10, 0, 0));
             f.end();
             return f.truncated(f.bytes().size() - 30);
         }},
        {"not-dgn",
         [] {
             const std::string text = "This is not a design file.\n";
             return fixture::Bytes(text.begin(), text.end());
         }},
        {"v8",
         [] {
             fixture::Bytes b = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
             b.resize(512, 0);
             return b;
         }},
        {"empty-file", [] { return fixture::Bytes(); }},
        {"missing", nullptr},
        {"directory", nullptr, true},
    };
}

// Those made here and the set that the fault-point and damaged-input tests
// run over.
const std::vector<Made>& madeDrawings() {
    static const std::vector<Made> made = [] {
        std::vector<Made> all = ownDrawings();
        std::vector<fixtureset::NamedFile> shared = fixtureset::files();
        shared.push_back({"longest-element", fixtureset::longestElement()});
        for (const fixtureset::NamedFile& f : shared) {
            const fixture::Bytes bytes = f.bytes;
            all.push_back(Made{"set-" + f.name, [bytes] { return bytes; }});
        }
        return all;
    }();
    return made;
}

// ---- The cases ------------------------------------------------------------

struct Case {
    std::string name;
    fs::path source;  // a drawing on disk, or empty for one made here
    const Made* made = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> allCases() {
    std::vector<Case> cases;
    std::vector<fs::path> files;
    const fs::path root(DGN_SOURCE_DIR);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root / "examples", ec))
        if (e.path().extension() == ".dgn") files.push_back(e.path());
    for (auto it = fs::recursive_directory_iterator(root / "tests", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".dgn") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files)
        cases.push_back(Case{fixtureset::testName(fs::relative(p, root).string()), p, nullptr});
    for (const Made& m : madeDrawings())
        cases.push_back(Case{fixtureset::testName(m.name), fs::path(), &m});
    return cases;
}

class CrossBuild : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (const std::string why = reasonToSkip(); !why.empty()) GTEST_SKIP() << why;
        if (!haveWine()) GTEST_SKIP() << "no Wine";
        ASSERT_FALSE(dir_.path().empty());
        const Case& c = GetParam();
        if (!c.source.empty()) {
            fs::copy_file(c.source, dir_.path() / "in.dgn");
        } else if (c.made->directory) {
            fs::create_directory(dir_.path() / "in.dgn");
        } else if (c.made->bytes) {
            ASSERT_TRUE(testsupport::writeFile(dir_.path() / "in.dgn", c.made->bytes()));
        }
    }

    // Both hosts with the same arguments, one after the other: same status,
    // same text. An output file named in the arguments is kept as lin.EXT
    // and win.EXT.
    void expectSame(const std::vector<std::string>& args, const std::string& output = "") {
        std::string shown;
        for (const std::string& a : args) shown += " " + a;
        SCOPED_TRACE("dgnrender" + shown);
        const std::string ext = fs::path(output).extension().string();
        std::error_code ec;
        const Result onLinux = run(false, dir_.path(), args);
        if (!output.empty()) fs::rename(dir_ / output, dir_ / ("lin" + ext), ec);
        const Result onWindows = run(true, dir_.path(), args);
        if (!output.empty()) fs::rename(dir_ / output, dir_ / ("win" + ext), ec);
        EXPECT_EQ(onWindows.status, onLinux.status) << onWindows.err;
        EXPECT_EQ(onWindows.out, onLinux.out);
        EXPECT_EQ(onWindows.err, onLinux.err);
        status_ = onLinux.status;
    }

    testsupport::TempDir dir_;
    int status_ = -1;
};

TEST_P(CrossBuild, InfoIsTheSame) {
    expectSame({"--info", "in.dgn"});
    expectSame({"--info", "in.dgn", "-W", "640", "-H", "200", "--fit", "0"});
}

TEST_P(CrossBuild, JsonIsTheSame) {
    expectSame({"in.dgn", "-o", "out.json"}, "out.json");
    EXPECT_EQ(fs::exists(dir_ / "win.json"), fs::exists(dir_ / "lin.json"));
    EXPECT_EQ(withoutCarriageReturns(readFile(dir_ / "win.json")), readFile(dir_ / "lin.json"));
}

TEST_P(CrossBuild, PictureAgreesAtProbes) {
    expectSame({"in.dgn", "-o", "out.bmp", "-W", "320"}, "out.bmp");
    if (status_ != 0) return;
    const Picture a = readBmp(dir_ / "lin.bmp"), b = readBmp(dir_ / "win.bmp");
    ASSERT_GT(a.width, 0);
    ASSERT_EQ(b.width, a.width);
    ASSERT_EQ(b.height, a.height);
    EXPECT_EQ(b.at(0, 0), a.at(0, 0)) << "background";
    // Both ways: ink on Windows where Linux has none, and the other way round.
    for (int way = 0; way < 2; ++way) {
        const auto [wrong, probes] = way == 0 ? probeMismatches(a, b) : probeMismatches(b, a);
        EXPECT_LE(wrong, probes / 1000) << (way == 0 ? "Linux" : "Windows") << " probes: " << wrong
                                        << " of " << probes << " differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Drawings, CrossBuild, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
