// The desktop files, installed as a package installs them: the MIME type
// names design files by their first word whatever their names, and a file
// manager that runs the thumbnailer as its entry says gets a small picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dgnrender_shell.h"
#include "tests/support/process.h"

namespace {

using fixture::DgnFile;
using hosttest::readFile;
using hosttest::TempDir;
namespace fs = std::filesystem;

// This build installed into `prefix`: true when it went well.
bool install(const fs::path& prefix) {
    const fs::path build = fs::path(DGN_BIN_DIR).parent_path();
    return testsupport::runShell("cmake --install " + testsupport::quote(build.string()) +
                                 " --prefix " + testsupport::quote(prefix.string()) +
                                 " >/dev/null 2>&1") == 0;
}

// Runs `args` in `env`: its exit status, and its standard output in `out`.
int runIn(const std::vector<std::string>& args, std::vector<std::string> env, std::string& out) {
    TempDir capture;
    const int status = testsupport::waitForProcess(
        testsupport::spawnProcess(args, capture / "out", capture / "err", &env));
    out = readFile(capture / "out");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return status;
}

DgnFile drawing3D() {
    DgnFile f;
    f.header3D()
        .add(fixture::line3D({0, 0, 5}, {1000, 600, -5}))
        .add(fixture::lineString({{0, 600, 1}, {500, 0, 2}, {1000, 600, 3}}, true)
                 .withSymbology(fixture::symbology(fixture::kRedIndex, 2)));
    return f.end();
}

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(install(dir / "prefix")) << "cmake --install failed";
        share = dir / "prefix/share";
    }
    TempDir dir;
    fs::path share;
};

// xdg-mime asks the desktop's own tool: GIO's on GNOME, File::MimeInfo's
// mimetype elsewhere. Both read the database that update-mime-database makes
// in the prefix, and both find a design file by its first word, not its name.
TEST_F(Desktop, TheMimeTypeNamesDesignFilesByTheirFirstWord) {
    if (!testsupport::onPath("update-mime-database") || !testsupport::onPath("xdg-mime"))
        GTEST_SKIP() << "shared-mime-info or xdg-utils is missing";
    ASSERT_TRUE(fs::exists(share / "mime/packages/dgnfilter-mime.xml"));
    ASSERT_EQ(testsupport::runShell("update-mime-database " + testsupport::quote(share / "mime") +
                                    " >/dev/null 2>&1"),
              0);

    const fs::path files = dir / "files";
    fs::create_directory(files);
    ASSERT_TRUE(fixture::smallDrawing().write(files / "plan.dgn"));
    ASSERT_TRUE(fixture::smallDrawing().write(files / "plan-2d.bin"));
    ASSERT_TRUE(drawing3D().write(files / "model.dgn"));
    ASSERT_TRUE(drawing3D().write(files / "model-3d"));
    // A DGN V8 file is an OLE compound document; its name says .dgn all the same.
    put(files / "v8.dgn",
        std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
    put(files / "notes.dgn", "not a design file\n");
    const struct {
        const char* name;
        bool design;
    } cases[] = {{"plan.dgn", true}, {"plan-2d.bin", true}, {"model.dgn", true},
                 {"model-3d", true}, {"v8.dgn", false},     {"notes.dgn", false}};

    struct Desk {
        const char* name;
        const char* tool;  // what xdg-mime runs for it
    };
    int asked = 0;
    for (const Desk& desk : {Desk{"GNOME", "gio"}, Desk{"", "mimetype"}}) {
        if (!testsupport::onPath(desk.tool)) continue;
        ++asked;
        SCOPED_TRACE(desk.tool);
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir / "home",
                                              "XDG_DATA_HOME=" + dir / "home/data",
                                              "XDG_DATA_DIRS=" + share.string() + ":/usr/share",
                                              std::string("XDG_CURRENT_DESKTOP=") + desk.name};
        for (const auto& c : cases) {
            std::string type;
            ASSERT_EQ(runIn({"xdg-mime", "query", "filetype", files / c.name}, env, type), 0)
                << c.name;
            if (c.design)
                EXPECT_EQ(type, "image/vnd.dgn") << c.name;
            else
                EXPECT_NE(type, "image/vnd.dgn") << c.name;
        }
    }
    if (asked == 0) GTEST_SKIP() << "neither gio nor mimetype is there for xdg-mime to ask";
}

