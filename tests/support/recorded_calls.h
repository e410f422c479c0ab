// What the recording kernel was asked, read back for the reader, parse and
// entry-point tests, and their fixture: a kernel reset around each test.
#ifndef DGN_TESTS_SUPPORT_RECORDED_CALLS_H
#define DGN_TESTS_SUPPORT_RECORDED_CALLS_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/dgn_fixture.h"
#include "tests/support/record_bytes.h"
#include "tests/support/test_kernel.h"

namespace recorded {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

using testsupport::bytesOf;

inline int64_t addr(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// The sizes asked of rkAlloc, in order.
inline std::vector<int64_t> allocSizes() {
    std::vector<int64_t> sizes;
    for (const testkernel::Call& c : testkernel::callsOf("rkAlloc")) sizes.push_back(c.args[0]);
    return sizes;
}

// Names of the calls after the last call of `name` (all of them when there is none).
inline Names namesAfterLast(const std::string& name) {
    Names all = testkernel::callNames();
    size_t i = all.size();
    while (i > 0 && all[i - 1] != name) --i;
    return Names(all.begin() + static_cast<long>(i), all.end());
}

// Index of the first call of `name`, or -1.
inline int indexOf(const std::string& name) {
    Names all = testkernel::callNames();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == name) return static_cast<int>(i);
    return -1;
}

// Number of drawing objects handed to the vector kernel.
inline size_t objectCalls() {
    return testkernel::countOf("vkAddLine") + testkernel::countOf("vkAddPolygon") +
           testkernel::countOf("vkAddEllipse");
}

class RecordingTest : public ::testing::Test {
  protected:
    void SetUp() override { testkernel::reset(); }
    void TearDown() override { testkernel::reset(); }
};

}  // namespace recorded

#endif
