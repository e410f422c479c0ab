// The raster kernel's memory and bitmaps: counting, the record's layout, the
// lifecycle in and out of order, refused sizes, fill and row copies.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "dgnfilter/rasterkernel.h"
#include "toolkit/raster/raster_toolkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

static_assert(sizeof(BitmapHandle) == 156, "BitmapHandle is 156 bytes");

// Three bytes a pixel, rows padded to 4; the 32-bit form wraps as a 32-bit
// host's arithmetic does once the row's bit count passes 2^32.
TEST(BitmapRowBytes, PadsToFourAndWrapsOnlyInTheNarrowForm) {
    struct Case {
        uint32_t width;
        uint64_t bytes;
        uint32_t wrapped;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 4, 4},
        {2, 8, 8},
        {3, 12, 12},
        {4, 12, 12},
        {5, 16, 16},
        {400, 1200, 1200},
        {178956969, 536870908, 536870908},  // the widest row whose count fits 32 bits
        {178956970, 536870912, 0},          // 24 x width + 31 passes 2^32 by 15
        {178956971, 536870916, 4},          // by 39
        {0xFFFFFFFFu, 12884901888u, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitmapRowBytes64(c.width), c.bytes) << c.width;
        EXPECT_EQ(bitmapRowBytes(c.width), c.wrapped) << c.width;
    }
}

