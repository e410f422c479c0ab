// The drawing surface of the vector kernel. The kernel's store, extents,
// fitting and transform are platform-neutral; everything that touches pixels
// goes through a Painter, so that another renderer (GDI, say) can replace the
// anti-aliasing one without changing the rest.
//
// Device coordinates: x to the right, y downwards, in pixels; the pixel in
// column i of the picture's row j (row 0 the top row of the picture) is centred
// on (i, j).
#ifndef DGN_TOOLKIT_VECTOR_RENDER_PAINTER_H
#define DGN_TOOLKIT_VECTOR_RENDER_PAINTER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "toolkit/raster/raster_toolkit.h"
#include "toolkit/vector/pens_and_arcs.h"

namespace vk {

struct DevicePoint {
    double x;
    double y;
};

// A rectangle of whole pixels: columns left..right-1, rows top..bottom-1.
struct PixelBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct PenStyle {
    int32_t style;   // PEN_STYLE_*; anything else draws solid
    double width;    // device pixels, at least 1
    uint32_t color;  // 0x00BBGGRR
};

struct BrushStyle {
    bool fill;       // false: hollow
    uint32_t color;  // 0x00BBGGRR
};

class Painter {
  public:
    virtual ~Painter() = default;

    // Starts drawing into `target`; nothing outside `clip` (which lies inside
    // the target) is touched. Returns false when the target cannot be used.
    virtual bool begin(const RkRenderTarget& target, const PixelBox& clip) = 0;
    // Completes everything drawn since begin.
    virtual void end() = 0;

    // From now on writes only the rows top..bottom-1 (top < bottom, within the
    // clip). Every shape is still placed as for the whole clip, and a dashed
    // stroke still cut to it, so that its pattern runs on; what lies beyond
    // the rows and the pen's reach may be left out. A picture drawn band by
    // band is then the picture drawn whole but for the last bits of
    // antialiasing where strokes cross from band to band. False when the
    // painter cannot; it then draws into the whole clip.
    virtual bool limitRows(int32_t top, int32_t bottom) {
        (void)top;
        (void)bottom;
        return false;
    }

    // Whether the painter can keep its writes to a part of the rows set by
    // limitRows (see limitWrites).
    virtual bool writesPartsOfRows() const { return false; }
    // From now on writes only the rows top..bottom-1 of those set by the last
    // limitRows, which sets all of them again. Everything is placed and cut
    // as for all of those rows, so each pixel written gets exactly what a
    // painter writing all of them writes there: the parts of a band's rows
    // can be drawn by several painters at once. Only where
    // writesPartsOfRows().
    virtual void limitWrites(int32_t top, int32_t bottom) {
        (void)top;
        (void)bottom;
    }

    // Paints the pixels of `box` (clipped) with `color`, without blending.
    virtual void fillRect(const PixelBox& box, uint32_t color) = 0;

    virtual void setPen(const PenStyle& pen) = 0;
    virtual void setBrush(const BrushStyle& brush) = 0;

    // A segment with the current pen. A segment of no length draws a dot as
    // wide as the pen. Consecutive segments may be joined into one stroke.
    virtual void line(DevicePoint from, DevicePoint to) = 0;
    // The segments p[0]-p[1], ..., p[n-2]-p[n-1], as line() draws them one
    // after the other.
    virtual void lines(const DevicePoint* p, size_t n) {
        for (size_t i = 1; i < n; ++i) line(p[i - 1], p[i]);
    }
    // A closed polygon: filled with the current brush, then outlined.
    virtual void polygon(const DevicePoint* corners, int count) = 0;
    // A whole ellipse with semi-axes rx, ry >= 0 along x and y: filled, then outlined.
    virtual void ellipse(DevicePoint center, double rx, double ry) = 0;
    // An open arc of that ellipse, outlined only: the points
    // center + (rx cos a, -ry sin a) for a from `start` to `start + sweep`
    // (radians, 0 < sweep <= 2 pi), counter-clockwise as seen.
    virtual void arc(DevicePoint center, double rx, double ry, double start, double sweep) = 0;
};

// The platform's painter.
std::unique_ptr<Painter> makePainter();

}  // namespace vk

#endif
