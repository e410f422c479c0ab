// A model of the element framing, written apart from the reader: which
// status a file earns when no kernel call fails and every converter accepts
// or skips its element, and where its elements start.
#ifndef DGN_TESTS_SUPPORT_FRAMING_MODEL_H
#define DGN_TESTS_SUPPORT_FRAMING_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "dgnfilter/dgnfilter.h"

namespace testsupport {

namespace detail {
inline uint32_t wordAt(const uint8_t* b, size_t at) {
    return static_cast<uint32_t>(b[at] | (b[at + 1] << 8));
}
inline bool endsTheDesign(uint32_t typeLevel) { return ((typeLevel >> 8) & 0x7F) == 127; }
}  // namespace detail

// Whether `size` bytes at `b` begin with a design file's signature word, of
// a 2D or a 3D design.
inline bool hasSignature(const uint8_t* b, size_t size) {
    if (size < 2) return false;
    const uint32_t first = detail::wordAt(b, 0);
    return first == DGN_SIGNATURE_2D || first == DGN_SIGNATURE_3D;
}

// The status of `size` bytes at `b`, with the signature checked (as the query
// does) or not (as the load does).
inline int32_t framingStatus(const uint8_t* b, size_t size, bool checkSignature) {
    using detail::wordAt;
    if (checkSignature) {
        if (size < 2) return FLT_READ_FAILED;
        if (!hasSignature(b, size)) return FLT_BAD_FORMAT;
    }
    size_t at = 0;
    for (;;) {
        if (at + 2 > size) return FLT_READ_FAILED;
        if (detail::endsTheDesign(wordAt(b, at))) return FLT_OK;
        if (at + 4 > size) return FLT_READ_FAILED;
        const uint32_t wordsToFollow = wordAt(b, at + 2);
        const size_t length = 2 * size_t{wordsToFollow} + 4;
        if (at + length > size) return FLT_READ_FAILED;
        at += length;
        if (wordsToFollow == 0) return FLT_OK;
    }
}

inline int32_t framingStatus(const std::vector<uint8_t>& b, bool checkSignature) {
    return framingStatus(b.data(), b.size(), checkSignature);
}

// Offsets of the elements' first bytes as the framing finds them, up to and
// including the one that ends the stream.
inline std::vector<size_t> elementStarts(const std::vector<uint8_t>& b) {
    using detail::wordAt;
    std::vector<size_t> starts;
    size_t at = 0;
    while (at + 2 <= b.size()) {
        starts.push_back(at);
        if (detail::endsTheDesign(wordAt(b.data(), at)) || at + 4 > b.size()) break;
        const uint32_t wordsToFollow = wordAt(b.data(), at + 2);
        if (wordsToFollow == 0) break;
        at += 2 * size_t{wordsToFollow} + 4;
    }
    return starts;
}

}  // namespace testsupport

#endif