TEST(RasterMemory, BlocksAreCountedWhileOutstanding) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "needs a second thread (the WebAssembly build is single-threaded)";
#endif
    const int64_t before = rkOutstandingBlocks();
    void* empty1 = rkAlloc(0);
    void* empty2 = rkAlloc(0);
    auto* block = static_cast<uint8_t*>(rkAlloc(1000));
    ASSERT_NE(empty1, nullptr);
    ASSERT_NE(empty2, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(empty1, empty2);
    memset(block, 0x5A, 1000);
    EXPECT_EQ(rkOutstandingBlocks(), before + 3);

    rkFree(nullptr);
    EXPECT_EQ(rkAlloc(0x80000000u), nullptr);
    EXPECT_EQ(rkAlloc(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(rkOutstandingBlocks(), before + 3);

    rkFree(empty1);
    rkFree(empty2);
    rkFree(block);
    EXPECT_EQ(rkOutstandingBlocks(), before);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            std::vector<void*> blocks;
            for (int i = 0; i < 1000; ++i) blocks.push_back(rkAlloc(static_cast<uint32_t>(i)));
            for (void* b : blocks) rkFree(b);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(rkOutstandingBlocks(), before);
}

// A record as a user hands it over: every byte set to a mark, so that bytes the
// kernel must leave alone can be checked.
struct Record {
    BitmapHandle bmp;
    explicit Record(uint8_t fill = 0xA5) { memset(&bmp, fill, sizeof bmp); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(&bmp); }
};

class RasterBitmap : public ::testing::Test {
  protected:
    void TearDown() override { rkSetBitmapLimit(0); }
};

TEST_F(RasterBitmap, InitWritesGeometryAndLeavesTheUsersFieldsAlone) {
    struct {
        int32_t width;
        uint32_t bytesPerLine;
    } const cases[] = {{1, 4},
                       {2, 8},
                       {3, 12},
                       {4, 12},
                       {5, 16},
                       {1000, 3000},
                       // 24 times this width passes 2^32: the row length must not wrap.
                       {178956971, 536870916}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Record r;
        ASSERT_EQ(rkInitBitmap(&r.bmp, c.width, 7, 24), RK_OK);
        EXPECT_EQ(r.bmp.width, c.width);
        EXPECT_EQ(r.bmp.height, 7);
        EXPECT_EQ(r.bmp.bitsPerPixel, 24);
        EXPECT_EQ(r.bmp.bytesPerLine, c.bytesPerLine);
        // Bytes from 40 on (inheritedSetting at 48, the pass values at 68 and 72
        // among them) are the user's.
        for (size_t i = 40; i < sizeof(BitmapHandle); ++i) ASSERT_EQ(r.bytes()[i], 0xA5) << i;
    }
}

TEST_F(RasterBitmap, InitRefusesBadArgumentsAndUnpreparesTheRecord) {
    struct {
        int32_t width, height, bitsPerPixel;
    } const cases[] = {{0, 1, 24}, {1, 0, 24}, {-5, 1, 24}, {1, -5, 24},
                       {1, 1, 32}, {1, 1, 8},  {1, 1, 0},   {INT32_MIN, INT32_MIN, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bitsPerPixel);
        Record r;
        ASSERT_EQ(rkInitBitmap(&r.bmp, 4, 4, 24), RK_OK);
        EXPECT_LT(rkInitBitmap(&r.bmp, c.width, c.height, c.bitsPerPixel), 0);
        EXPECT_EQ(rkAllocateBitmap(&r.bmp, 1), RK_ERROR_BAD_STATE);
    }
}

// Every operation on a record in a state that does not allow it.
TEST_F(RasterBitmap, OutOfOrderUseGivesStatuses) {
    struct Case {
        const char* name;
        std::function<void(BitmapHandle*)> prepare;
    };
    const Case cases[] = {
        {"zeroed, never prepared", [](BitmapHandle* b) { memset(b, 0, sizeof *b); }},
        {"garbage, never prepared", [](BitmapHandle*) {}},
        {"prepared, not allocated", [](BitmapHandle* b) { rkInitBitmap(b, 3, 3, 24); }},
        {"released",
         [](BitmapHandle* b) {
             rkInitBitmap(b, 3, 3, 24);
             rkAllocateBitmap(b, 1);
             rkFreeBitmap(b);
         }},
    };
    const int32_t liveBefore = rkLiveDeviceContexts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        c.prepare(&r.bmp);
        Bytes row(64, 0xEE);
        EXPECT_EQ(rkGetRow(&r.bmp, row.data(), 0, 12), RK_ERROR_BAD_STATE);
        EXPECT_EQ(row, Bytes(64, 0xEE));
        EXPECT_EQ(rkFillBitmap(&r.bmp, 0), RK_ERROR_BAD_STATE);
        EXPECT_EQ(rkAccessBitmap(&r.bmp), RK_ERROR_BAD_STATE);
        EXPECT_EQ(rkReleaseBitmap(&r.bmp), RK_ERROR_BAD_STATE);
        EXPECT_EQ(rkFreeBitmap(&r.bmp), RK_ERROR_BAD_STATE);
        EXPECT_EQ(rkCreateBitmapDC(&r.bmp), DeviceContext(0));
    }
    EXPECT_EQ(rkLiveDeviceContexts(), liveBefore);

    // Allocated, but used out of order.
    Record r;
    ASSERT_EQ(rkInitBitmap(&r.bmp, 3, 3, 24), RK_OK);
    for (int32_t kind : {0, 2, -1})
        EXPECT_EQ(rkAllocateBitmap(&r.bmp, kind), RK_ERROR_BAD_PARAMETER);
    ASSERT_EQ(rkAllocateBitmap(&r.bmp, 1), RK_OK);
    EXPECT_EQ(rkAllocateBitmap(&r.bmp, 1), RK_ERROR_BAD_STATE);
    EXPECT_EQ(rkInitBitmap(&r.bmp, 5, 5, 24), RK_ERROR_BAD_STATE);
    uint8_t row[12];
    EXPECT_EQ(rkGetRow(&r.bmp, row, 0, 12), RK_ERROR_BAD_STATE);  // no access begun
    EXPECT_EQ(rkReleaseBitmap(&r.bmp), RK_ERROR_BAD_STATE);
    EXPECT_EQ(rkAccessBitmap(&r.bmp), RK_OK);
    EXPECT_EQ(rkGetRow(&r.bmp, row, 2, 12), RK_OK);
    EXPECT_EQ(rkReleaseBitmap(&r.bmp), RK_OK);
    EXPECT_EQ(rkGetRow(&r.bmp, row, 0, 12), RK_ERROR_BAD_STATE);

    // A copy of the record does not outlive the storage it names.
    Record copy;
    copy.bmp = r.bmp;
    EXPECT_EQ(rkFreeBitmap(&r.bmp), RK_OK);
    EXPECT_EQ(rkFreeBitmap(&r.bmp), RK_ERROR_BAD_STATE);
    EXPECT_EQ(rkFillBitmap(&copy.bmp, 0), RK_ERROR_BAD_STATE);
    EXPECT_EQ(rkAccessBitmap(&copy.bmp), RK_ERROR_BAD_STATE);
    EXPECT_EQ(rkFreeBitmap(&copy.bmp), RK_ERROR_BAD_STATE);

    // The record stays prepared: it can be given storage again.
    EXPECT_EQ(rkAllocateBitmap(&r.bmp, 1), RK_OK);
    EXPECT_EQ(rkFreeBitmap(&r.bmp), RK_OK);
}

TEST_F(RasterBitmap, NullRecordsAndDestinationsGiveStatuses) {
    EXPECT_LT(rkInitBitmap(nullptr, 1, 1, 24), 0);
    EXPECT_LT(rkAllocateBitmap(nullptr, 1), 0);
    EXPECT_LT(rkFreeBitmap(nullptr), 0);
    EXPECT_LT(rkFillBitmap(nullptr, 0), 0);
    EXPECT_LT(rkAccessBitmap(nullptr), 0);
    EXPECT_LT(rkGetRow(nullptr, nullptr, 0, 0), 0);
    EXPECT_LT(rkReleaseBitmap(nullptr), 0);
    EXPECT_EQ(rkCreateBitmapDC(nullptr), DeviceContext(0));

    Record r;
    ASSERT_EQ(rkInitBitmap(&r.bmp, 2, 2, 24), RK_OK);
    ASSERT_EQ(rkAllocateBitmap(&r.bmp, 1), RK_OK);
    ASSERT_EQ(rkAccessBitmap(&r.bmp), RK_OK);
    EXPECT_LT(rkGetRow(&r.bmp, nullptr, 0, 8), 0);
    EXPECT_EQ(rkReleaseBitmap(&r.bmp), RK_OK);
    EXPECT_EQ(rkFreeBitmap(&r.bmp), RK_OK);
}

TEST_F(RasterBitmap, SizesBeyondTheLimitAreRefusedWithoutAllocating) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "needs a second thread (the WebAssembly build is single-threaded)";
#endif
    struct {
        int32_t width, height;
    } const cases[] = {
        {100000, 100000}, {65536, 21846},  // 2^32 + 131072 bytes: small if it wrapped at 32 bits
        {1, INT32_MAX},   {INT32_MAX, 1}, {INT32_MAX, INT32_MAX},  // more than 2^63 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        Record r;
        ASSERT_EQ(rkInitBitmap(&r.bmp, c.width, c.height, 24), RK_OK);
        EXPECT_EQ(rkAllocateBitmap(&r.bmp, 1), RK_ERROR_TOO_LARGE);
        // The refused size is told to this thread alone, for the host's message.
        RkRowShape refused{-1, -1, -1};
        ASSERT_EQ(rkRefusedBitmap(&refused), 1);
        EXPECT_EQ(refused.width, c.width);
        EXPECT_EQ(refused.height, c.height);
        const int64_t rowBytes = (int64_t{c.width} * 24 + 31) / 32 * 4;
        EXPECT_EQ(refused.bytesPerLine, rowBytes <= INT32_MAX ? rowBytes : 0);
        int32_t other = -1;
        std::thread([&] { other = rkRefusedBitmap(&refused); }).join();
        EXPECT_EQ(other, 0);
        EXPECT_EQ(rkFreeBitmap(&r.bmp), RK_ERROR_BAD_STATE);
        EXPECT_EQ(rkCreateBitmapDC(&r.bmp), DeviceContext(0));
    }

    // 10 x 10 is 32 bytes a row, 320 in all.
    rkSetBitmapLimit(320);
    Record fits, over;
    ASSERT_EQ(rkInitBitmap(&fits.bmp, 10, 10, 24), RK_OK);
    ASSERT_EQ(rkInitBitmap(&over.bmp, 10, 11, 24), RK_OK);
    EXPECT_EQ(rkAllocateBitmap(&over.bmp, 1), RK_ERROR_TOO_LARGE);
    EXPECT_EQ(rkAllocateBitmap(&fits.bmp, 1), RK_OK);
    RkRowShape refused;
    EXPECT_EQ(rkRefusedBitmap(&refused), 0) << "the last allocation was granted";
    EXPECT_EQ(rkRefusedBitmap(nullptr), 0);
    EXPECT_EQ(rkFreeBitmap(&fits.bmp), RK_OK);

    rkSetBitmapLimit(0);  // the default again
    EXPECT_EQ(rkAllocateBitmap(&over.bmp, 1), RK_OK);
    EXPECT_EQ(rkFreeBitmap(&over.bmp), RK_OK);
}

