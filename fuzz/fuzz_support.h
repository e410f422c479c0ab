// Shared by the fuzz targets: the input as a file the raster kernel can open,
// and checks that abort (a finding for libFuzzer) with a sentence saying what
// broke, among them one of the kernels' resource counters.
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
#include "tests/support/framing_model.h"
#include "tests/support/kernel_counters.h"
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

// What the kernels hold is the same before and after every call of the filter.
inline void expectSame(const testsupport::KernelCounters& before,
                       const testsupport::KernelCounters& after, const char* when) {
    if (after.blocks != before.blocks)
        fprintf(stderr, "%s: ", when), fail("blocks", after.blocks, before.blocks);
    if (after.files != before.files)
        fprintf(stderr, "%s: ", when), fail("open files", after.files, before.files);
    if (after.contexts != before.contexts)
        fprintf(stderr, "%s: ", when), fail("device contexts", after.contexts, before.contexts);
    if (after.drawings != before.drawings)
        fprintf(stderr, "%s: ", when), fail("drawings", after.drawings, before.drawings);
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
