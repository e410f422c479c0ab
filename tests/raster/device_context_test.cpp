// The raster kernel's device contexts: each thread's render target is the
// bitmap of its newest live device context, and nobody else's.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "dgnfilter/rasterkernel.h"
#include "tests/support/owned_bitmap.h"
#include "toolkit/raster/raster_toolkit.h"

namespace {

using Bitmap = testsupport::OwnedBitmap;

// The pixels of the calling thread's target, or null when it has none.
uint8_t* currentPixels() {
    // The struct starts uninitialised; its pixels are read only after the call has returned 1, so
    // a thread without a target gives null rather than a stray pointer.
    RkRenderTarget target;
    return rkCurrentTarget(&target) == 1 ? target.pixels : nullptr;
}

// Each test must delete the contexts it creates. SetUp notes how many are live, and TearDown
// expects that same number again and no target on the test's main thread, so a context left by one
// test is reported there and not in a later one.
class RasterDeviceContext : public ::testing::Test {
  protected:
    void SetUp() override { liveBefore_ = rkLiveDeviceContexts(); }
    void TearDown() override {
        EXPECT_EQ(rkLiveDeviceContexts(), liveBefore_) << "a device context was left";
        EXPECT_EQ(currentPixels(), nullptr);
    }
    int32_t liveBefore_ = 0;
};

TEST_F(RasterDeviceContext, TheTargetIsTheBitmapUntilTheContextIsDeleted) {
    Bitmap a(4, 3);
    ASSERT_TRUE(a.ok);
    // With no context on this thread, even a null output pointer gives 0.
    EXPECT_EQ(rkCurrentTarget(nullptr), 0);
    EXPECT_EQ(currentPixels(), nullptr);

    const DeviceContext dc = rkCreateBitmapDC(&a.record);
    ASSERT_NE(dc, DeviceContext(0));
    EXPECT_EQ(rkLiveDeviceContexts(), liveBefore_ + 1);
    RkRenderTarget target;
    ASSERT_EQ(rkCurrentTarget(&target), 1);
    EXPECT_NE(target.pixels, nullptr);
    EXPECT_EQ(target.width, 4);
    EXPECT_EQ(target.height, 3);
    // 4 pixels at 3 bytes each make 12 bytes per line.
    EXPECT_EQ(target.bytesPerLine, 12);
    EXPECT_EQ(target.dc, dc);

    EXPECT_EQ(rkDeleteBitmapDC(dc), RK_OK);
    EXPECT_EQ(currentPixels(), nullptr);
    // The three refused handles are one already deleted, zero, and a number that no call here
    // returned. Each must give a negative status.
    for (DeviceContext bad : {dc, DeviceContext(0), DeviceContext(123456789)}) {
        EXPECT_LT(rkDeleteBitmapDC(bad), 0) << bad;
    }
}

TEST_F(RasterDeviceContext, TheNewestLiveContextIsTheTarget) {
    Bitmap a(2, 2), b(3, 3);
    ASSERT_TRUE(a.ok && b.ok);
    // Learns where a's pixels lie through a short-lived context, so the loop below can recognise
    // a's target by address. The context is deleted again before the loop, which expects no target
    // after each round.
    uint8_t* const pixelsA = [&] {
        DeviceContext dc = rkCreateBitmapDC(&a.record);
        uint8_t* p = currentPixels();
        rkDeleteBitmapDC(dc);
        return p;
    }();
    ASSERT_NE(pixelsA, nullptr);

    // Deleted newest first, and oldest first.
    for (bool newestFirst : {true, false}) {
        SCOPED_TRACE(newestFirst ? "newest first" : "oldest first");
        const DeviceContext first = rkCreateBitmapDC(&a.record);
        const DeviceContext second = rkCreateBitmapDC(&b.record);
        ASSERT_NE(first, second);
        uint8_t* const pixelsB = currentPixels();
        EXPECT_NE(pixelsB, pixelsA);
        if (newestFirst) {
            EXPECT_EQ(rkDeleteBitmapDC(second), RK_OK);
            EXPECT_EQ(currentPixels(), pixelsA);
            EXPECT_EQ(rkDeleteBitmapDC(first), RK_OK);
        } else {
            // Deleting the older context must not disturb the target, which stays with b.
            EXPECT_EQ(rkDeleteBitmapDC(first), RK_OK);
            EXPECT_EQ(currentPixels(), pixelsB);
            EXPECT_EQ(rkDeleteBitmapDC(second), RK_OK);
        }
        EXPECT_EQ(currentPixels(), nullptr);
    }
}

TEST_F(RasterDeviceContext, ReleasingTheBitmapLeavesTheContextWithoutTarget) {
    Bitmap a(2, 2);
    ASSERT_TRUE(a.ok);
    const DeviceContext dc = rkCreateBitmapDC(&a.record);
    ASSERT_NE(dc, DeviceContext(0));
    // Freeing the bitmap takes away the target but not the context: the handle still has to be
    // deleted, or the live count in TearDown would be one too high.
    ASSERT_EQ(rkFreeBitmap(&a.record), RK_OK);
    EXPECT_EQ(currentPixels(), nullptr);
    EXPECT_EQ(rkDeleteBitmapDC(dc), RK_OK);
}

TEST_F(RasterDeviceContext, AContextIsTheTargetOfItsOwnThreadOnly) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "needs a second thread (the WebAssembly build is single-threaded)";
#endif
    Bitmap a(5, 5), b(6, 6);
    ASSERT_TRUE(a.ok && b.ok);
    const DeviceContext dcA = rkCreateBitmapDC(&a.record);
    uint8_t* const pixelsA = currentPixels();
    ASSERT_NE(pixelsA, nullptr);

