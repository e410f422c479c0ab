// The painter of Windows builds: GDI, on the memory device context that the
// raster kernel makes over the bitmap's own pixels (a 24-bit bottom-up DIB
// section), so everything drawn lands in the bitmap itself.
//
// GDI takes whole device units: a pixel centred on (i, j) is GDI's pixel
// (i, j). Geometry is cut to the picture (plus the pen's reach) in double
// precision before it is rounded, so huge coordinates never reach GDI; whole
// ellipses and arcs of a reasonable size are GDI's own Ellipse and Arc, bigger
// ones are followed by polygons and polylines.
#if defined(_WIN32)

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "toolkit/vector/render/geometry.h"
#include "toolkit/vector/render/painter.h"

namespace vk {

namespace {

int cosmeticStyleOf(int32_t style) {
    switch (style) {
        case PEN_STYLE_DASH:
            return PS_DASH;
        case PEN_STYLE_DOT:
            return PS_DOT;
        case PEN_STYLE_DASH_DOT:
            return PS_DASHDOT;
        case PEN_STYLE_DASH_DOT_DOT:
            return PS_DASHDOTDOT;
        default:
            return PS_SOLID;
    }
}

// Semi-axes up to this many pixels go to GDI's Ellipse and Arc as they are.
constexpr double kNativeRadius = 32768.0;
// Distance of the points that give Arc the directions of its ends: far enough
// that rounding them moves the ends by a fraction of a pixel.
constexpr double kRadialDistance = 1 << 20;
// Points batched into one polyline.
constexpr size_t kBatchPoints = 4096;

bool samePoint(DevicePoint a, DevicePoint b) { return a.x == b.x && a.y == b.y; }

bool inside(DevicePoint p, const Box& b) {
    return p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY;
}

// Call only for points inside the stroke box, which lies within the picture
// plus a few pixels: the values fit GDI's coordinates.
POINT toPoint(DevicePoint p) {
    return POINT{static_cast<LONG>(std::lround(p.x)), static_cast<LONG>(std::lround(p.y))};
}

// The polygon cut to `box` (one edge of the box after the other). Its fill
// inside the box is that of the whole polygon; edges along the box lie outside
// what is shown.
void clipPolygon(const DevicePoint* p, int n, const Box& box, std::vector<DevicePoint>& out) {
    std::vector<DevicePoint> current(p, p + n), next;
    auto cut = [&](auto isInside, auto cross) {
        next.clear();
        const size_t count = current.size();
        for (size_t i = 0; i < count; ++i) {
            const DevicePoint a = current[i], b = current[(i + 1) % count];
            const bool ia = isInside(a), ib = isInside(b);
            if (ia) next.push_back(a);
            if (ia != ib) next.push_back(cross(a, b));
        }
        current.swap(next);
    };
    auto atX = [](DevicePoint a, DevicePoint b, double x) {
        const double t = (x - a.x) / (b.x - a.x);
        return DevicePoint{x, a.y + (b.y - a.y) * t};
    };
    auto atY = [](DevicePoint a, DevicePoint b, double y) {
        const double t = (y - a.y) / (b.y - a.y);
        return DevicePoint{a.x + (b.x - a.x) * t, y};
    };
    cut([&](DevicePoint q) { return q.x >= box.minX; },
        [&](DevicePoint a, DevicePoint b) { return atX(a, b, box.minX); });
    cut([&](DevicePoint q) { return q.x <= box.maxX; },
        [&](DevicePoint a, DevicePoint b) { return atX(a, b, box.maxX); });
    cut([&](DevicePoint q) { return q.y >= box.minY; },
        [&](DevicePoint a, DevicePoint b) { return atY(a, b, box.minY); });
    cut([&](DevicePoint q) { return q.y <= box.maxY; },
        [&](DevicePoint a, DevicePoint b) { return atY(a, b, box.maxY); });
    out.swap(current);
}

class GdiPainter final : public Painter {
  public:
    ~GdiPainter() override { release(); }

    bool begin(const RkRenderTarget& target, const PixelBox& clip) override {
        release();
        HDC dc = reinterpret_cast<HDC>(target.dc);
        if (dc == nullptr || GetObjectType(dc) != OBJ_MEMDC) return false;
        const int saved = SaveDC(dc);
        if (saved == 0) return false;
        dc_ = dc;
        saved_ = saved;
        IntersectClipRect(dc_, clip.left, clip.top, clip.right, clip.bottom);
        SetBkMode(dc_, TRANSPARENT);
        SetROP2(dc_, R2_COPYPEN);
        SetPolyFillMode(dc_, ALTERNATE);
        SetArcDirection(dc_, AD_COUNTERCLOCKWISE);
        clip_ = clip;
        pen_ = PenStyle{-1, 0, 0};
        setPen(PenStyle{PEN_STYLE_SOLID, 1.0, 0});
        setBrush(BrushStyle{false, 0});
        return true;
    }

