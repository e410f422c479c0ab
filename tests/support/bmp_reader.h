// Reading back the 24-bit BMP pictures the host programs write (bottom-up or
// top-down) as 0xRRGGBB pixels, top row first.
#ifndef DGN_TESTS_SUPPORT_BMP_READER_H
#define DGN_TESTS_SUPPORT_BMP_READER_H

#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dgnfilter/records.h"
#include "tests/support/file_bytes.h"

namespace bmpreader {

// Pixels as 0xRRGGBB, top row first; empty when the file was not a picture.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool valid() const { return width > 0 && height > 0; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A 24-bit BMP whose size is exactly what its header says: the file size
// field and the rows (each padded to four bytes) after the pixel offset.
// Anything else gives an empty picture.
inline Picture readBmp(const std::string& path) {
    Picture pic;
    const std::string b = testsupport::readFile(path);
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
    const size_t stride = static_cast<size_t>(bitmapRowBytes64(static_cast<uint32_t>(width)));
    const size_t offset = u32(10);
    if (width <= 0 || rows == 0 || offset + stride * rows != b.size()) return pic;
    pic.width = width;
    pic.height = rows;
    pic.pixels.resize(static_cast<size_t>(width) * rows);
    for (int y = 0; y < rows; ++y) {
        const size_t row = offset + stride * (height < 0 ? y : rows - 1 - y);
        for (int x = 0; x < width; ++x) {  // stored blue, green, red
            const auto* p = reinterpret_cast<const uint8_t*>(b.data() + row + 3 * x);
            pic.pixels[static_cast<size_t>(y) * width + x] =
                (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        }
    }
    return pic;
}

}  // namespace bmpreader

#endif
