// Shared by the fuzz targets: the input as a file the raster kernel can open,
// the kernels' resource counters, the framing model that says which status an
// input earns, and a check that aborts (a finding for libFuzzer) with a
// sentence saying what broke.
#ifndef DGN_FUZZ_FUZZ_SUPPORT_H
#define DGN_FUZZ_FUZZ_SUPPORT_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/raster/raster_toolkit.h"
#include "toolkit/vector/vector_toolkit.h"

namespace fuzzsupport {

[[noreturn]] inline void fail(const char* what, long long got, long long want) {
    fprintf(stderr, "invariant broken: %s (got %lld, want %lld)\n", what, got, want);
    abort();
}

inline void check(bool ok, const char* what, long long got = 0, long long want = 0) {
    if (!ok) fail(what, got, want);
}

// The input as a regular file in memory, opened by name through /proc.
class InputFile {
  public:
    InputFile() {
        fd_ = memfd_create("dgnfuzz", MFD_CLOEXEC);
        if (fd_ < 0) {
            perror("memfd_create");
            abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    void write(const uint8_t* data, size_t size) {
        if (ftruncate(fd_, 0) != 0) abort();
        size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) abort();
            done += static_cast<size_t>(n);
        }
    }
    const char* path() const { return path_.c_str(); }

  private:
    int fd_ = -1;
    std::string path_;
};

// What the kernels hold: the same before and after every call of the filter.
struct Counters {
    int64_t blocks;
    int32_t files;
    int32_t contexts;
    int64_t drawings;

    static Counters now() {
        return Counters{rkOutstandingBlocks(), rkOpenFileCount(), rkLiveDeviceContexts(),
                        vkLiveDrawings()};
    }
    void expectSame(const Counters& after, const char* when) const {
        if (after.blocks != blocks)
            fprintf(stderr, "%s: ", when), fail("blocks", after.blocks, blocks);
        if (after.files != files)
            fprintf(stderr, "%s: ", when), fail("open files", after.files, files);
        if (after.contexts != contexts)
            fprintf(stderr, "%s: ", when), fail("device contexts", after.contexts, contexts);
        if (after.drawings != drawings)
            fprintf(stderr, "%s: ", when), fail("drawings", after.drawings, drawings);
    }
};

// Whether an input begins with a design file's signature word.
inline bool hasSignature(const uint8_t* b, size_t size) {
    if (size < 2) return false;
    const uint32_t first = static_cast<uint32_t>(b[0] | (b[1] << 8));
    return first == DGN_SIGNATURE_2D || first == DGN_SIGNATURE_3D;
}

// The status an input earns when every converter accepts or skips its
// element: only the element framing decides.
inline int32_t framingStatus(const uint8_t* b, size_t size, bool checkSignature) {
    auto word = [&](size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); };
    if (checkSignature) {
        if (size < 2) return FLT_READ_FAILED;
        if (!hasSignature(b, size)) return FLT_BAD_FORMAT;
    }
    size_t at = 0;
    for (;;) {
        if (at + 2 > size) return FLT_READ_FAILED;
        if (((word(at) >> 8) & 0x7F) == 127) return FLT_OK;
        if (at + 4 > size) return FLT_READ_FAILED;
        const uint32_t wordsToFollow = word(at + 2);
        const size_t length = 2 * size_t{wordsToFollow} + 4;
        if (at + length > size) return FLT_READ_FAILED;
        at += length;
        if (wordsToFollow == 0) return FLT_OK;
    }
}

inline uint32_t imageBytes(int32_t width, int32_t height) {
    return bitmapRowBytes(static_cast<uint32_t>(width)) * static_cast<uint32_t>(height);
}

// Request parameters taken from the input's length, so that one input always
// makes the same requests.
struct Request {
    int32_t width, height, fitMode;
};

inline Request requestFor(size_t size) {
    static const int32_t kWidths[] = {48, 0, 1, 31, -7};
    static const int32_t kHeights[] = {36, 1, 0, 17};
    return Request{kWidths[size % 5], kHeights[size % 4], static_cast<int32_t>(size % 6)};
}

}  // namespace fuzzsupport

#endif
