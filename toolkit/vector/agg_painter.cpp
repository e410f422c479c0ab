// The painter of Linux builds: AGG, anti-aliased, straight into the 24-bit
// pixels of the render target.
//
// Pens up to a few pixels wide are stroked, and their dots drawn, by AGG's
// outline renderer, which walks along each segment and blends the few pixels
// across it: its cost follows the pixels a line covers. Pieces of such pens
// only a few pixels across are drawn from each pixel's distance to them
// instead, with the same line profile. Wider pens and the fills go through
// the scanline rasterizer, whose cost also grows with the rows and cells of
// each batch but which draws any shape.
#include <agg_basics.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_line_aa_basics.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_outline_aa.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "toolkit/vector/geometry.h"
#include "toolkit/vector/painter.h"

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

// Pens up to this width leave joints within one diagonal quadrant uncut, as
// AGG's outline rasterizer does; on wider ones the corner between the two
// segments' pixel columns would show, so every joint is cut and rounded.
constexpr double kSmoothJoinMaxWidth = 4.0;

// The outline renderer works in 1/256 pixel integers, up to 2^28 of them,
// and adds coordinates to segment lengths; pictures reaching beyond 2^19
// pixels use the scanline stroker for every pen.
constexpr int32_t kOutlineMaxCoordinate = 1 << 19;

// Distances in the outline renderer's units.
constexpr int kSubpixel = agg::line_subpixel_scale;  // one pixel
constexpr int kOutlineMerge = kSubpixel / 2;         // closer vertices are merged
constexpr int kOutlineDot = kSubpixel / 16;          // shorter pieces are dots
constexpr int kOutlineTolerance = kSubpixel / 4;     // vertices this near a chord are left out
constexpr size_t kSimplifyWindow = 16;               // at most so many in a row

// Line profiles are made once per 1/16 pixel of pen width.
constexpr int kProfileSteps = 16;

// Small pieces are drawn from their distance to each pixel (see stampPiece):
// at most this many pixels in all, and this many pixel tests for all their
// segments together.
constexpr int kStampPixels = 1024;
constexpr int kStampTests = 2048;

agg::rgba8 colorOf(uint32_t c) {
    return agg::rgba8(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 255);
}

bool samePoint(DevicePoint a, DevicePoint b) { return a.x == b.x && a.y == b.y; }

bool inside(DevicePoint p, const Box& b) {
    return p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY;
}

// AGG's 24-bit pixel format, blending only the pixels of a span that are
// covered at all: the outline renderer hands over the whole square around
// each cap and join, most of it uncovered.
class PixelFormat : public agg::pixfmt_bgr24 {
    using Base = agg::pixfmt_bgr24;

  public:
    using Base::Base;

    void blend_solid_hspan(int x, int y, unsigned len, const color_type& c,
                           const agg::int8u* covers) {
        forCoveredRuns(len, covers, [&](unsigned from, unsigned n) {
            Base::blend_solid_hspan(x + static_cast<int>(from), y, n, c, covers + from);
        });
    }

    void blend_solid_vspan(int x, int y, unsigned len, const color_type& c,
                           const agg::int8u* covers) {
        forCoveredRuns(len, covers, [&](unsigned from, unsigned n) {
            Base::blend_solid_vspan(x, y + static_cast<int>(from), n, c, covers + from);
        });
    }

