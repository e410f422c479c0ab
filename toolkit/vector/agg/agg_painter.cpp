// The painter of Linux builds: AGG, anti-aliased, straight into the 24-bit
// pixels of the render target. It turns shapes into segments, cuts them to
// the picture (StrokeClip), batches them and routes each pen's strokes:
//
// - thin pens, up to a few pixels wide: each piece (a run of joined
//   segments, an outline, a dash) is gathered by the PieceCollector; a
//   piece only a few pixels across is drawn from each pixel's distance to it
//   (DistanceStroker), a bigger one by AGG's outline renderer
//   (OutlineStroker), whose cost follows the pixels a line covers; both
//   draw the same line profile. Solid thin pens send their pieces on as they
//   come; dashed ones are batched and dashed first.
// - wide pens and the fills: batched and drawn by the scanline rasterizer
//   (ScanlineShapes), whose cost also grows with the rows and cells of each
//   batch but which draws any shape.
// clang-format off
#include "toolkit/vector/agg/agg_arrays.h"  // before the other AGG headers
// clang-format on

#include <agg_basics.h>
#include <agg_conv_dash.h>
#include <agg_path_storage.h>
#include <agg_rendering_buffer.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "toolkit/vector/agg/agg_pixels.h"
#include "toolkit/vector/agg/distance_stroker.h"
#include "toolkit/vector/agg/line_profiles.h"
#include "toolkit/vector/agg/outline_stroker.h"
#include "toolkit/vector/agg/outline_units.h"
#include "toolkit/vector/agg/piece_collector.h"
#include "toolkit/vector/agg/scanline_shapes.h"
#include "toolkit/vector/agg/stroke_clip.h"
#include "toolkit/vector/render/geometry.h"
#include "toolkit/vector/render/painter.h"

namespace vk {

namespace {

// Vertices batched into one stroke before it is drawn. Small batches keep
// AGG's per-row cell sorting cheap where many long lines cross; segments that
// fall within one pixel were merged before they got here.
constexpr unsigned kBatchVertices = 1u << 8;

// The widest pens drawn by the outline renderer. Solid lines up to this
// width look like the scanline stroker's, caps and joins included; the ends
// of dashes it cuts without anti-aliasing, which shows on dashes wider than
// a few pixels.
constexpr double kOutlineMaxWidth = 10.0;
constexpr double kOutlineMaxDashedWidth = 4.0;

// The outline renderer works in 1/256 pixel integers, up to 2^28 of them,
// and adds coordinates to segment lengths; pictures reaching beyond 2^19
// pixels use the scanline stroker for every pen.
constexpr int32_t kOutlineMaxCoordinate = 1 << 19;

bool samePoint(DevicePoint a, DevicePoint b) { return a.x == b.x && a.y == b.y; }

bool inside(DevicePoint p, const Box& b) {
    return p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY;
}

// The cosine and sine of an angle that grows by equal steps, turned by the
// step's rotation instead of computed anew.
struct Turn {
    double cos, sin, stepCos, stepSin;
    Turn(double start, double step)
        : cos(std::cos(start)),
          sin(std::sin(start)),
          stepCos(std::cos(step)),
          stepSin(std::sin(step)) {}
    void next() {
        const double c = cos * stepCos - sin * stepSin;
        sin = sin * stepCos + cos * stepSin;
        cos = c;
    }
};

// Where the strokes of the current pen go.
enum class Route {
    Pieces,        // thin and solid: piece by piece to the thin-pen strokers
    DashedPieces,  // thin and dashed: batched, dashed, then piece by piece
    Scanlines,     // wide: batched, dashed if so, to the scanline rasterizer
};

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
        pixels_.attach(pixf_);
        pixels_.clip_box(clip.left, clip.top, clip.right - 1, clip.bottom - 1);
        rows_ = pixels_.clip_box();
        picture_ = clip;
        // AGG puts the centre of a pixel at +0.5; the clip box is in AGG's terms.
        scanlines_.clipBox(clip.left, clip.top, clip.right, clip.bottom);
        outlineFits_ = clip.right <= kOutlineMaxCoordinate && clip.bottom <= kOutlineMaxCoordinate;
        strokes_.remove_all();
        scanlines_.forgetDots();
        pieces_.clear();
        chained_ = false;
        pen_ = PenStyle{-1, 0, 0};
        setPen(PenStyle{PEN_STYLE_SOLID, 1.0, 0});
        return true;
    }

