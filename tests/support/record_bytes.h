// Records as their bytes, to compare them whole: a descriptor or an object
// handed over or read back, a host record after a call.
#ifndef DGN_TESTS_SUPPORT_RECORD_BYTES_H
#define DGN_TESTS_SUPPORT_RECORD_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// The first `size` bytes of `record`, all of them by default.
template <typename T>
Bytes bytesOf(const T& record, size_t size = sizeof(T)) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + size);
}

// Every record of `records`, one after the other.
template <typename T>
Bytes bytesOfAll(const std::vector<T>& records) {
    Bytes out;
    for (const T& r : records) {
        const Bytes b = bytesOf(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

}  // namespace testsupport

#endif
