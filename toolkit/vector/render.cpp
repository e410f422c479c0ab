/*
 * Draws a stored vector drawing into a rectangle of a bitmap, scaled evenly and centred.
 * renderDrawing clips the rectangle to the bitmap, opens the painter, fills the background and
 * derives one Transform and one cull box from the store's extents and widest pen. ItemPainter then
 * takes the items in store order, so later ones lie over earlier ones, maps their points to device
 * pixels and passes lines, polygons, ellipses and arcs to the Painter. Shapes too small to show
 * become dots, asked for as a line whose ends are equal. Once begin has succeeded, every path must
 * reach end, where GdiPainter flushes its pending polyline and restores the device context.
 */
#include "toolkit/vector/render.h"

#include <algorithm>
#include <cmath>

namespace vk {

namespace {

// Consecutive vertices of a chain closer than this (in pixels, along both
// axes) are merged: the picture cannot show the difference.
constexpr double kMergeDistance = 0.5;

// Maps drawing coordinates, y up, to device pixels, y down, hence the minus in the y term. With
// scale 2, drawY 10 and deviceY 50, a point at y 15 lands on 50 - 5 * 2 = 40.
struct Transform {
    double scale;
    double drawX, drawY;      // centre of the extents
    double deviceX, deviceY;  // centre of the destination rectangle

    DevicePoint map(double x, double y) const {
        return DevicePoint{deviceX + (x - drawX) * scale, deviceY - (y - drawY) * scale};
    }
};

// Needs at least one point, since p[0] is read unconditionally. A level or upright segment gives a
// box of no height or width, which boxesOverlap still accepts because its comparisons are
// inclusive.
Box boundsOf(const DevicePoint* p, int n) {
    Box b{p[0].x, p[0].y, p[0].x, p[0].y};
    for (int i = 1; i < n; ++i) {
        b.minX = std::min(b.minX, p[i].x);
        b.maxX = std::max(b.maxX, p[i].x);
        b.minY = std::min(b.minY, p[i].y);
        b.maxY = std::max(b.maxY, p[i].y);
    }
    return b;
}

// Clears the top byte, so 0xFF102030 becomes 0x00102030.
uint32_t rgb(uint32_t color) { return color & 0x00FFFFFFu; }

// An object whose whole box is this small (in pixels, along both axes) is
// drawn as one dot of its pen: its stroke covers its inside and more, and the
// picture cannot show its shape.
bool belowPixel(const Box& b) {
    return b.maxX - b.minX < kMergeDistance && b.maxY - b.minY < kMergeDistance;
}

DevicePoint centreOf(const Box& b) {
    return DevicePoint{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2};
}

// Keeps references only, so the store, transform, cull box and painter must outlive it. It also
// remembers the pen last set, which holds only while nothing else changes the painter's pen.
class ItemPainter {
  public:
    ItemPainter(const Store& store, const Transform& t, const Box& cull, Painter& painter)
        : store_(store), t_(t), cull_(cull), painter_(painter) {}

    void draw(const Item& item) {
        usePen(item.pen);
        const Points v = store_.pointsOf(item);
        switch (item.kind) {
            case ItemKind::Lines:
                chain(v, item.count);
                break;
            case ItemKind::Polygon:
                polygon(v, item.brush);
                break;
            case ItemKind::Ellipse:
                ellipse(v, item.brush);
                break;
            case ItemKind::Arc:
                arc(v);
                break;
        }
    }

  private:
    void usePen(int32_t id) {
        if (id == currentPen_) return;
        const PenDesc& pen = store_.pen(id);
        painter_.setPen(PenStyle{pen.style, penWidthPixels(pen), rgb(pen.color)});
        currentPen_ = id;
    }

    // Without a brush, or with a style other than solid, a shape is only outlined.
    void useBrush(int32_t id) {
        if (id == VK_NO_ID) {
            painter_.setBrush(BrushStyle{false, 0});
            return;
        }
        const BrushDesc& brush = store_.brush(id);
        painter_.setBrush(BrushStyle{brush.style == BRUSH_STYLE_SOLID, rgb(brush.color)});
    }

