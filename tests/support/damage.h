// The damage done to a design file by the damaged-input tests, the same
// whether they run against the recording kernel or through the module and
// the real kernels: every prefix of the file, and single-byte corruptions of
// every element's framing words and of bytes all over the file.
#ifndef DGN_TESTS_SUPPORT_DAMAGE_H
#define DGN_TESTS_SUPPORT_DAMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/framing_model.h"

namespace damage {

using Bytes = std::vector<uint8_t>;

// One byte of the file set to another value.
struct ByteChange {
    size_t at;
    uint8_t value;
};

// The single-byte corruptions of `file`: the four framing bytes of every
// element (found as the reader finds them) set to values that matter to the
// framing, then bytes anywhere with values from two fixed pseudo-random
// sequences seeded by the file's size. Changes that would leave the byte as
// it is are left out, and none comes twice.
inline std::vector<ByteChange> singleByteChanges(const Bytes& file) {
    std::vector<ByteChange> candidates;
    if (file.empty()) return candidates;
    const uint8_t framingValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x03, 0x10};
    for (size_t start : testsupport::elementStarts(file))
        for (size_t k = 0; k < 4 && start + k < file.size(); ++k)
            for (uint8_t v : framingValues) candidates.push_back({start + k, v});
    const struct {
        uint32_t seed;
        int count;
    } sequences[] = {{static_cast<uint32_t>(file.size()), 400},
                     {static_cast<uint32_t>(file.size()) * 7u, 200}};
    for (const auto& sequence : sequences) {
        std::mt19937 random(sequence.seed);
        for (int i = 0; i < sequence.count; ++i)
            candidates.push_back({random() % file.size(), static_cast<uint8_t>(random())});
    }

    std::vector<ByteChange> changes;
    std::set<std::pair<size_t, uint8_t>> seen;
    for (const ByteChange& c : candidates)
        if (file[c.at] != c.value && seen.insert({c.at, c.value}).second) changes.push_back(c);
    return changes;
}

// `file` with `change` made.
inline Bytes changed(Bytes file, ByteChange change) {
    file[change.at] = change.value;
    return file;
}

// Calls `visit` with every prefix of `file`, from the empty one to the whole
// file, while it returns true.
inline void forEachPrefix(const Bytes& file, const std::function<bool(const Bytes&)>& visit) {
    for (size_t length = 0; length <= file.size(); ++length)
        if (!visit(Bytes(file.begin(), file.begin() + static_cast<long>(length)))) return;
}

}  // namespace damage

#endif
