#include "toolkit/vector/agg/outline_stroker.h"

namespace vk {

namespace {

// Pens up to this width leave joints within one diagonal quadrant uncut, as
// AGG's outline rasterizer does; on wider ones the corner between the two
// segments' pixel columns would show, so every joint is cut and rounded.
constexpr double kSmoothJoinMaxWidth = 4.0;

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
    renderer_.clip_box(cut.minX - 0.5, cut.minY - 0.5, cut.maxX + 1.5, cut.maxY + 1.5);
}

void OutlineStroker::stroke(const Subpixel* p, size_t n, bool closed, bool roundCaps) {
    if (outsideRows(p, n)) return;  // a dash far from the rows drawn
    const size_t m = closed ? n : n - 1;
    lines_.resize(m);
    for (size_t i = 0; i < m; ++i) {
        const Subpixel a = p[i], b = p[(i + 1) % n];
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
               lines_[(i + m - 1) % m].diagonal_quadrant() != lines_[i].diagonal_quadrant();
    };
    bool startCut = closed ? cut(0) : true;
    for (size_t i = 0; i < m; ++i) {
        agg::line_parameters& l = lines_[i];
        const bool last = !closed && i + 1 == m;
        const bool endCut = last || cut((i + 1) % m);
        const int dx = l.x2 - l.x1, dy = l.y2 - l.y1;
        if (startCut && endCut)
            renderer_.line3(l, l.x1 + dy, l.y1 - dx, l.x2 + dy, l.y2 - dx);
        else if (startCut)
            renderer_.line1(l, l.x1 + dy, l.y1 - dx);
        else if (endCut)
            renderer_.line2(l, l.x2 + dy, l.y2 - dx);
        else
            renderer_.line0(l);
        if (endCut && !last) {
            const agg::line_parameters& next = lines_[(i + 1) % m];
            renderer_.pie(l.x2, l.y2, l.x2 + dy, l.y2 - dx, l.x2 + (next.y2 - next.y1),
                          l.y2 - (next.x2 - next.x1));
        }
        startCut = endCut;
    }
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