    DevicePoint map(const Points& v, uint32_t k) const { return t_.map(v.x(k), v.y(k)); }

    // Reads segments + 1 points. Nearness is measured from the last vertex kept, not from the
    // previous one, so small steps add up: with steps of 0.2 pixels along x, those at 0.2 and 0.4
    // are dropped and the one at 0.6 is kept.
    void chain(const Points& v, uint32_t segments) {
        const DevicePoint first = map(v, 0);
        DevicePoint last = first;
        for (uint32_t k = 1; k <= segments; ++k) {
            const DevicePoint p = map(v, k);
            const bool near = std::fabs(p.x - last.x) < kMergeDistance &&
                              std::fabs(p.y - last.y) < kMergeDistance;
            // The final vertex is kept however near it is, so the chain ends where the drawing
            // says.
            if (k < segments && near) continue;
            const DevicePoint ends[2] = {last, p};
            const Box box = boundsOf(ends, 2);
            if (boxesOverlap(box, cull_)) {
                // A chain that never left its first pixel is a dot.
                if (near && last.x == first.x && last.y == first.y) {
                    const DevicePoint c = centreOf(box);
                    painter_.line(c, c);
                } else {
                    painter_.line(last, p);
                }
            }
            // Moves on even when the segment was culled, so the next one starts at the right
            // place. Passing the identical point as end and next start also matters: GdiPainter
            // joins segments only when their coordinates are exactly equal.
            last = p;
        }
    }

    void polygon(const Points& v, int32_t brush) {
        DevicePoint corners[4];
        for (uint32_t i = 0; i < 4; ++i) corners[i] = map(v, i);
        const Box box = boundsOf(corners, 4);
        if (!boxesOverlap(box, cull_)) return;
        if (belowPixel(box)) {
            const DevicePoint c = centreOf(box);
            painter_.line(c, c);
            return;
        }
        useBrush(brush);
        painter_.polygon(corners, 4);
    }

    // The device centre and semi-axes of an ellipse item; false when it lies
    // outside the picture.
    bool place(const Points& v, DevicePoint& c, double& rx, double& ry) const {
        c = map(v, 0);
        // Point 1 holds the semi-axes, not a position, so it is scaled but not shifted or flipped;
        // its signs are dropped.
        rx = std::fabs(static_cast<double>(v.x(1))) * t_.scale;
        ry = std::fabs(static_cast<double>(v.y(1))) * t_.scale;
        return boxesOverlap(Box{c.x - rx, c.y - ry, c.x + rx, c.y + ry}, cull_);
    }

    void ellipse(const Points& v, int32_t brush) {
        DevicePoint c;
        double rx, ry;
        if (!place(v, c, rx, ry)) return;
        if (2 * rx < kMergeDistance && 2 * ry < kMergeDistance) {
            painter_.line(c, c);
            return;
        }
        // Set only once the shape is known to need filling, as GdiPainter's setBrush flushes on
        // each call.
        useBrush(brush);
        painter_.ellipse(c, rx, ry);
    }

    // Culled by the box of the whole ellipse, so an arc may be passed on though its own part lies
    // outside the picture.
    void arc(const Points& v) {
        DevicePoint c;
        double rx, ry;
        if (!place(v, c, rx, ry)) return;
        if (2 * rx < kMergeDistance && 2 * ry < kMergeDistance) {
            painter_.line(c, c);
            return;
        }
        // Points 2 and 3 give the rays of the two ends. The angles are taken in drawing
        // coordinates and stay valid on the device, because x and y share one scale and the
        // painter subtracts the sine term for y.
        const ArcAngles a =
            arcAngles(v.x(0), v.y(0), v.x(1), v.y(1), v.x(2), v.y(2), v.x(3), v.y(3));
        painter_.arc(c, rx, ry, a.start, a.sweep);
    }