    void end() override {
        if (dc_ == nullptr) return;
        flush();
        release();
    }

    void fillRect(const PixelBox& box, uint32_t color) override {
        if (dc_ == nullptr) return;
        flush();
        const RECT r{std::max(box.left, clip_.left), std::max(box.top, clip_.top),
                     std::min(box.right, clip_.right), std::min(box.bottom, clip_.bottom)};
        if (r.left >= r.right || r.top >= r.bottom) return;
        HBRUSH brush = CreateSolidBrush(color);
        if (brush == nullptr) return;
        FillRect(dc_, &r, brush);
        DeleteObject(brush);
    }

    void setPen(const PenStyle& pen) override {
        if (dc_ == nullptr) return;
        if (pen.style == pen_.style && pen.width == pen_.width && pen.color == pen_.color) return;
        flush();
        pen_ = pen;
        const double reach = pen.width / 2 + 2;
        strokeClip_ = Box{clip_.left - reach, clip_.top - reach, clip_.right - 1 + reach,
                          clip_.bottom - 1 + reach};
        width_ = std::max(1L, std::lround(pen.width));
        const COLORREF color = pen.color & 0x00FFFFFFu;
        HPEN made = nullptr;
        if (width_ <= 1) {
            // Cosmetic: one pixel wide, GDI's own patterns.
            made = CreatePen(cosmeticStyleOf(pen.style), 1, color);
        } else {
            // Geometric, so that the style holds at every width: dashes scaled
            // by the width with flat ends, solid strokes with round ends.
            LOGBRUSH brush{BS_SOLID, color, 0};
            const DWORD width = static_cast<DWORD>(width_);  // two or more here
            if (const DashPattern* pattern = patternOf(pen.style)) {
                DWORD lengths[6];
                for (int i = 0; i < pattern->count; ++i)
                    lengths[i] = static_cast<DWORD>(pattern->lengths[i]) * width;
                made = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT | PS_JOIN_ROUND,
                                    width, &brush, static_cast<DWORD>(pattern->count), lengths);
            } else {
                made = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                                    width, &brush, 0, nullptr);
            }
        }
        SelectObject(dc_, made != nullptr ? made : GetStockObject(NULL_PEN));
        if (penObject_ != nullptr) DeleteObject(penObject_);
        penObject_ = made;
    }

    void setBrush(const BrushStyle& brush) override {
        if (dc_ == nullptr) return;
        flush();
        HBRUSH made = brush.fill ? CreateSolidBrush(brush.color & 0x00FFFFFFu) : nullptr;
        SelectObject(dc_, made != nullptr ? made : GetStockObject(NULL_BRUSH));
        if (brushObject_ != nullptr) DeleteObject(brushObject_);
        brushObject_ = made;
    }

    void line(DevicePoint from, DevicePoint to) override {
        if (dc_ == nullptr) return;
        if (samePoint(from, to)) {
            flush();
            dot(from);
            return;
        }
        DevicePoint a = from, b = to;
        if (!clipSegment(a, b, strokeClip_)) {
            flush();
            return;
        }
        // Segments that follow each other make one polyline, so that a dash
        // pattern runs on over the joints.
        if (chain_.empty() || !samePoint(a, chain_.back()) || !samePoint(a, from)) {
            flush();
            chain_.push_back(a);
        }
        chain_.push_back(b);
        if (!samePoint(b, to) || chain_.size() >= kBatchPoints) flush();
    }

    void polygon(const DevicePoint* corners, int count) override {
        if (dc_ == nullptr || count <= 0) return;
        flush();
        shape(corners, count);
    }

