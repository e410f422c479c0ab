// The painter of Linux builds: AGG, anti-aliased, straight into the 24-bit
// pixels of the render target.
#include <agg_basics.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "toolkit/vector/geometry.h"
#include "toolkit/vector/painter.h"

namespace vk {

namespace {

// Vertices batched into one stroke before it is drawn. Small batches keep
// AGG's per-row cell sorting cheap where many long lines cross; segments that
// fall within one pixel were merged before they got here.
constexpr unsigned kBatchVertices = 1u << 8;

agg::rgba8 colorOf(uint32_t c) {
    return agg::rgba8(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 255);
}

bool samePoint(DevicePoint a, DevicePoint b) { return a.x == b.x && a.y == b.y; }

bool inside(DevicePoint p, const Box& b) {
    return p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY;
}

class AggPainter final : public Painter {
  public:
    bool begin(const RkRenderTarget& target, const PixelBox& clip) override {
        if (target.pixels == nullptr || target.width <= 0 || target.height <= 0 ||
            int64_t{target.bytesPerLine} < int64_t{target.width} * 3)
            return false;
        // Row 0 of the target is the bottom of the picture; the painter's row
        // 0 is the top, hence the negative stride.
        rbuf_.attach(target.pixels, static_cast<unsigned>(target.width),
                     static_cast<unsigned>(target.height), -target.bytesPerLine);
        pixf_.attach(rbuf_);
        base_.attach(pixf_);
        base_.clip_box(clip.left, clip.top, clip.right - 1, clip.bottom - 1);
        clip_ = clip;
        // AGG puts the centre of a pixel at +0.5; the clip box is in AGG's terms.
        ras_.clip_box(clip.left, clip.top, clip.right, clip.bottom);
        strokes_.remove_all();
        dots_.remove_all();
        haveLast_ = false;
        setPen(PenStyle{PEN_STYLE_SOLID, 1.0, 0});
        return true;
    }

    void end() override { flush(); }

    void fillRect(const PixelBox& box, uint32_t color) override {
        flush();
        const int x1 = std::max(box.left, clip_.left), x2 = std::min(box.right, clip_.right);
        const int y1 = std::max(box.top, clip_.top), y2 = std::min(box.bottom, clip_.bottom);
        if (x1 < x2 && y1 < y2) base_.copy_bar(x1, y1, x2 - 1, y2 - 1, colorOf(color));
    }

    void setPen(const PenStyle& pen) override {
        if (pen.style == pen_.style && pen.width == pen_.width && pen.color == pen_.color) return;
        flush();
        pen_ = pen;
        // Segments are cut to the picture plus the pen's reach before they
        // are stroked or dashed.
        const double reach = pen.width / 2 + 2;
        strokeClip_ = Box{clip_.left - 0.5 - reach, clip_.top - 0.5 - reach,
                          clip_.right - 0.5 + reach, clip_.bottom - 0.5 + reach};
    }

    void setBrush(const BrushStyle& brush) override { brush_ = brush; }

    void line(DevicePoint from, DevicePoint to) override {
        if (samePoint(from, to)) {
            dot(from);
            return;
        }
        if (!clipSegment(from, to, strokeClip_)) {
            haveLast_ = false;
            return;
        }
        if (!haveLast_ || !samePoint(from, last_)) strokes_.move_to(from.x + 0.5, from.y + 0.5);
        strokes_.line_to(to.x + 0.5, to.y + 0.5);
        last_ = to;
        haveLast_ = true;
        if (strokes_.total_vertices() >= kBatchVertices) flush();
    }

    void polygon(const DevicePoint* corners, int count) override {
        if (count <= 0) return;
        fill(corners, count);
        outline(corners, count);
    }

    void ellipse(DevicePoint c, double rx, double ry) override {
        const int steps = ellipseSteps(std::max(rx, ry), kTwoPi);
        points_.resize(steps);
        for (int i = 0; i < steps; ++i) {
            const double a = kTwoPi * i / steps;
            points_[i] = DevicePoint{c.x + rx * std::cos(a), c.y - ry * std::sin(a)};
        }
        fill(points_.data(), steps);
        outline(points_.data(), steps);
    }

    void arc(DevicePoint c, double rx, double ry, double start, double sweep) override {
        const int steps = ellipseSteps(std::max(rx, ry), sweep);
        DevicePoint last{c.x + rx * std::cos(start), c.y - ry * std::sin(start)};
        if (steps <= 0 || (rx == 0 && ry == 0)) {
            dot(last);
            return;
        }
        for (int i = 1; i <= steps; ++i) {
            const double a = start + sweep * i / steps;
            const DevicePoint p{c.x + rx * std::cos(a), c.y - ry * std::sin(a)};
            line(last, p);
            last = p;
        }
    }

