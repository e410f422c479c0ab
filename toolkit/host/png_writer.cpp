// PNG through libpng, row by row. libpng reports errors by longjmp, so every
// call into it sits behind its own setjmp, in frames that own no C++ object.
//
// libpng makes its row buffers and its compressor only at the first row: what
// it writes before is held back until that row is through, so that a failure
// in its set-up writes nothing at all (on standard output, nothing to take
// back).
#include "toolkit/host/raster_writers.h"

#ifdef DGNRENDER_NO_PNG

namespace host {
std::unique_ptr<RasterWriter> makePngWriter() { return nullptr; }
}  // namespace host

#else

#include <errno.h>
#include <png.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "toolkit/host/output_file.h"

namespace host {

namespace {

class PngWriter : public RasterWriter {
  public:
    PngWriter() {
        png_ = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, this, onError, onWarning, this,
                                         allocate, release);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
    }

    ~PngWriter() override { png_destroy_write_struct(&png_, &info_); }

    bool begin(std::FILE* out, int32_t width, int32_t height) override {
        out_ = out;
        if (png_ == nullptr || info_ == nullptr || !hold()) {
            failure_ = "out of memory";
            return false;
        }
        return guarded([&] {
            png_set_write_fn(png_, this, onWrite, onFlush);
            png_set_user_limits(png_, 0x7FFFFFFF, 0x7FFFFFFF);
            png_set_IHDR(png_, info_, static_cast<png_uint_32>(width),
                         static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png_, info_);
            png_set_bgr(png_);  // the rows arrive blue, green, red
        });
    }

    bool row(const uint8_t* bgr) override {
        return guarded([&] { png_write_row(png_, const_cast<png_bytep>(bgr)); }) && letGo();
    }

    bool finish() override {
        return guarded([&] { png_write_end(png_, nullptr); });
    }

  private:
    // Runs `step` with libpng's error exit set up; false when libpng failed
    // now or earlier.
    template <class Step>
    bool guarded(const Step& step) {
        if (!failure_.empty()) return false;
        if (setjmp(png_jmpbuf(png_))) {
            if (failure_.empty()) failure_ = "libpng failed";
            return false;
        }
        step();
        return true;
    }

    // Room for the signature, the header and the first row's share of the
    // compressed data, which is usually all of it.
    bool hold() {
        try {
            held_.reserve(size_t{64} << 10);
        } catch (const std::bad_alloc&) {
            return false;
        }
        holding_ = true;
        return true;
    }

    // Writes out what was held back: the first row is through.
    bool letGo() {
        if (!holding_) return true;
        holding_ = false;
        const bool ok = put(held_.data(), held_.size());
        std::vector<png_byte>().swap(held_);
        return ok;
    }

    bool put(const png_byte* data, size_t size) {
        errno = 0;
        if (size == 0 || std::fwrite(data, 1, size, out_) == size) return true;
        failure_ = errno != 0 ? reasonOf(errno) : "write error";
        return false;
    }

    static PngWriter* self(png_structp png) { return static_cast<PngWriter*>(png_get_io_ptr(png)); }

    static void onWrite(png_structp png, png_bytep data, png_size_t size) {
        PngWriter* w = self(png);
        bool ok = true;
        if (w->holding_) {
            try {
                w->held_.insert(w->held_.end(), data, data + size);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            if (!ok) w->failure_ = "out of memory";
        } else {
            ok = w->put(data, size);
        }
        if (!ok) png_error(png, "write failed");
    }

    static void onFlush(png_structp) {}

    // libpng's own allocations and zlib's, through libpng: a failed one is
    // remembered, so that the error it leads to is told as every lack of
    // memory is, not in libpng's words for it ("Out of memory",
    // "insufficient memory").
    static png_voidp allocate(png_structp png, png_alloc_size_t size) {
        png_voidp p = std::malloc(size);
        if (p == nullptr) static_cast<PngWriter*>(png_get_mem_ptr(png))->noMemory_ = true;
        return p;
    }

    static void release(png_structp, png_voidp p) { std::free(p); }

    static void onError(png_structp png, png_const_charp message) {
        PngWriter* w = static_cast<PngWriter*>(png_get_error_ptr(png));
        // Nothing may throw through libpng's C frames: a sentence that cannot
        // be made is itself a lack of memory ("out of memory" fits in the
        // string without allocating).
        if (w->failure_.empty()) {
            try {
                w->failure_ = w->noMemory_ ? "out of memory" : std::string("libpng: ") + message;
            } catch (const std::bad_alloc&) {
                w->failure_ = "out of memory";
            }
        }
        png_longjmp(png, 1);
    }

    static void onWarning(png_structp, png_const_charp) {}

    std::FILE* out_ = nullptr;
    bool holding_ = false;
    std::vector<png_byte> held_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    bool noMemory_ = false;
};

}  // namespace

std::unique_ptr<RasterWriter> makePngWriter() { return std::make_unique<PngWriter>(); }

}  // namespace host

#endif
