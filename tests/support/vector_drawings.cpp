/*
 * Draws vector drawings into a 24-bit raster-kernel bitmap and keeps a copy of its pixels for
 * tests to inspect. The constructor fills the bitmap and opens a device context on it; each render
 * draws and then refreshes the copy, which the pixel queries read without going back to the
 * kernel. Those queries need a bitmap that was allocated, since an earlier return leaves the copy
 * empty.
 */
#include "tests/support/vector_drawings.h"

namespace vt {

Canvas::Canvas(int32_t width, int32_t height, uint32_t fill) : width_(width), height_(height) {
    if (rkInitBitmap(&bitmap_, width, height, 24) != RK_OK) return;
    if (rkAllocateBitmap(&bitmap_, 1) != RK_OK) return;
    rkFillBitmap(&bitmap_, fill);
    dc_ = rkCreateBitmapDC(&bitmap_);
    readBack();
}

Canvas::~Canvas() {
    if (dc_ != 0) rkDeleteBitmapDC(dc_);
    rkFreeBitmap(&bitmap_);
}

int32_t Canvas::render(Drawing* drawing) { return render(drawing, KRect{0, 0, width_, height_}); }

int32_t Canvas::render(Drawing* drawing, KRect rect, KPoint offset) {
    drawing->destinationRect = rect;
    const int32_t status = vkRender(drawing, &offset);
    readBack();
    return status;
}

void Canvas::readBack() {
    bytesPerLine_ = bitmap_.bytesPerLine;
    rows_.assign(size_t(bytesPerLine_) * height_, 0);
    rkAccessBitmap(&bitmap_);
    for (int32_t row = 0; row < height_; ++row)
        rkGetRow(&bitmap_, rows_.data() + size_t(row) * bytesPerLine_, row, bytesPerLine_);
    rkReleaseBitmap(&bitmap_);
}

uint32_t Canvas::at(int32_t x, int32_t top) const {
    // Rows run bottom up: with 10 rows, top 0 reads row 9. Bytes 255, 0, 0 give 0x00FF0000.
    const uint8_t* p = rows_.data() + size_t(height_ - 1 - top) * bytesPerLine_ + 3 * size_t(x);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

int Canvas::count(int32_t x0, int32_t top0, int32_t x1, int32_t top1,
                  const std::function<bool(uint32_t)>& inked) const {
    int n = 0;
    for (int32_t top = top0; top < top1; ++top)
        for (int32_t x = x0; x < x1; ++x) n += inked(at(x, top)) ? 1 : 0;
    return n;
}

}  // namespace vt