// Run in a process of its own: the environment's limit is read once.
void allocateUnderTheEnvironmentsLimit() {
#ifdef _WIN32
    _putenv_s("DGN_BITMAP_LIMIT", "320");
#else
    setenv("DGN_BITMAP_LIMIT", "320", 1);
#endif
    Record fits;
    Record over;
    rkInitBitmap(&fits.bmp, 10, 10, 24);
    rkInitBitmap(&over.bmp, 10, 11, 24);
    const bool ok = rkAllocateBitmap(&over.bmp, 1) == RK_ERROR_TOO_LARGE &&
                    rkAllocateBitmap(&fits.bmp, 1) == RK_OK && rkFreeBitmap(&fits.bmp) == RK_OK;
    std::_Exit(ok ? 0 : 1);
}

TEST_F(RasterBitmap, TheEnvironmentSetsTheDefaultLimit) {
#if GTEST_HAS_DEATH_TEST
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(allocateUnderTheEnvironmentsLimit(), ::testing::ExitedWithCode(0), "");
#else
    (void)&allocateUnderTheEnvironmentsLimit;
    GTEST_SKIP() << "needs a child process";
#endif
}

// A bitmap large enough to be filled on several threads: every row, its
// padding too, holds what one thread's fill writes, whatever the thread count
// and whatever the rows held before.
TEST_F(RasterBitmap, FillOnSeveralThreadsSetsEveryRow) {
    constexpr int32_t kWidth = 1501, kHeight = 2503;  // 4,503 bytes a row and 1 of padding
    Record r;
    ASSERT_EQ(rkInitBitmap(&r.bmp, kWidth, kHeight, 24), RK_OK);
    ASSERT_EQ(rkAllocateBitmap(&r.bmp, 1), RK_OK);
    ASSERT_EQ(r.bmp.bytesPerLine, 4504u);
    ASSERT_EQ(rkAccessBitmap(&r.bmp), RK_OK);
    struct Case {
        int32_t threads;
        uint32_t color;
    } const cases[] = {{1, 0x00AABBCC}, {4, 0x00332211}, {15, 0}, {0, 0x00FFFFFF}, {3, 0x00010203}};
    Bytes row(4504);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, colour " << c.color);
        const int32_t before = rkSetBitmapThreads(c.threads);
        EXPECT_GE(before, 1);
        ASSERT_EQ(rkFillBitmap(&r.bmp, c.color), RK_OK);
        EXPECT_EQ(rkSetBitmapThreads(before), std::max(1, c.threads));
        Bytes expected(4504, 0);
        for (int32_t x = 0; x < kWidth; ++x) {
            expected[3 * size_t(x)] = static_cast<uint8_t>(c.color >> 16);
            expected[3 * size_t(x) + 1] = static_cast<uint8_t>(c.color >> 8);
            expected[3 * size_t(x) + 2] = static_cast<uint8_t>(c.color);
        }
        int32_t wrong = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            ASSERT_EQ(rkGetRow(&r.bmp, row.data(), y, 4504), RK_OK);
            if (row != expected && wrong++ < 3) ADD_FAILURE() << "row " << y;
        }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(rkReleaseBitmap(&r.bmp), RK_OK);
    EXPECT_EQ(rkFreeBitmap(&r.bmp), RK_OK);
}

