#include "toolkit/vector/agg/distance_stroker.h"

#include <stdint.h>

#include <algorithm>
#include <cmath>

namespace vk {

namespace {

// At most this many pixels in all, and this many pixel tests for all the
// segments of a piece together.
constexpr int kStampPixels = 1024;
constexpr int kStampTests = 2048;

// A segment from `a` along (dx, dy), and the squared distance from it of
// the centre of pixel x in the row `py` below a.
struct Segment {
    Subpixel a;
    double dx, dy;
    double inverse;  // 1 / its squared length; 0 for a point

    // The centre of pixel x relative to a, along x: whole numbers, exact.
    double column(int x) const { return double(x) * kSubpixel + kSubpixel / 2 - a.x; }

    double distance2(double px, double py) const {
        const double t = std::clamp((px * dx + py * dy) * inverse, 0.0, 1.0);
        const double ex = px - t * dx, ey = py - t * dy;
        return ex * ex + ey * ey;
    }
};

}  // namespace

bool DistanceStroker::stroke(const Subpixel* p, size_t n, bool closed) {
    const int reach = profile_->reach;
    int minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (size_t i = 1; i < n; ++i) {
        minX = std::min(minX, p[i].x);
        maxX = std::max(maxX, p[i].x);
        minY = std::min(minY, p[i].y);
        maxY = std::max(maxY, p[i].y);
    }
    const agg::rect_i& clip = pixels_.clip_box();
    const Area area{
        std::max(clip.x1, firstPixel(minX - reach)), std::max(clip.y1, firstPixel(minY - reach)),
        std::min(clip.x2, lastPixel(maxX + reach)), std::min(clip.y2, lastPixel(maxY + reach))};
    if (area.x0 > area.x1 || area.y0 > area.y1) return true;  // nothing of it in the rows drawn
    const int width = area.x1 - area.x0 + 1, height = area.y1 - area.y0 + 1;
    if (int64_t{width} * height > kStampPixels) return false;
    const size_t columns = static_cast<size_t>(width), rows = static_cast<size_t>(height);
    const size_t segments = n == 1 ? 1 : (closed ? n : n - 1);
    // Each segment walks a run of about the pen's reach both ways in each
    // of its rows.
    const size_t run = static_cast<size_t>(std::min(width, 2 * reach / kSubpixel + 3));
    if (segments * run * rows > static_cast<size_t>(kStampTests)) return false;

    stamp_.assign(columns * rows, 0);
    for (size_t i = 0; i < segments; ++i) stampSegment(p[i], p[(i + 1) % n], area);
    CoveredPixels& pixels = pixels_.ren();
    const agg::rgba8 color = color_;
    const agg::int8u* covers = stamp_.data();
    for (int y = area.y0; y <= area.y1; ++y)
        pixels.blend_solid_hspan(area.x0, y, static_cast<unsigned>(width), color,
                                 covers + static_cast<size_t>(y - area.y0) * columns);
    return true;
}

// Raises the covers of the stamp to those of the segment a-b. In each row
// the pixels within its reach lie within the strip of the pen's reach
// around the segment's line: only the pixels of the row in that strip (and
// one more each way, for the rounding) are tested.
void DistanceStroker::stampSegment(Subpixel a, Subpixel b, Area area) {
    const int reach = profile_->reach;
    const agg::int8u* covers = profile_->covers.data();
    const double limit = double(reach) * reach;
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    const Segment s{a, dx, dy, length2 > 0 ? 1 / length2 : 0};
    const size_t width = static_cast<size_t>(area.x1 - area.x0 + 1);
    agg::int8u* stamp = stamp_.data();
    const int sy0 = std::max(area.y0, firstPixel(std::min(a.y, b.y) - reach));
    const int sy1 = std::min(area.y1, lastPixel(std::max(a.y, b.y) + reach));
    const int sx0 = std::max(area.x0, firstPixel(std::min(a.x, b.x) - reach));
    const int sx1 = std::min(area.x1, lastPixel(std::max(a.x, b.x) + reach));
    // The strip along the row: the centres px (from a) with
    // |px dy - py dx| <= reach * length, for a segment not along the row.
    const bool across = dy != 0;
    const double half = reach * std::sqrt(length2) / std::fabs(dy != 0 ? dy : 1);
    const double slope = across ? dx / dy : 0;
    const double offset = a.x - kSubpixel / 2;  // px + offset is the pixel's x in units
    for (int y = sy0; y <= sy1; ++y) {
        agg::int8u* row = stamp + static_cast<size_t>(y - area.y0) * width;
        const double py = double(y) * kSubpixel + kSubpixel / 2 - a.y;
        int x0 = sx0, x1 = sx1;
        if (across) {
            // Cut to the columns sx0..sx1, which are not negative, before
            // they are made whole: truncation then rounds down, and the
            // pixel more each way covers the rest.
            const double centre = py * slope + offset;
            const double from = (centre - half) / kSubpixel, to = (centre + half) / kSubpixel;
            if (!(from < sx1 + 2 && to > sx0 - 2)) continue;  // the strip misses the columns
            if (from > sx0) x0 = static_cast<int>(from) - 1;
            if (to < sx1) x1 = std::min(sx1, static_cast<int>(to) + 2);
        }
        double px = s.column(x0);  // steps by a whole pixel, exactly
        for (int x = x0; x <= x1; ++x, px += kSubpixel) {
            const double d2 = s.distance2(px, py);
            if (d2 > limit) continue;
            const agg::int8u c = covers[static_cast<int>(std::sqrt(d2))];
            if (c > row[x - area.x0]) row[x - area.x0] = c;
        }
    }
}

}  // namespace vk
