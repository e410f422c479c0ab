// The module and the real kernels under abuse, end to end: picture sizes no
// bitmap can have, and drawings at the limits of what a DGN file holds
// (coordinates at the ends of the 32-bit range, the largest VAX reals, zero
// and negative radii, zero-length and coincident geometry, a single point),
// rendered at every fit mode into pictures from one pixel up.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/fixture_set.h"
#include "tests/support/kernel_counters.h"
#include "tests/support/module_calls.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::KernelCounters;
using testsupport::TempDir;

class KernelLimits : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testsupport::builtModule().ok()) << DGN_MODULE_PATH; }
    std::string write(const std::string& name, const fixture::Bytes& bytes) {
        const std::string path = dir_ / name;
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }
    TempDir dir_;
};

fixture::Bytes drawingOf(const std::vector<fixture::Element>& elements) {
    fixture::DgnFile f;
    f.header();
    for (const fixture::Element& e : elements) f.add(e);
    f.end();
    return f.bytes();
}

// Sizes whose pixels exceed what the raster kernel grants are refused with its
// status before any pixel is allocated, before any row, with nothing left.
TEST_F(KernelLimits, PictureSizesBeyondAnyBitmap) {
    const std::string tall = write("tall.dgn", drawingOf({fixture::line2D({0, 0}, {100, 1000})}));
    struct Case {
        int32_t width, height, fit;
    };
    const Case cases[] = {
        {100000, 100000, 1},
        {46341, 46341, 1},            // more than 2^32 bytes
        {65536, 21846, 1},            // 2^32 + 131072 bytes: small if it wrapped
        {2147483647, 2147483647, 1},  // about 2^63.6 bytes
        {2147483647, 1, 1},           // one row longer than 2^31 bytes
        {100000, 400, 2},             // the height follows the drawing: 1000000
        {1, 2147483647, 3},           // the width follows: still too tall
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", fit " << c.fit);
        const KernelCounters before = KernelCounters::now();
        const modulecalls::BitmapResult b =
            modulecalls::loadBitmap(tall, c.width, c.height, c.fit, 1);
        EXPECT_EQ(b.status, RK_ERROR_TOO_LARGE);
        EXPECT_TRUE(b.rows.empty());
        EXPECT_EQ(KernelCounters::now(), before);

        // The query answers in 32-bit arithmetic, as a host computes it.
        const modulecalls::InfoResult q = modulecalls::query(tall, c.width, c.height, c.fit);
        ASSERT_EQ(q.status, FLT_OK);
        const uint32_t w = static_cast<uint32_t>(q.info.width);
        EXPECT_EQ(q.info.sizeInBytes, bitmapRowBytes(w) * static_cast<uint32_t>(q.info.height));
        EXPECT_EQ(KernelCounters::now(), before);
    }
}

// Every element of the extremes file alone (so that it alone decides the
// extents), and all of them together, at several sizes and every fit mode.
TEST_F(KernelLimits, ExtremeGeometryRenders) {
    std::vector<std::pair<std::string, fixture::Bytes>> files = {
        {"extremes", fixtureset::extremes()}};
    const fixture::Element singles[] = {
        fixture::line2D({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}),
        fixture::line3D({INT32_MAX, INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX, INT32_MIN}),
        fixture::line2D({7, 7}, {7, 7}),
        fixture::shape({{3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}}),
        fixture::shape({{0, 0}, {INT32_MAX, 0}, {INT32_MAX, 1}, {0, 0}}),
        fixture::ellipse2D(1.7e38, 1.7e38, -1.7e38, 1.7e38),
        fixture::ellipse2D(1.7e38, 1e-38, 0.0, 0.0),
        fixture::ellipse2D(0.0, 0.0, 5.0, 5.0),
        fixture::ellipse2D(-100.0, -50.0, 0.0, 0.0),
        fixture::arc2D(0.0, 360.0, 1.7e38, 1e-30, 0.0, 0.0),
        fixture::arc2DUnits(0, -180000, 10.0, 10.0, 0.0, 0.0),
        fixture::arc2DUnits(INT32_MIN, INT32_MAX, -5.0, 0.0, 1.0, 1.0),
        fixture::arc2D(45.0, 90.0, 0.0, 0.0, 1.7e38, -1.7e38),
        fixture::ellipse3D(1e-38, 3e-39, 1.7e38, -1.7e38, 1.7e38),
        fixture::lineString(fixtureset::ring(2000, INT32_MAX / 100)),
    };
    int k = 0;
    for (const fixture::Element& e : singles)
        files.push_back(
            {"single-" + std::to_string(k++),
             drawingOf({fixture::Element(e).withSymbology(fixture::symbology(3, 31, 4))})});

    struct Size {
        int32_t width, height;
    };
    const Size sizes[] = {{1, 1}, {3, 2}, {1, 300}, {300, 1}, {64, 48}, {0, 0}};
    for (const auto& [name, bytes] : files) {
        const std::string path = write(name + ".dgn", bytes);
        for (const Size& s : sizes) {
            for (int32_t fit = 0; fit <= 3; ++fit) {
                SCOPED_TRACE(::testing::Message()
                             << name << " at " << s.width << " x " << s.height << ", fit " << fit);
                const KernelCounters before = KernelCounters::now();
                const modulecalls::InfoResult q = modulecalls::query(path, s.width, s.height, fit);
                ASSERT_EQ(q.status, FLT_OK);
                ASSERT_GT(q.info.width, 0);
                ASSERT_GT(q.info.height, 0);
                const modulecalls::BitmapResult b =
                    modulecalls::loadBitmap(path, s.width, s.height, fit, q.info.width);
                if (b.status == RK_ERROR_TOO_LARGE) continue;  // fitted beyond any bitmap
                EXPECT_EQ(b.status, FLT_OK);
                EXPECT_EQ(b.rows.size(), static_cast<size_t>(q.info.height));
                EXPECT_TRUE(b.protocolKept);
                EXPECT_EQ(KernelCounters::now(), before);
            }
        }
    }
}

// A drawing of one point is a dot in the middle of the picture.
TEST_F(KernelLimits, SinglePointIsAVisibleDot) {
    const std::string path =
        write("point.dgn",
              drawingOf({fixture::line2D({5, 5}, {5, 5}).withSymbology(fixture::symbology(3, 4))}));
    const modulecalls::BitmapResult b = modulecalls::loadBitmap(path, 41, 41, 1, 41);
    ASSERT_EQ(b.status, FLT_OK);
    ASSERT_EQ(b.rows.size(), 41u);
    int inked = 0, inkedNearCentre = 0;
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 41; ++x) {
            const uint8_t* p = &b.rows[static_cast<size_t>(y)][static_cast<size_t>(x) * 3];
            if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) continue;  // white background
            ++inked;
            if (std::abs(x - 20) <= 4 && std::abs(y - 20) <= 4) ++inkedNearCentre;
        }
    }
    EXPECT_GT(inked, 0);
    EXPECT_EQ(inked, inkedNearCentre);
}

}  // namespace

#endif  // !_WIN32