    void ellipse(DevicePoint c, double rx, double ry) override {
        if (dc_ == nullptr) return;
        flush();
        if (rx < 0.5 && ry < 0.5) {
            dot(c);
            return;
        }
        if (rx < 0.5 || ry < 0.5) {  // flat: a segment through the centre
            line(DevicePoint{c.x - rx, c.y - ry}, DevicePoint{c.x + rx, c.y + ry});
            flush();
            return;
        }
        if (native(c, rx, ry)) {
            const DevicePoint lt{c.x - rx, c.y - ry}, rb{c.x + rx, c.y + ry};
            const POINT a = toPoint(lt), b = toPoint(rb);
            Ellipse(dc_, a.x, a.y, b.x + 1, b.y + 1);
            return;
        }
        const int steps = std::max(4, ellipseSteps(std::max(rx, ry), kTwoPi));
        points_.resize(static_cast<size_t>(steps));
        for (size_t i = 0; i < points_.size(); ++i) {
            const double angle = kTwoPi * static_cast<double>(i) / steps;
            points_[i] = DevicePoint{c.x + rx * std::cos(angle), c.y - ry * std::sin(angle)};
        }
        shape(points_.data(), steps);
    }

    void arc(DevicePoint c, double rx, double ry, double start, double sweep) override {
        if (dc_ == nullptr) return;
        flush();
        const DevicePoint first{c.x + rx * std::cos(start), c.y - ry * std::sin(start)};
        const DevicePoint last{c.x + rx * std::cos(start + sweep),
                               c.y - ry * std::sin(start + sweep)};
        if (!(sweep > 0) || (rx == 0 && ry == 0)) {
            dot(first);
            return;
        }
        const bool whole = sweep >= kTwoPi;
        if (!whole && sweep * std::max(rx, ry) < 2) {  // shorter than two pixels
            line(first, last);
            flush();
            return;
        }
        if (rx >= 0.5 && ry >= 0.5 && native(c, rx, ry)) {
            const POINT a = toPoint(DevicePoint{c.x - rx, c.y - ry});
            const POINT b = toPoint(DevicePoint{c.x + rx, c.y + ry});
            const POINT s = radial(c, rx, ry, start);
            const POINT e = whole ? s : radial(c, rx, ry, start + sweep);
            if (whole || s.x != e.x || s.y != e.y) {
                Arc(dc_, a.x, a.y, b.x + 1, b.y + 1, s.x, s.y, e.x, e.y);
                return;
            }
        }
        // Followed point by point.
        const int steps = std::max(1, ellipseSteps(std::max(rx, ry), sweep));
        DevicePoint previous = first;
        for (int i = 1; i <= steps; ++i) {
            const double angle = start + sweep * i / steps;
            const DevicePoint p{c.x + rx * std::cos(angle), c.y - ry * std::sin(angle)};
            line(previous, p);
            previous = p;
        }
        flush();
    }

  private:
    // An ellipse that GDI can take as it is: not too big, and near the picture.
    bool native(DevicePoint c, double rx, double ry) const {
        if (rx > kNativeRadius || ry > kNativeRadius) return false;
        const Box reach{strokeClip_.minX - kNativeRadius, strokeClip_.minY - kNativeRadius,
                        strokeClip_.maxX + kNativeRadius, strokeClip_.maxY + kNativeRadius};
        return inside(c, reach);
    }

    // A point on the ray from the centre through the ellipse's point at
    // `angle`, far out so that its rounding hardly turns the ray.
    POINT radial(DevicePoint c, double rx, double ry, double angle) const {
        const double dx = rx * std::cos(angle), dy = -ry * std::sin(angle);
        const double length = std::hypot(dx, dy);
        const double k = length > 0 ? kRadialDistance / length : 0;
        return POINT{static_cast<LONG>(std::lround(c.x + dx * k)),
                     static_cast<LONG>(std::lround(c.y + dy * k))};
    }

    // A closed shape: filled with the brush and outlined with the pen.
    void shape(const DevicePoint* p, int n) {
        bool allSame = true;
        for (int i = 1; i < n && allSame; ++i) allSame = samePoint(p[i], p[0]);
        if (allSame) {
            dot(p[0]);
            return;
        }
        clipPolygon(p, n, strokeClip_, clipped_);
        if (clipped_.empty()) return;
        std::vector<POINT>& pts = polygonPoints_;
        pts.clear();
        for (const DevicePoint& q : clipped_) pts.push_back(toPoint(q));
        Polygon(dc_, pts.data(), static_cast<int>(pts.size()));
    }