// What the entry's Exec says, in words, with %i, %o and %s put in as a file
// manager puts them (%% is a per cent sign).
std::vector<std::string> thumbnailCommand(const std::string& exec, const std::string& input,
                                          const std::string& output, int size) {
    std::vector<std::string> words;
    std::istringstream in(exec);
    std::string word;
    while (in >> word) {
        std::string filled;
        for (size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 == word.size()) {
                filled += word[i];
                continue;
            }
            const char code = word[++i];
            filled += code == 'i'   ? input
                      : code == 'o' ? output
                      : code == 's' ? std::to_string(size)
                      : code == 'u' ? "file://" + input
                                    : std::string(1, code);
        }
        words.push_back(filled);
    }
    return words;
}

// The entry's keys, read from its [Thumbnailer Entry] group.
std::string entryValue(const std::string& entry, const std::string& key) {
    std::istringstream in(entry);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') inGroup = line == "[Thumbnailer Entry]";
        if (inGroup && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "";
}

bool notWhite(uint32_t rgb) { return rgb != 0xFFFFFF; }

TEST_F(Desktop, TheThumbnailerDrawsSmallPictures) {
    const std::string entry = readFile(share / "thumbnailers/dgnfilter.thumbnailer");
    ASSERT_FALSE(entry.empty()) << "no share/thumbnailers/dgnfilter.thumbnailer";
    const std::string tryExec = entryValue(entry, "TryExec");
    const std::string exec = entryValue(entry, "Exec");
    EXPECT_EQ(entryValue(entry, "MimeType"), "image/vnd.dgn;");
    const fs::path bin = dir / "prefix/bin";
    ASSERT_TRUE(fs::exists(bin / tryExec)) << "TryExec=" << tryExec;
    std::vector<std::string> env = {"PATH=" + bin.string() + ":/usr/bin:/bin",
                                    "HOME=" + dir.path().string()};

    // The program found as the file manager's PATH finds it: in the prefix.
    auto command = [&](const std::string& input, const std::string& output, int size) {
        std::vector<std::string> words = thumbnailCommand(exec, input, output, size);
        if (!words.empty() && words[0].find('/') == std::string::npos && fs::exists(bin / words[0]))
            words[0] = (bin / words[0]).string();
        return words;
    };

    ASSERT_TRUE(fixture::smallDrawing().write(dir / "plan.dgn"));
    ASSERT_TRUE(drawing3D().write(dir / "model.dgn"));
    for (const char* input : {"plan.dgn", "model.dgn"}) {
        for (int size : {128, 256}) {
            // A file manager's output is a temporary .png; another name
            // takes the PNG that --format asks for.
            for (const char* output : {"thumb.png", "thumb.tmp"}) {
                SCOPED_TRACE(std::string(input) + " " + std::to_string(size) + " " + output);
                fs::remove(dir / output);
                std::string ignored;
                ASSERT_EQ(runIn(command(dir / input, dir / output, size), env, ignored), 0);
                const hosttest::Picture pic = hosttest::readPng(dir / output);
                ASSERT_TRUE(pic.valid()) << "no PNG";
                EXPECT_LE(pic.width, size);
                EXPECT_LE(pic.height, size);
                EXPECT_EQ(std::max(pic.width, pic.height), size);
                EXPECT_GT(std::count_if(pic.pixels.begin(), pic.pixels.end(), notWhite), 20);
            }
        }
    }

    // A damaged file: a failure, and no thumbnail.
    const DgnFile whole = fixture::smallDrawing();
    const std::vector<uint8_t> cut = whole.truncated(whole.bytes().size() / 2);
    ASSERT_TRUE(hosttest::writeFile(dir / "damaged.dgn", cut));
    fs::remove(dir / "thumb.png");
    std::string ignored;
    EXPECT_NE(runIn(command(dir / "damaged.dgn", dir / "thumb.png", 128), env, ignored), 0);
    EXPECT_FALSE(fs::exists(dir / "thumb.png"));
}

}  // namespace