  private:
    // Calls blend(from, n) for each run of n covered pixels starting at from.
    template <class Blend>
    static void forCoveredRuns(unsigned len, const agg::int8u* covers, const Blend& blend) {
        for (unsigned i = 0; i < len;) {
            if (covers[i] == 0) {
                ++i;
                continue;
            }
            unsigned j = i + 1;
            while (j < len && covers[j] != 0) ++j;
            blend(i, j - i);
            i = j;
        }
    }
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
        base_.attach(pixf_);
        base_.clip_box(clip.left, clip.top, clip.right - 1, clip.bottom - 1);
        clip_ = clip;
        // AGG puts the centre of a pixel at +0.5; the clip box is in AGG's terms.
        ras_.clip_box(clip.left, clip.top, clip.right, clip.bottom);
        outlineFits_ = clip.right <= kOutlineMaxCoordinate && clip.bottom <= kOutlineMaxCoordinate;
        strokes_.remove_all();
        dots_.remove_all();
        piece_.clear();
        haveLast_ = false;
        pen_ = PenStyle{-1, 0, 0};
        setPen(PenStyle{PEN_STYLE_SOLID, 1.0, 0});
        return true;
    }

    void end() override { flush(); }

    bool limitRows(int32_t top, int32_t bottom) override {
        flush();
        const int32_t y1 = std::max(top, clip_.top), y2 = std::min(bottom, clip_.bottom);
        if (y1 < y2) {
            base_.clip_box(clip_.left, y1, clip_.right - 1, y2 - 1);
            // The scanline rasterizer makes cells only for these rows, and
            // solid strokes and dots are cut to them and the pen's reach, so
            // that a shape that runs through many bands costs each band about
            // its own rows. Dashed strokes are cut to the whole picture, so
            // that their patterns run on from band to band.
            ras_.clip_box(clip_.left, y1, clip_.right, y2);
            clipBand();
        }
        return true;
    }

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
        thin_ = outlineFits_ &&
                pen.width <=
                    (patternOf(pen.style) != nullptr ? kOutlineMaxDashedWidth : kOutlineMaxWidth);
        direct_ = thin_ && patternOf(pen.style) == nullptr;
        if (thin_) {
            profile_ = &profile(pen.width);
            outlineRen_.profile(profile_->aa);
            smoothJoints_ = pen.width <= kSmoothJoinMaxWidth;
            outlineRen_.color(colorOf(pen.color));
            // A little beyond the stroke clip, so that the segments cut to it
            // are not cut again (the renderer's own cuts can loop forever),
            // and caps and joins whose centre lies there are drawn; the base
            // renderer keeps to the picture.
            outlineRen_.clip_box(strokeClip_.minX - 0.5, strokeClip_.minY - 0.5,
                                 strokeClip_.maxX + 1.5, strokeClip_.maxY + 1.5);
        }
        clipBand();
    }

    void setBrush(const BrushStyle& brush) override { brush_ = brush; }

    // The clip of solid strokes and dots: the stroke clip, its rows narrowed
    // to the rows drawn and the pen's reach around them.
    void clipBand() {
        const double reach = pen_.width / 2 + 2;
        const agg::rect_i& rows = base_.clip_box();
        bandClip_ = strokeClip_;
        bandClip_.minY = std::max(strokeClip_.minY, rows.y1 - 0.5 - reach);
        bandClip_.maxY = std::min(strokeClip_.maxY, rows.y2 + 0.5 + reach);
        solidClip_ = patternOf(pen_.style) == nullptr ? &bandClip_ : &strokeClip_;
    }

    void line(DevicePoint from, DevicePoint to) override {
        if (samePoint(from, to)) {
            dot(from);
            return;
        }
        const Box& box = *solidClip_;
        const bool within = inside(from, box) && inside(to, box);
        if (!within && !clipSegment(from, to, box)) {
            haveLast_ = false;
            return;
        }
        const bool joined = haveLast_ && samePoint(from, last_);
        last_ = to;
        haveLast_ = true;
        if (direct_) {
            if (!joined) {
                endPiece(false, true);
                addToPiece(from.x + 0.5, from.y + 0.5);
            }
            addToPiece(to.x + 0.5, to.y + 0.5);
            return;
        }
        if (!joined) strokes_.move_to(from.x + 0.5, from.y + 0.5);
        strokes_.line_to(to.x + 0.5, to.y + 0.5);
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
        Turn turn(0, kTwoPi / steps);
        for (int i = 0; i < steps; ++i, turn.next())
            points_[i] = DevicePoint{c.x + rx * turn.cos, c.y - ry * turn.sin};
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
    // The cosine and sine of an angle that grows by equal steps, turned by
    // the step's rotation instead of computed anew.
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

    using BaseRenderer = agg::renderer_base<PixelFormat>;
    using OutlineRenderer = agg::renderer_outline_aa<BaseRenderer>;

    // A pen's line profile, with its covers by distance up to its reach.
    struct Profile {
        agg::line_profile_aa aa;
        int reach = 0;  // in outline renderer units
        std::vector<agg::int8u> covers;
    };

    // A point in the outline renderer's units.
    struct Subpixel {
        int x;
        int y;
    };

    static Subpixel subpixel(DevicePoint p) {
        return Subpixel{agg::line_coord::conv(p.x), agg::line_coord::conv(p.y)};
    }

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
    // picture (of the rows drawn, for a solid pen), else its segments, cut
    // one by one.
    void outline(const DevicePoint* p, int n) {
        bool allSame = true, allInside = true;
        for (int i = 0; i < n; ++i) {
            allSame = allSame && samePoint(p[i], p[0]);
            allInside = allInside && inside(p[i], *solidClip_);
        }
        if (allSame) {
            dot(p[0]);
            return;
        }
        if (allInside && direct_) {
            endPiece(false, true);
            for (int i = 0; i < n; ++i) addToPiece(p[i].x + 0.5, p[i].y + 0.5);
            endPiece(true, true);
            haveLast_ = false;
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

    // A disc as wide as the pen: the outline renderer's for thin pens, else
    // a polygon batched for the scanline rasterizer.
    void dot(DevicePoint p) {
        if (!inside(p, bandClip_)) return;
        if (thin_) {
            outlineDot(subpixel(DevicePoint{p.x + 0.5, p.y + 0.5}));
            return;
        }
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

    // The outline renderer's line profile for `width` pixels, made once.
    Profile& profile(double width) {
        const size_t key = static_cast<size_t>(std::lround(width * kProfileSteps));
        if (key >= profiles_.size()) profiles_.resize(key + 1);
        if (!profiles_[key]) {
            auto made = std::make_unique<Profile>();
            made->aa.width(static_cast<double>(key) / kProfileSteps);
            made->reach = made->aa.subpixel_width();
            made->covers.resize(static_cast<size_t>(made->reach) + 1);
            for (int d = 0; d <= made->reach; ++d) made->covers[d] = made->aa.value(d);
            profiles_[key] = std::move(made);
        }
        return *profiles_[key];
    }

    // Strokes `path` with the scanline stroker: round caps, or butt caps for
    // the pieces of a dashed pen; round joins.
    template <class Path>
    void strokeScanlines(Path& path, bool roundCaps) {
        agg::conv_stroke<Path> stroke(path);
        stroke.width(pen_.width);
        stroke.line_cap(roundCaps ? agg::round_cap : agg::butt_cap);
        stroke.line_join(agg::round_join);
        ras_.reset();
        ras_.filling_rule(agg::fill_non_zero);
        ras_.add_path(stroke);
        render(pen_.color);
    }

    // Strokes the pieces of `path` (sub-paths, or dashes) with the outline
    // renderer.
    template <class Path>
    void strokeOutlines(Path& path, bool roundCaps) {
        path.rewind(0);
        double x, y;
        unsigned cmd;
        while (!agg::is_stop(cmd = path.vertex(&x, &y))) {
            if (agg::is_move_to(cmd)) {
                endPiece(false, roundCaps);
                addToPiece(x, y);
            } else if (agg::is_vertex(cmd)) {
                addToPiece(x, y);
            } else if (agg::is_end_poly(cmd)) {
                endPiece(agg::is_closed(cmd), roundCaps);
            }
        }
        endPiece(false, roundCaps);
    }

    // Vertices closer than kOutlineMerge to the last one kept are left out;
    // the last of them is remembered to end the piece on.
    void addToPiece(double x, double y) {
        const Subpixel s = subpixel(DevicePoint{x, y});
        if (piece_.empty() || distance(piece_.back(), s) > kOutlineMerge) {
            piece_.push_back(s);
            haveSkipped_ = false;
        } else {
            skipped_ = s;
            haveSkipped_ = true;
        }
    }

    void endPiece(bool closed, bool roundCaps) {
        if (piece_.empty()) return;
        if (closed) {
            while (piece_.size() > 1 && distance(piece_.back(), piece_[0]) <= kOutlineMerge)
                piece_.pop_back();
        } else if (haveSkipped_) {
            // The piece ends where it ends, unless that leaves a segment
            // shorter than the merging distance.
            const size_t n = piece_.size();
            if (n == 1) {
                if (distance(piece_[0], skipped_) >= kOutlineDot) piece_.push_back(skipped_);
            } else if (distance(piece_[n - 2], skipped_) > kOutlineMerge) {
                piece_.back() = skipped_;
            }
        }
        simplifyPiece(closed);
        strokePiece(closed, roundCaps);
        piece_.clear();
        haveSkipped_ = false;
    }

    // Leaves out the vertices of the piece that lie within kOutlineTolerance
    // of the segment from the vertex kept before them to the one after: the
    // picture cannot show where they were, and every segment costs the
    // renderer its setup and its join.
    void simplifyPiece(bool closed) {
        if (closed) piece_.push_back(piece_[0]);
        const size_t n = piece_.size();
        if (n > 2) {
            size_t kept = 0, out = 1;
            for (size_t j = 1; j + 1 < n; ++j) {
                if (j - kept >= kSimplifyWindow ||
                    !within(piece_[kept], piece_[j + 1], kept + 1, j)) {
                    piece_[out++] = piece_[j];
                    kept = j;
                }
            }
            piece_[out++] = piece_[n - 1];
            piece_.resize(out);
        }
        if (closed) piece_.pop_back();
    }

    // Whether vertices first..last of the piece lie within the tolerance of
    // the segment a-b.
    bool within(Subpixel a, Subpixel b, size_t first, size_t last) const {
        const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
        constexpr double limit = double(kOutlineTolerance) * kOutlineTolerance;
        for (size_t i = first; i <= last; ++i) {
            const double px = piece_[i].x - a.x, py = piece_[i].y - a.y;
            const double t = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0;
            const double ex = px - t * dx, ey = py - t * dy;
            if (ex * ex + ey * ey > limit) return false;
        }
        return true;
    }

    static double distance(Subpixel a, Subpixel b) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        return std::sqrt(dx * dx + dy * dy);
    }

    // The piece's segments, joins and caps, as AGG's outline rasterizer draws
    // them: each segment cut square at its ends, round joins as pies and
    // round caps as half discs, except that the rasterizer first merges
    // vertices closer than 1.5 pixels and draws nothing of a piece that
    // collapses so, which loses or deforms the features of a few pixels that
    // make up most of a big drawing at this scale. Where two segments run in
    // the same diagonal quadrant the renderer's pixel columns meet without a
    // cut; for thin pens that joint needs neither cut nor pie.
    void strokePiece(bool closed, bool roundCaps) {
        const size_t n = piece_.size();
        if (n == 1) {
            if (roundCaps) outlineDot(piece_[0]);
            return;
        }
        if (closed && n < 3) {  // an outline back and forth: a stroke with round ends
            closed = false;
            roundCaps = true;
        }
        if ((roundCaps || closed) && stampPiece(piece_.data(), n, closed)) return;
        if (outsideRows(piece_.data(), n)) return;  // a dash far from the rows drawn
        const size_t m = closed ? n : n - 1;
        lines_.resize(m);
        for (size_t i = 0; i < m; ++i) {
            const Subpixel a = piece_[i], b = piece_[(i + 1) % n];
            lines_[i] = agg::line_parameters(a.x, a.y, b.x, b.y, agg::uround(distance(a, b)));
        }
        // Whether the joint at the start of segment i needs a cut and a pie.
        auto cut = [&](size_t i) {
            return !smoothJoints_ ||
                   lines_[(i + m - 1) % m].diagonal_quadrant() != lines_[i].diagonal_quadrant();
        };
        if (roundCaps && !closed) {
            const agg::line_parameters& l = lines_[0];
            outlineRen_.semidot([](int d) { return d > 0; }, l.x1, l.y1, l.x1 + (l.y2 - l.y1),
                                l.y1 - (l.x2 - l.x1));
        }
        bool startCut = closed ? cut(0) : true;
        for (size_t i = 0; i < m; ++i) {
            agg::line_parameters& l = lines_[i];
            const bool last = !closed && i + 1 == m;
            const bool endCut = last || cut((i + 1) % m);
            const int dx = l.x2 - l.x1, dy = l.y2 - l.y1;
            if (startCut && endCut)
                outlineRen_.line3(l, l.x1 + dy, l.y1 - dx, l.x2 + dy, l.y2 - dx);
            else if (startCut)
                outlineRen_.line1(l, l.x1 + dy, l.y1 - dx);
            else if (endCut)
                outlineRen_.line2(l, l.x2 + dy, l.y2 - dx);
            else
                outlineRen_.line0(l);
            if (endCut && !last) {
                const agg::line_parameters& next = lines_[(i + 1) % m];
                outlineRen_.pie(l.x2, l.y2, l.x2 + dy, l.y2 - dx, l.x2 + (next.y2 - next.y1),
                                l.y2 - (next.x2 - next.x1));
            }
            startCut = endCut;
        }
        if (roundCaps && !closed) {
            const agg::line_parameters& l = lines_[m - 1];
            outlineRen_.semidot([](int d) { return d <= 0; }, l.x2, l.y2, l.x2 + (l.y2 - l.y1),
                                l.y2 - (l.x2 - l.x1));
        }
    }

    // A disc as wide as the pen: the outline renderer's round cap, taken
    // whole.
    void outlineDot(Subpixel c) {
        if (stampPiece(&c, 1, false)) return;
        outlineRen_.semidot([](int) { return true; }, c.x, c.y, c.x + kSubpixel, c.y);
    }

    // Draws a small piece (or a single point) as a stroke of the pen's
    // profile: each pixel takes the profile's cover at its centre's distance
    // from the nearest segment, which makes round caps and joins and blends
    // each pixel once. For the features of a few pixels that most of a big
    // drawing is, this costs a few dozen instructions a pixel where the
    // outline renderer spends thousands on every cap and join, and it leaves
    // neither the holes nor the stray pixels that its primitives leave where
    // segments are shorter than the pen is wide. False, and nothing drawn,
    // when the piece is too big for it.
    bool stampPiece(const Subpixel* p, size_t n, bool closed) {
        const int reach = profile_->reach;
        int minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
        for (size_t i = 1; i < n; ++i) {
            minX = std::min(minX, p[i].x);
            maxX = std::max(maxX, p[i].x);
            minY = std::min(minY, p[i].y);
            maxY = std::max(maxY, p[i].y);
        }
        // Pixel x has its centre at x * kSubpixel + kSubpixel / 2.
        const agg::rect_i& clip = base_.clip_box();
        const int x0 = std::max(clip.x1, firstPixel(minX - reach));
        const int x1 = std::min(clip.x2, lastPixel(maxX + reach));
        const int y0 = std::max(clip.y1, firstPixel(minY - reach));
        const int y1 = std::min(clip.y2, lastPixel(maxY + reach));
        if (x0 > x1 || y0 > y1) return true;  // nothing of it in the rows drawn
        const int width = x1 - x0 + 1, height = y1 - y0 + 1;
        if (int64_t{width} * height > kStampPixels) return false;
        const size_t segments = n == 1 ? 1 : (closed ? n : n - 1);
        // Each segment walks a run of about the pen's reach both ways in each
        // of its rows.
        const size_t run = std::min(width, 2 * reach / kSubpixel + 3);
        if (segments * run * height > static_cast<size_t>(kStampTests)) return false;

        stamp_.assign(static_cast<size_t>(width) * height, 0);
        for (size_t i = 0; i < segments; ++i) stampSegment(p[i], p[(i + 1) % n], x0, y0, x1, y1);
        const agg::rgba8 color = colorOf(pen_.color);
        for (int y = y0; y <= y1; ++y)
            pixf_.blend_solid_hspan(x0, y, static_cast<unsigned>(width), color,
                                    &stamp_[static_cast<size_t>(y - y0) * width]);
        return true;
    }

    // Raises the covers of the stamp (pixels x0..x1, y0..y1) to those of
    // the segment a-b. Along a row the distance to a segment first falls and
    // then rises, so the pixels within its reach are one run: each row goes
    // from the pixel under the segment's nearest point down to the nearest
    // pixel, and out from there both ways until the distance passes the reach.
    void stampSegment(Subpixel a, Subpixel b, int x0, int y0, int x1, int y1) {
        const int reach = profile_->reach;
        const agg::int8u* covers = profile_->covers.data();
        const double limit = double(reach) * reach;
        const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
        const double inverse = length2 > 0 ? 1 / length2 : 0;
        const int width = x1 - x0 + 1;
        const int sy0 = std::max(y0, firstPixel(std::min(a.y, b.y) - reach));
        const int sy1 = std::min(y1, lastPixel(std::max(a.y, b.y) + reach));
        for (int y = sy0; y <= sy1; ++y) {
            agg::int8u* row = &stamp_[static_cast<size_t>(y - y0) * width];
            const double py = double(y) * kSubpixel + kSubpixel / 2 - a.y;
            // The squared distance of pixel x's centre from the segment.
            auto distance2 = [&](int x) {
                const double px = double(x) * kSubpixel + kSubpixel / 2 - a.x;
                const double t = std::clamp((px * dx + py * dy) * inverse, 0.0, 1.0);
                const double ex = px - t * dx, ey = py - t * dy;
                return ex * ex + ey * ey;
            };
            double along = 0;  // where the segment comes nearest the row's centre line
            if (dy != 0)
                along = std::clamp(py / dy, 0.0, 1.0);
            else if (dx != 0)
                along = 0.5;
            int nearest = std::clamp(
                lastPixel(static_cast<int>(std::lround(a.x + along * dx)) + kSubpixel / 2), x0, x1);
            double least = distance2(nearest);
            for (int step : {-1, 1}) {
                const int from = nearest;
                while (nearest + step >= x0 && nearest + step <= x1) {
                    const double d = distance2(nearest + step);
                    if (d >= least) break;
                    nearest += step;
                    least = d;
                }
                if (nearest != from) break;
            }
            if (least > limit) continue;
            auto raise = [&](int x, double d2) {
                const agg::int8u c = covers[static_cast<int>(std::sqrt(d2))];
                if (c > row[x - x0]) row[x - x0] = c;
            };
            raise(nearest, least);
            for (int x = nearest - 1; x >= x0; --x) {
                const double d = distance2(x);
                if (d > limit) break;
                raise(x, d);
            }
            for (int x = nearest + 1; x <= x1; ++x) {
                const double d = distance2(x);
                if (d > limit) break;
                raise(x, d);
            }
        }
    }

    // Whether the piece lies wholly above or below the rows drawn, beyond
    // the pen's reach.
    bool outsideRows(const Subpixel* p, size_t n) const {
        const int reach = profile_->reach;
        const agg::rect_i& clip = base_.clip_box();
        const int top = clip.y1 * kSubpixel + kSubpixel / 2 - reach;
        const int bottom = clip.y2 * kSubpixel + kSubpixel / 2 + reach;
        bool above = true, below = true;
        for (size_t i = 0; i < n; ++i) {
            above = above && p[i].y < top;
            below = below && p[i].y > bottom;
        }
        return above || below;
    }

    // The first and last pixel whose centre lies at or after / at or before
    // `v` (outline renderer units).
    static int firstPixel(int v) { return -((kSubpixel / 2 - v) >> agg::line_subpixel_shift); }
    static int lastPixel(int v) { return (v - kSubpixel / 2) >> agg::line_subpixel_shift; }

    void flush() {
        if (direct_) endPiece(false, true);
        if (strokes_.total_vertices() > 0) {
            const DashPattern* pattern = patternOf(pen_.style);
            if (pattern != nullptr) {
                agg::conv_dash<agg::path_storage> dashed(strokes_);
                for (int i = 0; i + 1 < pattern->count; i += 2)
                    dashed.add_dash(pattern->lengths[i] * pen_.width,
                                    pattern->lengths[i + 1] * pen_.width);
                if (thin_)
                    strokeOutlines(dashed, false);
                else
                    strokeScanlines(dashed, false);
            } else if (thin_) {
                strokeOutlines(strokes_, true);
            } else {
                strokeScanlines(strokes_, true);
            }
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

    agg::rendering_buffer rbuf_;
    PixelFormat pixf_{rbuf_};
    BaseRenderer base_{pixf_};
    agg::renderer_scanline_aa_solid<BaseRenderer> ren_{base_};
    agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> ras_;
    agg::scanline_u8 sl_;

    std::vector<std::unique_ptr<Profile>> profiles_;  // by width, 1/16 px
    OutlineRenderer outlineRen_{base_, profile(1.0).aa};
    std::vector<Subpixel> piece_;  // the piece being collected, merged
    Subpixel skipped_{0, 0};       // the last vertex left out of it
    bool haveSkipped_ = false;
    std::vector<agg::line_parameters> lines_;
    Profile* profile_ = nullptr;     // the current thin pen's
    std::vector<agg::int8u> stamp_;  // covers of a small piece
    bool smoothJoints_ = true;       // joints within a diagonal quadrant go uncut

    PixelBox clip_{0, 0, 0, 0};
    Box strokeClip_{0, 0, 0, 0};
    Box bandClip_{0, 0, 0, 0};             // strokeClip_ narrowed to the rows drawn
    const Box* solidClip_ = &strokeClip_;  // what the current pen's segments are cut to
    PenStyle pen_{-1, 0, 0};
    BrushStyle brush_{false, 0};
    bool outlineFits_ = false;  // the picture lies within the outline renderer's range
    bool thin_ = false;         // the current pen is drawn by the outline renderer
    bool direct_ = false;       // ... and solid: its pieces go to it as they come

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
