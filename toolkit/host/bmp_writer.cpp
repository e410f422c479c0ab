// BMP: a top-down bitmap (negative height), so rows go out in the order they
// arrive; 24-bit blue, green, red rows padded to 4 bytes, as the filter's.
#include <errno.h>

#include <cstring>

#include "dgnfilter/records.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/raster_writers.h"

namespace host {

namespace {

void put16(uint8_t*& p, uint32_t v) {
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t*& p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p, v >> 16);
}

class BmpWriter : public RasterWriter {
  public:
    bool begin(std::FILE* out, int32_t width, int32_t height) override {
        out_ = out;
        width_ = width;
        const uint64_t stride = bitmapRowBytes64(static_cast<uint32_t>(width));
        padding_ = static_cast<size_t>(stride - static_cast<uint64_t>(width) * 3);
        const uint64_t image = stride * static_cast<uint64_t>(height);
        if (width <= 0 || height <= 0 || image + kHeaderSize > 0xFFFFFFFFu) {
            failure_ = "the picture is too large for a BMP file";
            return false;
        }
        uint8_t header[kHeaderSize];
        uint8_t* p = header;
        *p++ = 'B';
        *p++ = 'M';
        put32(p, static_cast<uint32_t>(image + kHeaderSize));  // file size
        put32(p, 0);                                           // reserved
        put32(p, kHeaderSize);                                 // offset of the pixels
        put32(p, 40);                                          // BITMAPINFOHEADER
        put32(p, static_cast<uint32_t>(width));
        put32(p, static_cast<uint32_t>(-height));  // negative: top row first
        put16(p, 1);                               // planes
        put16(p, BITMAP_BITS_PER_PIXEL);           // bits per pixel
        put32(p, 0);                               // no compression
        put32(p, static_cast<uint32_t>(image));
        put32(p, 2835);  // 72 dots per inch
        put32(p, 2835);
        put32(p, 0);  // colours used
        put32(p, 0);  // important colours
        return write(header, kHeaderSize);
    }

    bool row(const uint8_t* bgr) override {
        static const uint8_t zeros[3] = {0, 0, 0};
        return write(bgr, static_cast<size_t>(width_) * 3) && write(zeros, padding_);
    }

    bool finish() override { return failure_.empty(); }

  private:
    static constexpr uint32_t kHeaderSize = 54;

    bool write(const void* data, size_t size) {
        if (!failure_.empty()) return false;
        errno = 0;
        if (size > 0 && std::fwrite(data, 1, size, out_) != size) {
            failure_ = errno != 0 ? reasonOf(errno) : "write error";
            return false;
        }
        return true;
    }

    std::FILE* out_ = nullptr;
    int32_t width_ = 0;
    size_t padding_ = 0;
};

}  // namespace

std::unique_ptr<RasterWriter> makeBmpWriter() { return std::make_unique<BmpWriter>(); }

}  // namespace host
