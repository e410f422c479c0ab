#include "toolkit/vector/agg/outline_stroker.h"

namespace vk {

namespace {

// Pens up to this width leave joints within one diagonal quadrant uncut, as
// AGG's outline rasterizer does; on wider ones the corner between the two
// segments' pixel columns would show, so every joint is cut and rounded.
constexpr double kSmoothJoinMaxWidth = 4.0;

// The longest row of a pie drawn here; the renderer draws wider ones itself.
constexpr int kMaxPieRow = 2 * 64 + 1;

}  // namespace

void OutlineStroker::setPen(LineProfile& profile, double width, agg::rgba8 color, const Box& cut) {
    renderer_.profile(profile.aa);
    reach_ = profile.reach;
    smoothJoints_ = width <= kSmoothJoinMaxWidth;
    renderer_.color(color);
    // A little beyond the cut, so that the segments cut to it are not cut
    // again (the renderer's own cuts can loop forever), and caps and joins
    // whose centre lies there are drawn; the pixel renderer keeps to the
    // picture.
    const double x1 = cut.minX - 0.5, y1 = cut.minY - 0.5, x2 = cut.maxX + 1.5, y2 = cut.maxY + 1.5;
    renderer_.clip_box(x1, y1, x2, y2);
    clip_ = agg::rect_i(agg::line_coord_sat::conv(x1), agg::line_coord_sat::conv(y1),
                        agg::line_coord_sat::conv(x2), agg::line_coord_sat::conv(y2));
    clipping_ = true;
}

void OutlineStroker::stroke(const Subpixel* p, size_t n, bool closed, bool roundCaps) {
    if (outsideRows(p, n)) return;  // a dash far from the rows drawn
    const size_t m = closed ? n : n - 1;
    lines_.resize(m);
    for (size_t i = 0; i < m; ++i) {
        const Subpixel a = p[i], b = p[i + 1 < n ? i + 1 : 0];
        lines_[i] = agg::line_parameters(a.x, a.y, b.x, b.y, agg::uround(distance(a, b)));
    }
    const bool caps = roundCaps && !closed;
    if (caps) {
        const agg::line_parameters& l = lines_[0];
        renderer_.semidot([](int d) { return d > 0; }, l.x1, l.y1, l.x1 + (l.y2 - l.y1),
                          l.y1 - (l.x2 - l.x1));
    }
    drawSegments(closed);
    if (caps) {
        const agg::line_parameters& l = lines_[m - 1];
        renderer_.semidot([](int d) { return d <= 0; }, l.x2, l.y2, l.x2 + (l.y2 - l.y1),
                          l.y2 - (l.x2 - l.x1));
    }
}

// Each segment of lines_ with its ends cut where a joint needs it, and a pie
// at each joint that is cut.
void OutlineStroker::drawSegments(bool closed) {
    const size_t m = lines_.size();
    // Whether the joint at the start of segment i needs a cut and a pie.
    auto cut = [&](size_t i) {
        return !smoothJoints_ ||
               lines_[i > 0 ? i - 1 : m - 1].diagonal_quadrant() != lines_[i].diagonal_quadrant();
    };
    bool startCut = closed ? cut(0) : true;
    for (size_t i = 0; i < m; ++i) {
        agg::line_parameters& l = lines_[i];
        const bool last = !closed && i + 1 == m;
        const size_t following = i + 1 < m ? i + 1 : 0;
        const bool endCut = last || cut(following);
        const int dx = l.x2 - l.x1, dy = l.y2 - l.y1;
        // A segment within the renderer's clip box is drawn as the renderer
        // would draw it after finding so.
        const bool within = !clipping_ || (agg::clipping_flags(l.x1, l.y1, clip_) |
                                           agg::clipping_flags(l.x2, l.y2, clip_)) == 0;
        if (startCut && endCut) {
            if (within)
                renderer_.line3_no_clip(l, l.x1 + dy, l.y1 - dx, l.x2 + dy, l.y2 - dx);
            else
                renderer_.line3(l, l.x1 + dy, l.y1 - dx, l.x2 + dy, l.y2 - dx);
        } else if (startCut) {
            if (within)
                renderer_.line1_no_clip(l, l.x1 + dy, l.y1 - dx);
            else
                renderer_.line1(l, l.x1 + dy, l.y1 - dx);
        } else if (endCut) {
            if (within)
                renderer_.line2_no_clip(l, l.x2 + dy, l.y2 - dx);
            else
                renderer_.line2(l, l.x2 + dy, l.y2 - dx);
        } else if (within) {
            renderer_.line0_no_clip(l);
        } else {
            renderer_.line0(l);
        }
        if (endCut && !last) {
            const agg::line_parameters& next = lines_[following];
            pie(l.x2, l.y2, l.x2 + dy, l.y2 - dx, l.x2 + (next.y2 - next.y1),
                l.y2 - (next.x2 - next.x1));
        }
        startCut = endCut;
    }
}

// The renderer's pie at (xc, yc) between the perpendiculars through (x1, y1)
// and (x2, y2): the same rows of the same disc, each pixel taking the same
// cover, but only the rows being drawn are visited and only the pixels
// within the wedge are measured. Each side of the wedge is a half-plane, so
// the pixels of a row within it are one run: those before it are passed
// over and the row ends with it. The sides' distances, in the renderer's
// coarser units, grow by fixed steps from pixel to pixel and from row to
// row, as the renderer's own interpolator takes them anew for each row.
void OutlineStroker::pie(int xc, int yc, int x1, int y1, int x2, int y2) {
    using agg::line_mr;
    if (clipping_ && agg::clipping_flags(xc, yc, clip_)) return;
    int r = (renderer_.subpixel_width() + agg::line_subpixel_mask) >> agg::line_subpixel_shift;
    if (r < 1) r = 1;
    if (2 * r + 1 > kMaxPieRow) {
        renderer_.pie(xc, yc, x1, y1, x2, y2);
        return;
    }
    const int x = xc >> agg::line_subpixel_shift, y = yc >> agg::line_subpixel_shift;
    const agg::rect_i& rows = pixels_.clip_box();
    if (y + r < rows.y1 || y - r > rows.y2) return;
    if (r != pieRadius_) pieRows(r);

    // The sides' distances at the centre of pixel (x, y) and their steps.
    constexpr int kMrPixel = agg::line_mr_subpixel_scale;
    const int dx1 = line_mr(x1) - line_mr(xc), dy1 = line_mr(y1) - line_mr(yc);
    const int dx2 = line_mr(x2) - line_mr(xc), dy2 = line_mr(y2) - line_mr(yc);
    const int cx = x * kMrPixel + kMrPixel / 2, cy = y * kMrPixel + kMrPixel / 2;
    const int dist1 = (cx - line_mr(x1)) * dy1 - (cy - line_mr(y1)) * dx1;
    const int dist2 = (cx - line_mr(x2)) * dy2 - (cy - line_mr(y2)) * dx2;
    const int colStep1 = dy1 * kMrPixel, rowStep1 = dx1 * kMrPixel;
    const int colStep2 = dy2 * kMrPixel, rowStep2 = dx2 * kMrPixel;

    const int w = renderer_.subpixel_width();
    const int dxCentre = x * agg::line_subpixel_scale + agg::line_subpixel_scale / 2 - xc;
    const int dyCentre = y * agg::line_subpixel_scale + agg::line_subpixel_scale / 2 - yc;
    agg::cover_type covers[kMaxPieRow];
    for (const PieRow& row : pieRows_) {
        const int py = y + row.dy;
        if (py < rows.y1 || py > rows.y2) continue;
        const int xFirst = x - row.half;
        int d1 = dist1 - row.half * colStep1 - row.dy * rowStep1;
        int d2 = dist2 - row.half * colStep2 - row.dy * rowStep2;
        // A side that leaves out both ends of the row leaves out the whole row.
        const int last1 = d1 + 2 * row.half * colStep1, last2 = d2 + 2 * row.half * colStep2;
        if ((d1 > 0 && last1 > 0) || (d2 <= 0 && last2 <= 0)) continue;
        int dx = dxCentre - row.half * agg::line_subpixel_scale;
        const int dy = dyCentre + row.dy * agg::line_subpixel_scale;
        int start = xFirst, n = 0;
        for (int k = 0; k <= 2 * row.half; ++k) {
            if (d1 <= 0 && d2 > 0) {
                if (n == 0) start = xFirst + k;
                const int d = int(agg::fast_sqrt(static_cast<unsigned>(dx * dx + dy * dy)));
                covers[n++] = d <= w ? static_cast<agg::cover_type>(renderer_.cover(d)) : 0;
            } else if (n > 0) {
                break;
            }
            dx += agg::line_subpixel_scale;
            d1 += colStep1;
            d2 += colStep2;
        }
        if (n > 0) pixels_.blend_solid_hspan(start, py, n, renderer_.color(), covers);
    }
}

// The rows of a pie of radius r, in the renderer's order: its ellipse
// interpolator's steps, each row as wide as the disc there.
void OutlineStroker::pieRows(int r) {
    pieRows_.clear();
    agg::ellipse_bresenham_interpolator ei(r, r);
    int dx = 0, dy = -r, dy0 = dy, dx0 = dx;
    do {
        dx += ei.dx();
        dy += ei.dy();
        if (dy != dy0) {
            pieRows_.push_back(PieRow{dy0, dx0});
            pieRows_.push_back(PieRow{-dy0, dx0});
        }
        dx0 = dx;
        dy0 = dy;
        ++ei;
    } while (dy < 0);
    pieRows_.push_back(PieRow{dy0, dx0});
    pieRadius_ = r;
}

// Whether the piece lies wholly above or below the rows drawn, beyond the
// pen's reach. Which pieces are left out is the rows drawn's matter, not
// that of the part of them written: the renderer's caps and joins can ink
// pixels a little beyond the reach.
bool OutlineStroker::outsideRows(const Subpixel* p, size_t n) const {
    const agg::rect_i& clip = rows_;
    const int top = clip.y1 * kSubpixel + kSubpixel / 2 - reach_;
    const int bottom = clip.y2 * kSubpixel + kSubpixel / 2 + reach_;
    bool above = true, below = true;
    for (size_t i = 0; i < n; ++i) {
        above = above && p[i].y < top;
        below = below && p[i].y > bottom;
    }
    return above || below;
}

}  // namespace vk