    void end() override { flush(); }

    bool limitRows(int32_t top, int32_t bottom) override {
        flush();
        const int32_t y1 = std::max(top, picture_.top), y2 = std::min(bottom, picture_.bottom);
        if (y1 < y2) {
            pixels_.clip_box(picture_.left, y1, picture_.right - 1, y2 - 1);
            rows_ = pixels_.clip_box();
            // The scanline rasterizer makes cells only for these rows, and
            // solid strokes and dots are cut to them (see StrokeClip).
            scanlines_.clipBox(picture_.left, y1, picture_.right, y2);
            clip_.setRows(rows_.y1, rows_.y2);
        }
        return true;
    }

    bool writesPartsOfRows() const override { return true; }

    // Only the base renderer's clip box narrows: every write goes through it
    // or keeps to it (the distance stroker), and nothing that places or cuts
    // a shape reads it (they read rows_).
    void limitWrites(int32_t top, int32_t bottom) override {
        flush();
        const int y1 = std::max(top, rows_.y1), y2 = std::min(bottom - 1, rows_.y2);
        if (y1 <= y2)
            pixels_.clip_box(rows_.x1, y1, rows_.x2, y2);
        else
            pixels_.reset_clipping(false);  // no rows: nothing is written
    }

    void fillRect(const PixelBox& box, uint32_t color) override {
        flush();
        const int x1 = std::max(box.left, picture_.left), x2 = std::min(box.right, picture_.right);
        const int y1 = std::max(box.top, picture_.top), y2 = std::min(box.bottom, picture_.bottom);
        if (x1 < x2 && y1 < y2) pixels_.copy_bar(x1, y1, x2 - 1, y2 - 1, aggColor(color));
    }

    void setPen(const PenStyle& pen) override {
        if (pen.style == pen_.style && pen.width == pen_.width && pen.color == pen_.color) return;
        flush();
        pen_ = pen;
        const bool dashed = patternOf(pen.style) != nullptr;
        clip_.setPen(picture_, pen.width, dashed, rows_.y1, rows_.y2);
        const bool thin =
            outlineFits_ && pen.width <= (dashed ? kOutlineMaxDashedWidth : kOutlineMaxWidth);
        route_ = !thin ? Route::Scanlines : dashed ? Route::DashedPieces : Route::Pieces;
        if (thin) {
            LineProfile& profile = profiles_.of(pen.width);
            outline_.setPen(profile, pen.width, aggColor(pen.color), clip_.picture());
            stamp_.setPen(profile, aggColor(pen.color));
        }
    }

    void setBrush(const BrushStyle& brush) override { brush_ = brush; }

    void line(DevicePoint from, DevicePoint to) override {
        segment(from, to, inside(from, clip_.segments()));
    }

    void lines(const DevicePoint* p, size_t n) override {
        if (n < 2) return;
        bool fromInside = inside(p[0], clip_.segments());
        for (size_t i = 1; i < n; ++i) fromInside = segment(p[i - 1], p[i], fromInside);
    }

    void polygon(const DevicePoint* corners, int count) override {
        if (count <= 0) return;
        fill(corners, count);
        outline(corners, count);
    }

    void ellipse(DevicePoint c, double rx, double ry) override {
        const int steps = ellipseSteps(std::max(rx, ry), kTwoPi);  // two or more
        points_.resize(static_cast<size_t>(steps));
        Turn turn(0, kTwoPi / steps);
        for (DevicePoint& p : points_) {
            p = DevicePoint{c.x + rx * turn.cos, c.y - ry * turn.sin};
            turn.next();
        }
        fill(points_.data(), steps);
        outline(points_.data(), steps);
    }

