// The raster kernel's device contexts on Windows: GDI memory DCs whose DIB
// sections lie over the bitmap's own pixels, both ways, as many per bitmap as
// asked for, released with everything GDI made for them, and a handle the
// kernel did not make is a status.
#include <gtest/gtest.h>
#include <stdint.h>
#include <windows.h>

#include <vector>

#include "dgnfilter/rasterkernel.h"
#include "tests/support/owned_bitmap.h"
#include "toolkit/raster/raster_toolkit.h"

namespace {

HDC hdcOf(DeviceContext dc) { return reinterpret_cast<HDC>(dc); }

using Bitmap = testsupport::OwnedBitmap;

TEST(WindowsDeviceContext, GdiAndTheKernelSeeTheSamePixels) {
    Bitmap b(7, 3);
    ASSERT_TRUE(b.ok);
    const DeviceContext dc = rkCreateBitmapDC(&b.record);
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(GetObjectType(hdcOf(dc)), static_cast<DWORD>(OBJ_MEMDC));

    // GDI's row 0 is the top of the picture, the kernel's row height - 1.
    SetPixelV(hdcOf(dc), 1, 0, RGB(10, 20, 30));
    GdiFlush();
    const std::vector<uint8_t> top = b.row(2), bottom = b.row(0);
    EXPECT_EQ(top[3], 30);  // blue, green, red
    EXPECT_EQ(top[4], 20);
    EXPECT_EQ(top[5], 10);
    EXPECT_EQ(bottom, std::vector<uint8_t>(b.record.bytesPerLine, 0));

    // And what the kernel writes, GDI reads.
    ASSERT_EQ(rkFillBitmap(&b.record, 0x00112233u), RK_OK);
    EXPECT_EQ(GetPixel(hdcOf(dc), 6, 2), static_cast<COLORREF>(0x00112233u));

    RkRenderTarget target{};
    ASSERT_EQ(rkCurrentTarget(&target), 1);
    EXPECT_EQ(target.dc, dc);
    EXPECT_EQ(target.width, 7);
    EXPECT_EQ(target.height, 3);
    EXPECT_EQ(rkDeleteBitmapDC(dc), RK_OK);
}

TEST(WindowsDeviceContext, SeveralContextsNameOneBitmapAndLeaveNothingBehind) {
    Bitmap b(5, 5);
    ASSERT_TRUE(b.ok);
    const DeviceContext first = rkCreateBitmapDC(&b.record);
    const DeviceContext second = rkCreateBitmapDC(&b.record);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    HGDIOBJ dibs[2] = {GetCurrentObject(hdcOf(first), OBJ_BITMAP),
                       GetCurrentObject(hdcOf(second), OBJ_BITMAP)};

    SetPixelV(hdcOf(first), 0, 4, RGB(255, 0, 0));   // kernel row 0
    SetPixelV(hdcOf(second), 4, 4, RGB(0, 0, 255));  // kernel row 0, last pixel
    GdiFlush();
    const std::vector<uint8_t> row = b.row(0);
    EXPECT_EQ(row[2], 255);
    EXPECT_EQ(row[12], 255);
    EXPECT_EQ(GetPixel(hdcOf(second), 0, 4), RGB(255, 0, 0)) << "one picture, seen by both";

    EXPECT_EQ(rkDeleteBitmapDC(second), RK_OK);
    EXPECT_EQ(rkDeleteBitmapDC(first), RK_OK);
    // The DCs and their DIB sections are gone.
    EXPECT_EQ(GetObjectType(hdcOf(first)), 0u);
    EXPECT_EQ(GetObjectType(hdcOf(second)), 0u);
    EXPECT_EQ(GetObjectType(dibs[0]), 0u);
    EXPECT_EQ(GetObjectType(dibs[1]), 0u);
}

TEST(WindowsDeviceContext, BitmapReleasedBeforeItsContext) {
    BitmapHandle record{};
    ASSERT_EQ(rkInitBitmap(&record, 4, 4, 24), RK_OK);
    ASSERT_EQ(rkAllocateBitmap(&record, 1), RK_OK);
    const DeviceContext dc = rkCreateBitmapDC(&record);
    ASSERT_NE(dc, 0u);
    ASSERT_EQ(rkFreeBitmap(&record), RK_OK);
    RkRenderTarget target{};
    EXPECT_EQ(rkCurrentTarget(&target), 0) << "the context has no target any more";
    SetPixelV(hdcOf(dc), 1, 1, RGB(1, 2, 3));  // harmless: the context's own view
    EXPECT_EQ(rkDeleteBitmapDC(dc), RK_OK);
    EXPECT_EQ(GetObjectType(hdcOf(dc)), 0u);
}

TEST(WindowsDeviceContext, HandlesTheKernelDidNotMakeAreStatuses) {
    HDC foreign = CreateCompatibleDC(nullptr);
    ASSERT_NE(foreign, nullptr);
    for (DeviceContext dc :
         {DeviceContext{0}, DeviceContext{12345}, reinterpret_cast<DeviceContext>(foreign)}) {
        EXPECT_EQ(rkDeleteBitmapDC(dc), RK_ERROR_BAD_HANDLE) << dc;
    }
    EXPECT_EQ(GetObjectType(foreign), static_cast<DWORD>(OBJ_MEMDC)) << "left alone";
    DeleteDC(foreign);

    BitmapHandle unprepared{};
    EXPECT_EQ(rkCreateBitmapDC(&unprepared), 0u);
    EXPECT_EQ(rkCreateBitmapDC(nullptr), 0u);
}

}  // namespace