TEST_F(RasterBitmap, FillSetsEveryPixelAndRowsCopyUpToTheirLength) {
    Record r;
    ASSERT_EQ(rkInitBitmap(&r.bmp, 3, 2, 24), RK_OK);  // 9 bytes of pixels, 3 of padding
    ASSERT_EQ(rkAllocateBitmap(&r.bmp, 1), RK_OK);
    ASSERT_EQ(r.bmp.bytesPerLine, 12u);
    ASSERT_EQ(rkAccessBitmap(&r.bmp), RK_OK);

    Bytes row(16, 0xEE);
    for (int32_t y = 0; y < 2; ++y) {
        ASSERT_EQ(rkGetRow(&r.bmp, row.data(), y, 12), RK_OK);
        EXPECT_EQ(Bytes(row.begin(), row.begin() + 12), Bytes(12, 0)) << "new storage is zeroed";
    }

    ASSERT_EQ(rkFillBitmap(&r.bmp, 0x00332211), RK_OK);  // red 11, green 22, blue 33
    const Bytes filled = {0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0, 0, 0};
    struct {
        uint32_t count;
        size_t copied;
    } const counts[] = {{12, 12}, {5, 5}, {0, 0}, {100, 12}};
    for (int32_t y = 0; y < 2; ++y) {
        for (const auto& c : counts) {
            SCOPED_TRACE(::testing::Message() << "row " << y << " count " << c.count);
            Bytes expected(16, 0xEE);
            std::copy(filled.begin(), filled.begin() + c.copied, expected.begin());
            row.assign(16, 0xEE);
            EXPECT_EQ(rkGetRow(&r.bmp, row.data(), y, c.count), RK_OK);
            EXPECT_EQ(row, expected);
        }
    }
    for (int32_t y : {-1, 2, INT32_MIN, INT32_MAX}) {
        row.assign(16, 0xEE);
        EXPECT_EQ(rkGetRow(&r.bmp, row.data(), y, 12), RK_ERROR_BAD_PARAMETER) << y;
        EXPECT_EQ(row, Bytes(16, 0xEE));
    }
    EXPECT_EQ(rkReleaseBitmap(&r.bmp), RK_OK);
    EXPECT_EQ(rkFreeBitmap(&r.bmp), RK_OK);
}