    void arc(DevicePoint c, double rx, double ry, double start, double sweep) override {
        const int steps = ellipseSteps(std::max(rx, ry), sweep);
        Turn turn(start, sweep / steps);
        DevicePoint last{c.x + rx * turn.cos, c.y - ry * turn.sin};
        if (steps <= 0 || (rx == 0 && ry == 0)) {
            dot(last);
            return;
        }
        for (int i = 1; i <= steps; ++i) {
            turn.next();
            const DevicePoint p{c.x + rx * turn.cos, c.y - ry * turn.sin};
            line(last, p);
            last = p;
        }
    }

  private:
    // The segment from-to, as line() draws it, given whether `from` lies
    // within the box its segments are cut to; whether `to` does.
    bool segment(DevicePoint from, DevicePoint to, bool fromInside) {
        const Box& box = clip_.segments();
        if (samePoint(from, to)) {
            dot(from);
            return fromInside;
        }
        const bool toInside = inside(to, box);
        const bool within = fromInside && toInside;
        if (!within && !clipSegment(from, to, box)) {
            chained_ = false;
            return toInside;
        }
        const bool joined = chained_ && samePoint(from, last_);
        last_ = to;
        chained_ = true;
        if (route_ == Route::Pieces) {
            if (!joined) {
                endPiece(false, true);
                pieces_.add(from.x + 0.5, from.y + 0.5);
            }
            pieces_.add(to.x + 0.5, to.y + 0.5);
            return toInside;
        }
        if (!joined) strokes_.move_to(from.x + 0.5, from.y + 0.5);
        strokes_.line_to(to.x + 0.5, to.y + 0.5);
        if (strokes_.total_vertices() >= kBatchVertices) flush();
        return toInside;
    }

    void fill(const DevicePoint* p, int n) {
        flush();
        if (!brush_.fill || n < 3) return;
        scanlines_.fill(p, n, brush_.color);
    }

    // A closed outline: one closed stroke when it lies within reach of the
    // picture (of the rows drawn, for a solid pen), else its segments, cut
    // one by one.
    void outline(const DevicePoint* p, int n) {
        bool allSame = true, allInside = true;
        for (int i = 0; i < n; ++i) {
            allSame = allSame && samePoint(p[i], p[0]);
            allInside = allInside && inside(p[i], clip_.segments());
        }
        if (allSame) {
            dot(p[0]);
            return;
        }
        if (allInside && route_ == Route::Pieces) {
            endPiece(false, true);
            for (int i = 0; i < n; ++i) pieces_.add(p[i].x + 0.5, p[i].y + 0.5);
            endPiece(true, true);
            chained_ = false;
            return;
        }
        if (allInside) {
            strokes_.move_to(p[0].x + 0.5, p[0].y + 0.5);
            for (int i = 1; i < n; ++i) strokes_.line_to(p[i].x + 0.5, p[i].y + 0.5);
            strokes_.close_polygon();
            chained_ = false;
            if (strokes_.total_vertices() >= kBatchVertices) flush();
            return;
        }
        for (int i = 0; i < n; ++i) line(p[i], p[(i + 1) % n]);
    }

    // A disc as wide as the pen: drawn at once for a thin pen, else batched
    // for the scanline rasterizer.
    void dot(DevicePoint p) {
        if (!inside(p, clip_.dots())) return;
        if (route_ != Route::Scanlines) {
            thinDot(subpixelOf(p.x + 0.5, p.y + 0.5));
            return;
        }
        scanlines_.addDot(p, pen_.width / 2);
        if (scanlines_.dotVertices() >= kBatchVertices) flush();
    }

    void thinDot(Subpixel c) {
        if (!stamp_.stroke(&c, 1, false)) outline_.dot(c);
    }

    void endPiece(bool closed, bool roundCaps) {
        pieces_.end(closed,
                    [&](const Subpixel* p, size_t n) { strokePiece(p, n, closed, roundCaps); });
    }