    // A dot as wide as the pen.
    void dot(DevicePoint p) {
        if (!inside(p, strokeClip_)) return;
        const POINT centre = toPoint(p);
        const COLORREF color = pen_.color & 0x00FFFFFFu;
        if (width_ <= 1) {
            SetPixelV(dc_, centre.x, centre.y, color);
            return;
        }
        HBRUSH brush = CreateSolidBrush(color);
        if (brush == nullptr) return;
        HGDIOBJ oldPen = SelectObject(dc_, GetStockObject(NULL_PEN));
        HGDIOBJ oldBrush = SelectObject(dc_, brush);
        const double r = width_ / 2.0;
        // Without a pen GDI leaves out the last column and row: one more.
        Ellipse(dc_, static_cast<int>(std::lround(p.x - r)), static_cast<int>(std::lround(p.y - r)),
                static_cast<int>(std::lround(p.x + r)) + 1,
                static_cast<int>(std::lround(p.y + r)) + 1);
        SelectObject(dc_, oldBrush);
        SelectObject(dc_, oldPen);
        DeleteObject(brush);
    }

    void flush() {
        if (chain_.size() >= 2) {
            // Whole device units would turn a run of tiny segments into a
            // staircase: points that lie within a fraction of a pixel of the
            // polyline without them are left out before rounding.
            keep_.assign(chain_.size(), 0);
            keep_.front() = keep_.back() = 1;
            simplify(0, chain_.size() - 1);
            rounded_.clear();
            for (size_t i = 0; i < chain_.size(); ++i) {
                if (!keep_[i]) continue;
                const POINT q = toPoint(chain_[i]);
                if (rounded_.empty() || q.x != rounded_.back().x || q.y != rounded_.back().y)
                    rounded_.push_back(q);
            }
            if (rounded_.size() == 1) rounded_.push_back(rounded_.back());
            Polyline(dc_, rounded_.data(), static_cast<int>(rounded_.size()));
            // A cosmetic pen leaves out the last pixel of a polyline.
            if (width_ <= 1 && patternOf(pen_.style) == nullptr)
                SetPixelV(dc_, rounded_.back().x, rounded_.back().y, pen_.color & 0x00FFFFFFu);
        }
        chain_.clear();
    }

    // Marks the points of chain_[first..last] that the polyline needs (the
    // ends are marked by the caller), farthest first; iterative, so that a
    // long chain cannot exhaust the stack.
    void simplify(size_t first, size_t last) {
        constexpr double kTolerance = 0.25;  // pixels
        spans_.clear();
        spans_.push_back({first, last});
        while (!spans_.empty()) {
            const auto [a, b] = spans_.back();
            spans_.pop_back();
            if (b <= a + 1) continue;
            const DevicePoint p = chain_[a], q = chain_[b];
            const double dx = q.x - p.x, dy = q.y - p.y, squared = dx * dx + dy * dy;
            size_t farthest = a;
            double distance = -1;
            for (size_t i = a + 1; i < b; ++i) {
                // Distance to the segment p-q, not to its line: a chain that
                // turns back keeps its turning point.
                const double ex = chain_[i].x - p.x, ey = chain_[i].y - p.y;
                const double t =
                    squared > 0 ? std::clamp((ex * dx + ey * dy) / squared, 0.0, 1.0) : 0.0;
                const double d = std::hypot(ex - t * dx, ey - t * dy);
                if (d > distance) {
                    distance = d;
                    farthest = i;
                }
            }
            if (distance <= kTolerance) continue;
            keep_[farthest] = 1;
            spans_.push_back({a, farthest});
            spans_.push_back({farthest, b});
        }
    }

    // Gives the device context back as it was and frees what was made for it.
    void release() {
        if (dc_ != nullptr) {
            RestoreDC(dc_, saved_);
            GdiFlush();  // the pixels are read directly after this
        }
        if (penObject_ != nullptr) DeleteObject(penObject_);
        if (brushObject_ != nullptr) DeleteObject(brushObject_);
        penObject_ = nullptr;
        brushObject_ = nullptr;
        dc_ = nullptr;
        saved_ = 0;
        chain_.clear();
    }

    HDC dc_ = nullptr;
    int saved_ = 0;
    PixelBox clip_{0, 0, 0, 0};
    Box strokeClip_{0, 0, 0, 0};
    PenStyle pen_{-1, 0, 0};
    long width_ = 1;
    HPEN penObject_ = nullptr;
    HBRUSH brushObject_ = nullptr;

    std::vector<DevicePoint> chain_;  // the polyline being collected
    std::vector<char> keep_;
    std::vector<std::pair<size_t, size_t>> spans_;
    std::vector<POINT> rounded_;
    std::vector<DevicePoint> points_;
    std::vector<DevicePoint> clipped_;
    std::vector<POINT> polygonPoints_;
};

}  // namespace

std::unique_ptr<Painter> makePainter() { return std::make_unique<GdiPainter>(); }

}  // namespace vk

#endif  // _WIN32