  private:
    void render(uint32_t color) {
        ren_.color(colorOf(color));
        agg::render_scanlines(ras_, sl_, ren_);
    }

    void fill(const DevicePoint* p, int n) {
        flush();
        if (!brush_.fill || n < 3) return;
        ras_.reset();
        ras_.filling_rule(agg::fill_even_odd);
        ras_.move_to_d(p[0].x + 0.5, p[0].y + 0.5);
        for (int i = 1; i < n; ++i) ras_.line_to_d(p[i].x + 0.5, p[i].y + 0.5);
        render(brush_.color);
    }

    // A closed outline: one closed stroke when it lies within reach of the
    // picture, else its segments, cut one by one.
    void outline(const DevicePoint* p, int n) {
        bool allSame = true, allInside = true;
        for (int i = 0; i < n; ++i) {
            allSame = allSame && samePoint(p[i], p[0]);
            allInside = allInside && inside(p[i], strokeClip_);
        }
        if (allSame) {
            dot(p[0]);
            return;
        }
        if (allInside) {
            strokes_.move_to(p[0].x + 0.5, p[0].y + 0.5);
            for (int i = 1; i < n; ++i) strokes_.line_to(p[i].x + 0.5, p[i].y + 0.5);
            strokes_.close_polygon();
            haveLast_ = false;
            if (strokes_.total_vertices() >= kBatchVertices) flush();
            return;
        }
        for (int i = 0; i < n; ++i) line(p[i], p[(i + 1) % n]);
    }

    void dot(DevicePoint p) {
        if (!inside(p, strokeClip_)) return;
        const double r = pen_.width / 2;
        const int steps = ellipseSteps(r, kTwoPi);
        // The unit circle of this many steps, computed once per pen width.
        if (static_cast<int>(circle_.size()) != steps) {
            circle_.resize(steps);
            for (int i = 1; i < steps; ++i) {
                const double a = kTwoPi * i / steps;
                circle_[i] = DevicePoint{std::cos(a), std::sin(a)};
            }
        }
        const double x = p.x + 0.5, y = p.y + 0.5;
        dots_.move_to(x + r, y);
        for (int i = 1; i < steps; ++i) dots_.line_to(x + r * circle_[i].x, y + r * circle_[i].y);
        dots_.close_polygon();
        if (dots_.total_vertices() >= kBatchVertices) flush();
    }

    void flush() {
        if (strokes_.total_vertices() > 0) {
            ras_.reset();
            ras_.filling_rule(agg::fill_non_zero);
            if (const DashPattern* pattern = patternOf(pen_.style)) {
                agg::conv_dash<agg::path_storage> dashed(strokes_);
                for (int i = 0; i + 1 < pattern->count; i += 2)
                    dashed.add_dash(pattern->lengths[i] * pen_.width,
                                    pattern->lengths[i + 1] * pen_.width);
                agg::conv_stroke<agg::conv_dash<agg::path_storage>> stroke(dashed);
                stroke.width(pen_.width);
                stroke.line_cap(agg::butt_cap);
                stroke.line_join(agg::round_join);
                ras_.add_path(stroke);
            } else {
                agg::conv_stroke<agg::path_storage> stroke(strokes_);
                stroke.width(pen_.width);
                stroke.line_cap(agg::round_cap);
                stroke.line_join(agg::round_join);
                ras_.add_path(stroke);
            }
            render(pen_.color);
            strokes_.remove_all();
        }
        if (dots_.total_vertices() > 0) {
            ras_.reset();
            ras_.filling_rule(agg::fill_non_zero);
            ras_.add_path(dots_);
            render(pen_.color);
            dots_.remove_all();
        }
        haveLast_ = false;
    }

    using PixelFormat = agg::pixfmt_bgr24;
    using BaseRenderer = agg::renderer_base<PixelFormat>;

    agg::rendering_buffer rbuf_;
    PixelFormat pixf_{rbuf_};
    BaseRenderer base_{pixf_};
    agg::renderer_scanline_aa_solid<BaseRenderer> ren_{base_};
    agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> ras_;
    agg::scanline_u8 sl_;

    PixelBox clip_{0, 0, 0, 0};
    Box strokeClip_{0, 0, 0, 0};
    PenStyle pen_{-1, 0, 0};
    BrushStyle brush_{false, 0};

    agg::path_storage strokes_;  // segments of the current pen not yet drawn
    agg::path_storage dots_;     // dots of the current pen not yet drawn
    bool haveLast_ = false;
    DevicePoint last_{0, 0};
    std::vector<DevicePoint> points_;
    std::vector<DevicePoint> circle_;  // cos, sin of the dot's steps
};

}  // namespace

std::unique_ptr<Painter> makePainter() { return std::make_unique<AggPainter>(); }

}  // namespace vk
