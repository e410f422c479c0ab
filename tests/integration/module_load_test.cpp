// The load through the loaded module: the drawing result and the bitmap
// result delivered row by row, rendered by the real kernels.
#include <cstring>

#include "tests/support/module_test.h"

namespace {

using moduletest::Bytes;

struct Delivery {
    std::vector<Bytes> rows;
    std::vector<int32_t> flags;
    uint32_t bytesPerLine = 0;
    int32_t stopAt = -1;
    int32_t stopWith = FLT_OK;
    bool wrongArguments = false;
};

int32_t FLT_CDECL takeRow(uint32_t callbackInfo, BitmapHandle* bitmap, const uint8_t* buffer,
                          int32_t flags, int32_t row, int32_t rowCount, uint32_t userData) {
    Delivery* d = nullptr;
    std::memcpy(&d, bitmap->reserved76, sizeof d);
    if (callbackInfo != 0xC0DE || userData != 0xDA7A || rowCount != 1 ||
        row != static_cast<int32_t>(d->rows.size()))
        d->wrongArguments = true;
    d->rows.emplace_back(buffer, buffer + d->bytesPerLine);
    d->flags.push_back(flags);
    return row == d->stopAt ? d->stopWith : FLT_OK;
}

class ModuleLoad : public moduletest::ModuleTest {
  protected:
    void SetUp() override {
        moduletest::ModuleTest::SetUp();
        std::memset(&request, 0, sizeof request);
        std::memset(&bitmap, 0, sizeof bitmap);
        // The host finds its own state through its bitmap record.
        Delivery* d = &delivery;
        std::memcpy(bitmap.reserved76, &d, sizeof d);
        request.rowCallback = takeRow;
        request.userData = 0xDA7A;
        request.callbackInfo = 0xC0DE;
        request.passValue1 = 11;
        request.passValue2 = 22;
        bitmap.inheritedSetting = 5;
    }
    int32_t loadBitmap(const Bytes& bytes, int32_t width, int32_t height, int32_t fitMode) {
        path = write("load.dgn", bytes);
        request.fileName = path.c_str();
        request.bitmap = &bitmap;
        request.requestedWidth = width;
        request.requestedHeight = height;
        request.fitMode = fitMode;
        return module().load(&request);
    }

    // Red where the drawing's lines are: little blue and green, much red.
    static bool red(const Bytes& row, size_t x) {
        return row[3 * x] < 128 && row[3 * x + 1] < 128 && row[3 * x + 2] > 128;
    }
    static size_t redPixels(const Bytes& row, int32_t width) {
        size_t n = 0;
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) n += red(row, x) ? 1 : 0;
        return n;
    }

    LoadRequest request;
    BitmapHandle bitmap;
    Delivery delivery;
    std::string path;
};

TEST_F(ModuleLoad, DrawingResult) {
    path = write("load.dgn", moduletest::redDrawing().bytes());
    Drawing drawing;
    std::memset(&drawing, 0x77, sizeof drawing);
    request.fileName = path.c_str();
    request.drawing = &drawing;
    ASSERT_EQ(module().load(&request), FLT_OK);
    EXPECT_EQ(vkObjectCount(&drawing), 2);
    VkExtents e;
    ASSERT_EQ(vkGetExtents(&drawing, &e), VK_OK);
    EXPECT_EQ(e.valid, 1);
    EXPECT_EQ(e.minX, 0.0);
    EXPECT_EQ(e.maxX, 100.0);
    EXPECT_EQ(e.minY, 0.0);
    EXPECT_EQ(e.maxY, 50.0);
    PenDesc pen;
    ASSERT_EQ(vkPenCount(&drawing), 1);
    ASSERT_EQ(vkGetPen(&drawing, 0, &pen), VK_OK);
    EXPECT_EQ(pen.color, 0x000000FFu);
    vkDrawingFree(&drawing);  // the host owns the copy
}

// The picture arrives top row first: the long top line in the first rows, the
// short bottom one in the last.
TEST_F(ModuleLoad, BitmapRowsTopFirst) {
    delivery.bytesPerLine = 1200;
    ASSERT_EQ(loadBitmap(moduletest::redDrawing().bytes(), 0, -3, 0), FLT_OK);
    ASSERT_EQ(delivery.rows.size(), 200u);  // fitted to 400 x 200
    EXPECT_FALSE(delivery.wrongArguments);
    EXPECT_EQ(delivery.flags.front(), 7);
    EXPECT_EQ(delivery.flags.back(), 11);
    for (size_t r = 1; r + 1 < delivery.flags.size(); ++r) ASSERT_EQ(delivery.flags[r], 3);

    int first = -1, last = -1;
    for (size_t r = 0; r < delivery.rows.size(); ++r) {
        if (redPixels(delivery.rows[r], 400) == 0) continue;
        if (first < 0) first = static_cast<int>(r);
        last = static_cast<int>(r);
    }
    ASSERT_GE(first, 0) << "nothing drawn";
    EXPECT_LT(first, 40);
    EXPECT_GT(last, 160);
    EXPECT_GT(redPixels(delivery.rows[first], 400), 4 * redPixels(delivery.rows[last], 400));
    // The background is white.
    EXPECT_EQ(delivery.rows[100][600], 255);
    // The host's bitmap got its three fields and nothing else.
    BitmapHandle expected;
    std::memset(&expected, 0, sizeof expected);
    Delivery* d = &delivery;
    std::memcpy(expected.reserved76, &d, sizeof d);
    expected.passValue1 = 11;
    expected.passValue2 = 22;
    expected.inheritedSetting = 0;
    EXPECT_EQ(std::memcmp(&bitmap, &expected, sizeof bitmap), 0);
}

TEST_F(ModuleLoad, HostStopsTheDelivery) {
    delivery.bytesPerLine = 12;
    delivery.stopAt = 1;
    delivery.stopWith = 0;
    EXPECT_EQ(loadBitmap(moduletest::redDrawing().bytes(), 4, 3, 1), 0);
    EXPECT_EQ(delivery.rows.size(), 2u);
}

TEST_F(ModuleLoad, RefusedLoads) {
    delivery.bytesPerLine = 12;
    const fixture::DgnFile drawing = moduletest::redDrawing();
    EXPECT_EQ(loadBitmap(drawing.truncated(drawing.bytes().size() - 2), 4, 4, 1), FLT_READ_FAILED);
    // Too large for the raster kernel: its status comes back unchanged.
    EXPECT_EQ(loadBitmap(drawing.bytes(), 2000000000, 2000000000, 1), RK_ERROR_TOO_LARGE);
    request.fileName = "/nonexistent/dir/none.dgn";
    EXPECT_EQ(module().load(&request), FLT_OPEN_FAILED);
    EXPECT_TRUE(delivery.rows.empty());
    EXPECT_EQ(bitmap.inheritedSetting, 5u);
}

// The load does not check the signature: any bytes are read as elements.
TEST_F(ModuleLoad, NoSignatureCheck) {
    delivery.bytesPerLine = 8;
    EXPECT_EQ(loadBitmap({0x09, 0x08, 0x00, 0x00}, 2, 2, 0), FLT_OK);
    EXPECT_EQ(delivery.rows.size(), 2u);
}

}  // namespace
