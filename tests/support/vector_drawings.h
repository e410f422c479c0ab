// Records, drawings and a real raster-kernel bitmap for the vector kernel's tests.
#ifndef DGN_TESTS_SUPPORT_VECTOR_DRAWINGS_H
#define DGN_TESTS_SUPPORT_VECTOR_DRAWINGS_H

#include <stdint.h>

#include <functional>
#include <vector>

#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/records.h"
#include "dgnfilter/vectorkernel.h"
#include "tests/support/draw_records.h"

namespace vt {

using drawrecords::brush;
using drawrecords::ellipse;
using drawrecords::line;
using drawrecords::pen;
using drawrecords::polygon;
using drawrecords::pt;

// An arc from `startDeg` to `endDeg` (whole degrees), end points made as the
// filter makes them.
inline EllipseObject arc(DrawPoint c, float rx, float ry, int32_t startDeg, int32_t endDeg,
                         int32_t penId) {
    EllipseObject e = ellipse(c, rx, ry, penId, -1);
    e.fullEllipse = 0;
    e.start = pt(float(c.x + rx * vkCosDeg(startDeg)), float(c.y + ry * vkSinDeg(startDeg)), c.z);
    e.end = pt(float(c.x + rx * vkCosDeg(endDeg)), float(c.y + ry * vkSinDeg(endDeg)), c.z);
    return e;
}

// A drawing that frees itself.
struct TestDrawing {
    Drawing d;
    TestDrawing() { vkDrawingInit(&d); }
    ~TestDrawing() { vkDrawingFree(&d); }
    TestDrawing(const TestDrawing&) = delete;
    TestDrawing& operator=(const TestDrawing&) = delete;
    Drawing* get() { return &d; }
};

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;
constexpr uint32_t kRed = 0x000000FF;
constexpr uint32_t kGreen = 0x0000FF00;
constexpr uint32_t kBlue = 0x00FF0000;

// A 24-bit bitmap of the raster kernel, the calling thread's render target
// while it lives. Pixels are read back by (column, row from the top).
class Canvas {
  public:
    Canvas(int32_t width, int32_t height, uint32_t fill = kBlack);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool ok() const { return dc_ != 0; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // Renders over the rectangle {0, 0, width, height} (or `rect`) and reads the
    // pixels back; returns vkRender's status.
    int32_t render(Drawing* drawing);
    int32_t render(Drawing* drawing, KRect rect, KPoint offset = KPoint{0, 0});

    // 0x00BBGGRR of the pixel in column x, `top` rows below the top row.
    uint32_t at(int32_t x, int32_t top) const;
    // Pixels of the box [x0, x1) x [top0, top1) for which `inked` holds.
    int count(int32_t x0, int32_t top0, int32_t x1, int32_t top1,
              const std::function<bool(uint32_t)>& inked) const;
    int countAll(const std::function<bool(uint32_t)>& inked) const {
        return count(0, 0, width_, height_, inked);
    }
    // The bitmap's rows as the kernel keeps them, the bottom row first.
    const std::vector<uint8_t>& rows() const { return rows_; }

  private:
    void readBack();

    BitmapHandle bitmap_{};
    DeviceContext dc_ = 0;
    int32_t width_, height_;
    std::vector<uint8_t> rows_;  // kernel row order: row 0 is the bottom
    uint32_t bytesPerLine_ = 0;
};

inline bool notWhite(uint32_t c) { return c != kWhite; }

}  // namespace vt

#endif
