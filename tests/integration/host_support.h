// Running dgnrender as a subprocess on files in a temporary directory, and
// reading back what it wrote.
#ifndef DGN_TESTS_INTEGRATION_HOST_SUPPORT_H
#define DGN_TESTS_INTEGRATION_HOST_SUPPORT_H

#include <png.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dgn_fixture.h"

namespace hosttest {

namespace fs = std::filesystem;

inline std::string dgnrender() { return std::string(DGN_BIN_DIR) + "/dgnrender"; }

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool writeBytes(const std::string& path, const fixture::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out.good();
}

// A directory of its own for each test, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "dgnhost-XXXXXX").string();
        path_ = mkdtemp(t.data()) ? fs::path(t) : fs::path();
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // Every name in `dir` (hidden ones too), sorted.
    static std::vector<std::string> names(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    fs::path path_;
};

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// Runs dgnrender with `args` through the shell, after `prelude` (shell
// commands such as a file size limit).
inline Result run(const std::vector<std::string>& args, const std::string& prelude = "") {
    TempDir capture;
    std::string command = prelude + (prelude.empty() ? "" : "; ") + "exec " + quote(dgnrender());
    for (const std::string& a : args) command += " " + quote(a);
    command += " >" + quote(capture / "out") + " 2>" + quote(capture / "err") + " </dev/null";
    const int w = std::system(("/bin/sh -c " + quote(command)).c_str());
    Result r;
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    r.out = readFile(capture / "out");
    r.err = readFile(capture / "err");
    return r;
}

// Pixels as red, green, blue, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool valid() const { return width > 0 && height > 0; }
    uint32_t at(int x, int y) const {  // 0xRRGGBB
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
};

inline Picture readPng(const std::string& path) {
    Picture pic;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pic;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return pic;
    }
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    pic.rgb = std::move(pixels);
    return pic;
}

// A 24-bit BMP, bottom-up or top-down.
inline Picture readBmp(const std::string& path) {
    Picture pic;
    const std::string b = readFile(path);
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
        return v;
    };
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || u32(2) != b.size() ||
        (u32(28) & 0xFFFF) != 24)
        return pic;
    const int32_t width = static_cast<int32_t>(u32(18));
    const int32_t height = static_cast<int32_t>(u32(22));
    const int rows = std::abs(height);
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const size_t offset = u32(10);
    if (width <= 0 || offset + stride * rows != b.size()) return pic;
    pic.width = width;
    pic.height = rows;
    pic.rgb.resize(static_cast<size_t>(width) * rows * 3);
    for (int y = 0; y < rows; ++y) {
        const size_t row = offset + stride * (height < 0 ? y : rows - 1 - y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)  // stored blue, green, red
                pic.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint8_t>(b[row + x * 3 + 2 - c]);
    }
    return pic;
}

// Colour indices of the built-in colour table.
constexpr int kBlue = 1;
constexpr int kRed = 3;

// A drawing 1000 wide and 500 high: a red line along the bottom, a blue
// filled square at the top left, and an ellipse and an arc.
inline fixture::DgnFile smallDrawing() {
    using fixture::symbology;
    fixture::DgnFile f;
    f.header();
    f.add(fixture::line2D({0, 0}, {1000, 0}).withSymbology(symbology(kRed, 1)));
    f.add(fixture::shape({{0, 250}, {250, 250}, {250, 500}, {0, 500}, {0, 250}})
              .withSymbology(symbology(kBlue)));
    f.add(fixture::ellipse2D(100, 50, 700, 250).withSymbology(symbology(kRed)));
    f.add(fixture::arc2D(0, 270, 100, 100, 500, 250).withSymbology(symbology(kBlue, 0, 2)));
    f.end();
    return f;
}

}  // namespace hosttest

#endif
