// walk: the bare walk of a DGN file through the raster kernel, the baseline of
// the whole-process benchmark. It reads every element exactly as the filter's
// element reader does (per element: the current position, the typeLevel word,
// the wordsToFollow word, a seek back to the element's start and one read of
// the whole element into a buffer that only grows), adds up the element's
// bytes and does nothing else.
//
//   walk FILE...
#include <cstdio>
#include <cstring>

#include "dgnfilter/rasterkernel.h"

namespace {

struct Walk {
    unsigned long long elements = 0;
    unsigned long long bytes = 0;
    unsigned long long sum = 0;
};

// Returns 0 on success, 1 when the file cannot be opened or ends inside an element.
int walkFile(const char* name, Walk* out) {
    int32_t file = rkOpen(name, RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) {
        std::fprintf(stderr, "%s: cannot be opened\n", name);
        return 1;
    }
    int32_t capacity = 1024;
    uint8_t* buffer = static_cast<uint8_t*>(rkAlloc(static_cast<uint32_t>(capacity)));
    int rc = buffer ? 0 : 1;
    while (rc == 0) {
        int32_t start = rkSeek(file, 0, RK_SEEK_CUR);
        uint8_t word[2];
        if (rkRead(file, word, 2) != 2) {
            rc = 1;
            break;
        }
        if (((word[1] >> 0) & 0x7F) == 127) {  // end-of-design marker
            std::memcpy(buffer, word, 2);
            out->bytes += 2;
            break;
        }
        if (rkRead(file, word, 2) != 2) {
            rc = 1;
            break;
        }
        int32_t length = 2 * (word[0] | (word[1] << 8)) + 4;
        if (capacity < length) {
            rkFree(buffer);
            capacity = length;
            buffer = static_cast<uint8_t*>(rkAlloc(static_cast<uint32_t>(capacity)));
            if (!buffer) {
                rc = 1;
                break;
            }
        }
        rkSeek(file, start, RK_SEEK_SET);
        if (rkRead(file, buffer, length) != length) {
            rc = 1;
            break;
        }
        unsigned sum = 0;
        for (int32_t i = 0; i < length; ++i) sum += buffer[i];
        out->sum += sum;
        out->bytes += static_cast<unsigned long long>(length);
        ++out->elements;
        if (length == 4) break;  // no words to follow: the filter stops here too
    }
    if (rc) std::fprintf(stderr, "%s: ends inside an element\n", name);
    if (buffer) rkFree(buffer);
    rkClose(file);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: walk FILE...\n");
        return 2;
    }
    int rc = 0;
    for (int i = 1; i < argc; ++i) {
        Walk w;
        if (walkFile(argv[i], &w)) {
            rc = 1;
            continue;
        }
        std::printf("%s: %llu elements, %llu bytes, sum %llu\n", argv[i], w.elements, w.bytes,
                    w.sum);
    }
    return rc;
}