// Row r of the kernel is row r of the storage a renderer draws into, counted
// from the bottom of the picture: whatever lands in the render target's first
// row comes back as rkGetRow's row 0.
TEST_F(RasterBitmap, RowsAreTheRenderTargetsRowsBottomUp) {
    Record r;
    ASSERT_EQ(rkInitBitmap(&r.bmp, 2, 3, 24), RK_OK);
    ASSERT_EQ(rkAllocateBitmap(&r.bmp, 1), RK_OK);
    const DeviceContext dc = rkCreateBitmapDC(&r.bmp);
    ASSERT_NE(dc, DeviceContext(0));
    RkRenderTarget target;
    ASSERT_EQ(rkCurrentTarget(&target), 1);
    ASSERT_EQ(target.bytesPerLine, 8);
    for (int32_t y = 0; y < 3; ++y) {
        memset(target.pixels + y * target.bytesPerLine, 0x10 + y, 6);
    }
    EXPECT_EQ(rkDeleteBitmapDC(dc), RK_OK);

    ASSERT_EQ(rkAccessBitmap(&r.bmp), RK_OK);
    for (int32_t y = 0; y < 3; ++y) {
        uint8_t row[8];
        ASSERT_EQ(rkGetRow(&r.bmp, row, y, 8), RK_OK);
        EXPECT_EQ(Bytes(row, row + 8),
                  Bytes({uint8_t(0x10 + y), uint8_t(0x10 + y), uint8_t(0x10 + y), uint8_t(0x10 + y),
                         uint8_t(0x10 + y), uint8_t(0x10 + y), 0, 0}));
    }
    EXPECT_EQ(rkReleaseBitmap(&r.bmp), RK_OK);
    EXPECT_EQ(rkFreeBitmap(&r.bmp), RK_OK);
}

// A row callback learns the size of the rows it receives from the bitmap that
// its thread reads, and only while the reading lasts.
TEST_F(RasterBitmap, TheAccessedBitmapIsTheOneThisThreadReads) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "needs a second thread (the WebAssembly build is single-threaded)";
#endif
    RkRowShape shape{-1, -1, -1};
    EXPECT_EQ(rkAccessedBitmap(nullptr), 0);
    EXPECT_EQ(rkAccessedBitmap(&shape), 0);
    Record a, b;
    ASSERT_EQ(rkInitBitmap(&a.bmp, 5, 3, 24), RK_OK);
    ASSERT_EQ(rkAllocateBitmap(&a.bmp, 1), RK_OK);
    ASSERT_EQ(rkInitBitmap(&b.bmp, 2, 7, 24), RK_OK);
    ASSERT_EQ(rkAllocateBitmap(&b.bmp, 1), RK_OK);
    EXPECT_EQ(rkAccessedBitmap(&shape), 0) << "allocated, not read";

    ASSERT_EQ(rkAccessBitmap(&a.bmp), RK_OK);
    ASSERT_EQ(rkAccessedBitmap(&shape), 1);
    EXPECT_EQ(shape.width, 5);
    EXPECT_EQ(shape.height, 3);
    EXPECT_EQ(shape.bytesPerLine, 16);
    int32_t other = -1;
    std::thread([&] { other = rkAccessedBitmap(&shape); }).join();
    EXPECT_EQ(other, 0) << "another thread reads nothing";

    ASSERT_EQ(rkAccessBitmap(&b.bmp), RK_OK);  // the latest access counts
    ASSERT_EQ(rkAccessedBitmap(&shape), 1);
    EXPECT_EQ(shape.width, 2);
    EXPECT_EQ(shape.height, 7);
    EXPECT_EQ(shape.bytesPerLine, 8);
    EXPECT_EQ(rkReleaseBitmap(&a.bmp), RK_OK);
    EXPECT_EQ(rkAccessedBitmap(&shape), 1) << "releasing another bitmap changes nothing";
    EXPECT_EQ(rkFreeBitmap(&b.bmp), RK_OK);
    EXPECT_EQ(rkAccessedBitmap(&shape), 0) << "freed while read";
    EXPECT_EQ(rkFreeBitmap(&a.bmp), RK_OK);
}

}  // namespace
