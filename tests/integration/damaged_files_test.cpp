// Truncated and corrupted files through the module and the real kernels: the
// damage of tests/support/damage.h done to each file of the fixture set
// (every prefix, and single-byte corruptions of every element's framing and
// of bytes all over the file), through the query and both loads. Each gives
// the status its framing earns, the rows of a whole picture when it
// succeeds, and leaves the kernels holding nothing.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/damage.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fixture_set.h"
#include "tests/support/framing_model.h"
#include "tests/support/kernel_counters.h"
#include "tests/support/module_calls.h"
#include "tests/support/temp_dir.h"

namespace {

using modulecalls::Bytes;
using testsupport::KernelCounters;

constexpr int32_t kWidth = 16, kHeight = 12;

void expectClean(const std::string& path, const Bytes& bytes) {
    const KernelCounters before = KernelCounters::now();
    const int32_t framed = testsupport::framingStatus(bytes.data(), bytes.size(), false);
    const int32_t signed_ = testsupport::framingStatus(bytes.data(), bytes.size(), true);

    const modulecalls::InfoResult q = modulecalls::query(path, kWidth, kHeight, 1);
    EXPECT_EQ(q.status, signed_) << "query";
    if (q.status == FLT_OK) {
        EXPECT_EQ(q.info.width, kWidth);
        EXPECT_EQ(q.info.height, kHeight);
    }
    const modulecalls::DrawingResult d = modulecalls::loadDrawing(path);
    EXPECT_EQ(d.status, framed) << "drawing result";
    const modulecalls::BitmapResult b = modulecalls::loadBitmap(path, kWidth, kHeight, 1, kWidth);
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
    damage::forEachPrefix(file(), [&](const Bytes& prefix) {
        SCOPED_TRACE(::testing::Message() << "first " << prefix.size() << " bytes");
        EXPECT_TRUE(testsupport::writeFile(path(), prefix));
        if (HasFailure()) return false;
        expectClean(path(), prefix);
        return !HasFailure();
    });
}

TEST_P(DamagedFiles, SingleByteCorruptions) {
    for (const damage::ByteChange& c : damage::singleByteChanges(file())) {
        const Bytes bytes = damage::changed(file(), c);
        SCOPED_TRACE(::testing::Message() << "byte " << c.at << " set to " << int{c.value});
        ASSERT_TRUE(testsupport::writeFile(path(), bytes));
        expectClean(path(), bytes);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFiles, ::testing::ValuesIn(fixtureset::files()),
                         fixtureset::FileTestName());

}  // namespace

#endif  // !_WIN32