    const Store& store_;
    const Transform& t_;
    const Box& cull_;
    Painter& painter_;
    int32_t currentPen_ = VK_NO_ID;
};

}  // namespace

int32_t renderDrawing(const Drawing& drawing, const Store* store, KPoint offset,
                      const RkRenderTarget& target, Painter& painter) {
    const KRect& r = drawing.destinationRect;
    // Widened to 64 bits before adding, since the sum of two 32-bit coordinates could overflow.
    const int64_t left = int64_t{r.left} + offset.x, right = int64_t{r.right} + offset.x;
    const int64_t top = int64_t{r.top} + offset.y, bottom = int64_t{r.bottom} + offset.y;
    if (right <= left || bottom <= top) return VK_OK;  // nothing to draw into

    const int64_t clipLeft = std::max<int64_t>(left, 0), clipTop = std::max<int64_t>(top, 0);
    const int64_t clipRight = std::min<int64_t>(right, target.width);
    const int64_t clipBottom = std::min<int64_t>(bottom, target.height);
    if (clipRight <= clipLeft || clipBottom <= clipTop) return VK_OK;  // off the bitmap
    const PixelBox clip{static_cast<int32_t>(clipLeft), static_cast<int32_t>(clipTop),
                        static_cast<int32_t>(clipRight), static_cast<int32_t>(clipBottom)};

    if (!painter.begin(target, clip)) return VK_ERROR_BAD_PARAMETER;
    if (drawing.backgroundMode == 1) painter.fillRect(clip, rgb(drawing.backgroundColor));
    if (store == nullptr || !store->hasExtents()) {
        painter.end();
        return VK_OK;
    }

    // The extents go into the rectangle's pixel centres less a margin that
    // keeps the widest stroke whole; one scale for x and y, centred.
    const int64_t width = right - left, height = bottom - top;
    int64_t margin = static_cast<int64_t>(std::ceil(store->widestPen() / 2.0)) + 1;
    // Limits the margin so that the room below never turns negative: a side of 10 pixels allows at
    // most 4, leaving 10 - 1 - 8 = 1.
    margin = std::max<int64_t>(0, std::min(margin, (std::min(width, height) - 1) / 2));
    const double roomX = static_cast<double>(width - 1 - 2 * margin);
    const double roomY = static_cast<double>(height - 1 - 2 * margin);
    const Box& e = store->extents();
    const double extentX = e.maxX - e.minX, extentY = e.maxY - e.minY;
    // A flat extent is left out to avoid dividing by zero, and a single point keeps scale 1 and
    // lands in the centre. For a 100 by 50 rectangle, margin 3 and extents 200 by 50, the rooms
    // are 93 and 43, so the scale is min(0.465, 0.86) = 0.465.
    double scale = 1.0;
    if (extentX > 0 && extentY > 0)
        scale = std::min(roomX / extentX, roomY / extentY);
    else if (extentX > 0)
        scale = roomX / extentX;
    else if (extentY > 0)
        scale = roomY / extentY;
    // The centre comes from the whole rectangle, not the clipped one, so a rectangle partly off
    // the bitmap shows a cut picture rather than a shrunken one. Pixel centres run from left to
    // right - 1, hence width - 1.
    const Transform t{scale, e.minX + extentX / 2, e.minY + extentY / 2,
                      static_cast<double>(left) + static_cast<double>(width - 1) / 2,
                      static_cast<double>(top) + static_cast<double>(height - 1) / 2};

    // Objects whose box misses the picture (with room for the pen) are skipped.
    const double reach = store->widestPen() / 2 + 2;
    // Pixels are centred on whole numbers, so a clip from 0 to 100 covers -0.5 to 99.5 before the
    // pen's reach is added.
    const Box cull{clip.left - 0.5 - reach, clip.top - 0.5 - reach, clip.right - 0.5 + reach,
                   clip.bottom - 0.5 + reach};

    ItemPainter items(*store, t, cull, painter);
    for (const Item& item : store->items()) items.draw(item);
    painter.end();
    return VK_OK;
}

}  // namespace vk