    // The two promises fix the order: the other thread hands over its context through made, then
    // waits on deleted until the main thread has deleted it.
    std::promise<DeviceContext> made;
    std::promise<void> deleted;
    std::thread other([&] {
        EXPECT_EQ(currentPixels(), nullptr) << "another thread's context";
        const DeviceContext dcB = rkCreateBitmapDC(&b.record);
        uint8_t* const pixelsB = currentPixels();
        EXPECT_NE(pixelsB, nullptr);
        EXPECT_NE(pixelsB, pixelsA);
        made.set_value(dcB);
        // The main thread deletes this thread's context.
        deleted.get_future().wait();
        EXPECT_EQ(currentPixels(), nullptr);
    });
    const DeviceContext dcB = made.get_future().get();
    EXPECT_EQ(currentPixels(), pixelsA);
    // A context may be deleted from a thread that did not create it; its creator loses the target,
    // while the caller keeps its own.
    EXPECT_EQ(rkDeleteBitmapDC(dcB), RK_OK);
    EXPECT_EQ(currentPixels(), pixelsA);
    // Must come before the join, since the other thread is waiting for it and would never end.
    deleted.set_value();
    other.join();
    EXPECT_EQ(rkDeleteBitmapDC(dcA), RK_OK);
}

TEST_F(RasterDeviceContext, ManyThreadsRenderIntoTheirOwnBitmaps) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "needs a second thread (the WebAssembly build is single-threaded)";
#endif
    std::vector<std::thread> threads;
    // One slot per thread, so the counts need no lock; they are compared only after every join.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 50; ++i) {
                // The width is different for each thread, 16 to 23, so a target taken from another
                // thread shows up as a wrong width. The height runs from 8 to 12: i = 7 gives 8 +
                // 2 = 10.
                Bitmap own(16 + t, 8 + i % 5);
                const DeviceContext dc = own.ok ? rkCreateBitmapDC(&own.record) : 0;
                RkRenderTarget target;
                // The order of the tests matters: target is filled in only once rkCurrentTarget
                // has returned 1, so its fields are compared last.
                if (dc == 0 || rkCurrentTarget(&target) != 1 || target.dc != dc ||
                    target.width != 16 + t || target.height != 8 + i % 5) {
                    ++failures[t];
                } else {
                    target.pixels[0] = static_cast<uint8_t>(t);
                }
                if (rkDeleteBitmapDC(dc) != RK_OK) ++failures[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

}  // namespace