    // A piece of a thin pen: by distance when it is small enough and has
    // round ends or none (a dash's butt caps are the outline renderer's),
    // else by the outline renderer.
    void strokePiece(const Subpixel* p, size_t n, bool closed, bool roundCaps) {
        if (n == 1) {
            if (roundCaps) thinDot(p[0]);
            return;
        }
        if (closed && n < 3) {  // an outline back and forth: a stroke with round ends
            closed = false;
            roundCaps = true;
        }
        if ((roundCaps || closed) && stamp_.stroke(p, n, closed)) return;
        outline_.stroke(p, n, closed, roundCaps);
    }

    // Hands the sub-paths (or dashes) of `path` to the thin-pen strokers.
    template <class Path>
    void strokePieces(Path& path, bool roundCaps) {
        path.rewind(0);
        double x, y;
        unsigned cmd;
        while (!agg::is_stop(cmd = path.vertex(&x, &y))) {
            if (agg::is_move_to(cmd)) {
                endPiece(false, roundCaps);
                pieces_.add(x, y);
            } else if (agg::is_vertex(cmd)) {
                pieces_.add(x, y);
            } else if (agg::is_end_poly(cmd)) {
                endPiece(agg::is_closed(cmd), roundCaps);
            }
        }
        endPiece(false, roundCaps);
    }

    // The batch of a dashed thin pen or of a wide pen: dashed if so, then
    // to the thin-pen strokers or the scanline rasterizer.
    void strokeBatch() {
        const DashPattern* pattern = patternOf(pen_.style);
        if (pattern == nullptr) {
            scanlines_.stroke(strokes_, pen_.width, true, pen_.color);
            return;
        }
        dashed_.remove_all_dashes();
        for (int i = 0; i + 1 < pattern->count; i += 2)
            dashed_.add_dash(pattern->lengths[i] * pen_.width,
                             pattern->lengths[i + 1] * pen_.width);
        if (route_ == Route::DashedPieces)
            strokePieces(dashed_, false);
        else
            scanlines_.stroke(dashed_, pen_.width, false, pen_.color);
    }

    // Draws everything of the current pen not yet drawn.
    void flush() {
        if (route_ == Route::Pieces) endPiece(false, true);
        if (strokes_.total_vertices() > 0) {
            strokeBatch();
            strokes_.remove_all();
        }
        if (scanlines_.dotVertices() > 0) scanlines_.drawDots(pen_.color);
        chained_ = false;
    }

    agg::rendering_buffer rbuf_;
    CoveredPixels pixf_{rbuf_};
    PixelRenderer pixels_{pixf_};
    // The rows drawn (limitRows), which the base renderer's clip box may
    // narrow to a part of (limitWrites); the picture's columns.
    agg::rect_i rows_{0, 0, -1, -1};
    ScanlineShapes scanlines_{pixels_};
    LineProfiles profiles_;
    OutlineStroker outline_{pixels_, rows_, profiles_.of(1.0)};
    DistanceStroker stamp_{pixels_, rows_};
    PieceCollector pieces_;  // the piece of a thin pen being gathered

    PixelBox picture_{0, 0, 0, 0};
    StrokeClip clip_;
    PenStyle pen_{-1, 0, 0};
    BrushStyle brush_{false, 0};
    bool outlineFits_ = false;  // the picture lies within the outline renderer's range
    Route route_ = Route::Scanlines;

    agg::path_storage strokes_;  // segments of the current pen not yet drawn
    // The dasher of strokes_, kept with the room it has made for a batch's
    // vertices; each pass over it starts afresh from the pattern's start.
    agg::conv_dash<agg::path_storage> dashed_{strokes_};
    bool chained_ = false;  // the last segment ended at last_: the next may join it
    DevicePoint last_{0, 0};
    std::vector<DevicePoint> points_;
};

}  // namespace

std::unique_ptr<Painter> makePainter() { return std::make_unique<AggPainter>(); }

}  // namespace vk
