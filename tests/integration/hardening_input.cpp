// Truncated and corrupted files through the module and the real kernels:
// every prefix of each file of the hardening set, and single-byte corruptions
// of every element's framing and of bytes all over the file, through the
// query and both loads. Each gives the status its framing earns, the rows of
// a whole picture when it succeeds, and leaves the kernels holding nothing.
#include "tests/integration/hardening_support.h"

#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/fixture_set.h"
#include "tests/support/framing_model.h"
#include "tests/support/kernel_counters.h"

namespace {

using hardening::Bytes;
using testsupport::KernelCounters;

constexpr int32_t kWidth = 16, kHeight = 12;

void expectClean(const std::string& path, const Bytes& bytes) {
    const KernelCounters before = KernelCounters::now();
    const int32_t framed = testsupport::framingStatus(bytes.data(), bytes.size(), false);
    const int32_t signed_ = testsupport::framingStatus(bytes.data(), bytes.size(), true);

    const hardening::InfoResult q = hardening::query(path, kWidth, kHeight, 1);
    EXPECT_EQ(q.status, signed_) << "query";
    if (q.status == FLT_OK) {
        EXPECT_EQ(q.info.width, kWidth);
        EXPECT_EQ(q.info.height, kHeight);
    }
    const hardening::DrawingResult d = hardening::loadDrawing(path);
    EXPECT_EQ(d.status, framed) << "drawing result";
    const hardening::BitmapResult b = hardening::loadBitmap(path, kWidth, kHeight, 1, kWidth);
    EXPECT_EQ(b.status, framed) << "bitmap result";
    EXPECT_EQ(b.rows.size(), framed == FLT_OK ? size_t{kHeight} : 0);
    EXPECT_TRUE(b.protocolKept);
    EXPECT_EQ(KernelCounters::now(), before) << "kernel resources";
}

class DamagedFiles : public ::testing::TestWithParam<fixtureset::NamedFile> {
  protected:
    void SetUp() override { ASSERT_TRUE(testsupport::builtModule().ok()) << DGN_MODULE_PATH; }
    const Bytes& file() const { return GetParam().bytes; }
    std::string path() const { return dir_ / "damaged.dgn"; }
    testsupport::TempDir dir_;
};

TEST_P(DamagedFiles, EveryPrefix) {
    for (size_t length = 0; length <= file().size(); ++length) {
        SCOPED_TRACE(::testing::Message() << "first " << length << " bytes");
        const Bytes prefix(file().begin(), file().begin() + static_cast<long>(length));
        ASSERT_TRUE(testsupport::writeFile(path(), prefix));
        expectClean(path(), prefix);
        if (HasFailure()) return;
    }
}

TEST_P(DamagedFiles, SingleByteCorruptions) {
    std::vector<std::pair<size_t, uint8_t>> changes;
    const uint8_t framingValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x03, 0x10};
    // Every element's framing words, found as the reader finds them.
    for (const size_t at : testsupport::elementStarts(file()))
        for (size_t k = 0; k < 4 && at + k < file().size(); ++k)
            for (uint8_t v : framingValues) changes.push_back({at + k, v});
    std::mt19937 random(static_cast<uint32_t>(file().size()) * 7u);
    for (int i = 0; i < 200; ++i)
        changes.push_back({random() % file().size(), static_cast<uint8_t>(random())});

    for (const auto& [position, value] : changes) {
        Bytes bytes = file();
        if (bytes[position] == value) continue;
        bytes[position] = value;
        SCOPED_TRACE(::testing::Message() << "byte " << position << " set to " << int{value});
        ASSERT_TRUE(testsupport::writeFile(path(), bytes));
        expectClean(path(), bytes);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFiles, ::testing::ValuesIn(fixtureset::files()),
                         fixtureset::FileTestName());

}  // namespace

#endif  // !_WIN32
