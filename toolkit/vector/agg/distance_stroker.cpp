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

    // A piece of one segment (or a dot) raises each pixel once: its covers
    // are blended as they come, without a stamp.
    if (segments == 1) {
        stampSegment<true>(p[0], p[n - 1], area, true);
        return true;
    }
    // Each segment stamps every pixel within reach of its end, from that end
    // or nearer, from its line: the pixels beyond the start of the next one,
    // which would take their distance from the same vertex, are left to it.
    // Only an open piece's first vertex, its cap, is stamped from its start.
    stamp_.assign(columns * rows, 0);
    const bool falling = profile_->falling;
    for (size_t i = 0; i < segments; ++i)
        stampSegment<false>(p[i], p[(i + 1) % n], area, !falling || (i == 0 && !closed));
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
// around the segment's line: only the pixels of the row in that strip are
// tested.
//
// Along a row, the projection of a pixel's centre on the segment and its
// signed distance from the segment's line grow by the same step from pixel
// to pixel: both are kept as whole numbers (exact in doubles at these
// sizes), so that a pixel beside the segment takes its distance from the
// line with one multiplication, and only one beyond an end (a cap or a
// join) the distance from that end, with a square root, as a dot does.
// With kBlend, the covers are blended into the pixels instead.
// Without `startDisc`, the pixels beyond a (and at its perpendicular) are
// left out.
template <bool kBlend>
void DistanceStroker::stampSegment(Subpixel a, Subpixel b, Area area, bool startDisc) {
    const int reach = profile_->reach;
    const agg::int8u* covers = profile_->covers.data();
    const double limit = double(reach) * reach;
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    const double inverseLength = length2 > 0 ? 1 / std::sqrt(length2) : 0;
    const size_t width = static_cast<size_t>(area.x1 - area.x0 + 1);
    agg::int8u* stamp = stamp_.data();
    const agg::rgba8 color = color_;
    const bool opaque = color.is_opaque();
    int sy0 = std::max(area.y0, firstPixel(std::min(a.y, b.y) - reach));
    int sy1 = std::min(area.y1, lastPixel(std::max(a.y, b.y) + reach));
    if (!kBlend && !startDisc && dy != 0) {
        // The pixels tested lie beyond a's perpendicular, within reach of
        // the segment: in the strip's part from a to b or in b's disc. On
        // a's side that part ends `side` (rounded up, with room for the
        // distances' rounding) from a; rows beyond it test nothing.
        const int side = static_cast<int>(reach * std::fabs(dx) * inverseLength) + 1;
        if (dy > 0)
            sy0 = std::max(sy0, firstPixel(std::min(a.y - side, b.y - reach - 1)));
        else
            sy1 = std::min(sy1, lastPixel(std::max(a.y + side, b.y + reach + 1)));
    }
    const int sx0 = std::max(area.x0, firstPixel(std::min(a.x, b.x) - reach));
    const int sx1 = std::min(area.x1, lastPixel(std::max(a.x, b.x) + reach));
    // The strip along the row: the centres px (from a) with
    // |px dy - py dx| <= reach * length, for a segment not along the row.
    const bool across = dy != 0;
    const double half = reach * std::sqrt(length2) / std::fabs(dy != 0 ? dy : 1);
    const double slope = across ? dx / dy : 0;
    const double offset = a.x - kSubpixel / 2;  // px + offset is the pixel's x in units
    // A distance this close below a whole number of units is taken as that
    // number: the product with the inverse length may fall just short of it.
    constexpr double kRound = 1e-7;
    constexpr double kWiden = 1e-6;  // pixels
    for (int y = sy0; y <= sy1; ++y) {
        agg::int8u* row = kBlend ? pixels_.ren().pix_ptr(area.x0, y)
                                 : stamp + static_cast<size_t>(y - area.y0) * width;
        const double py = double(y) * kSubpixel + kSubpixel / 2 - a.y;
        int x0 = sx0, x1 = sx1;
        if (across) {
            // The columns from..to, widened by far more than their
            // rounding and cut to sx0..sx1 (not negative) before they are
            // made whole, where truncation rounds down.
            const double centre = py * slope + offset;
            const double from = (centre - half) / kSubpixel - kWiden;
            const double to = (centre + half) / kSubpixel + kWiden;
            if (!(from <= sx1 && to >= sx0)) continue;  // the strip misses the columns
            if (from > sx0) x0 = std::min(sx1, static_cast<int>(from) + 1);
            if (to < sx1) x1 = static_cast<int>(to);
            if (from > sx0 && double(x0 - 1) >= from) --x0;  // from was whole
        }
        double px = double(x0) * kSubpixel + kSubpixel / 2 - a.x;
        double along = px * dx + py * dy;    // the projection, times the length
        double offLine = px * dy - py * dx;  // the distance from the line, times the length
        const double stepAlong = kSubpixel * dx, stepAcross = kSubpixel * dy;
        for (int x = x0; x <= x1; ++x, px += kSubpixel, along += stepAlong, offLine += stepAcross) {
            int units;
            if (along > 0 && along < length2) {
                const double d = std::fabs(offLine) * inverseLength;
                if (d > reach) continue;
                units = static_cast<int>(d + kRound);
            } else {
                if (!kBlend && along <= 0 && !startDisc) continue;
                const double ex = along <= 0 ? px : px - dx, ey = along <= 0 ? py : py - dy;
                const double d2 = ex * ex + ey * ey;
                if (d2 > limit) continue;
                units = static_cast<int>(std::sqrt(d2));
            }
            const agg::int8u c = covers[std::min(units, reach)];
            if (kBlend) {
                if (c != 0) CoveredPixels::blendPixel(row + (x - area.x0) * 3, color, opaque, c);
            } else if (c > row[x - area.x0]) {
                row[x - area.x0] = c;
            }
        }
    }
}

}  // namespace vk
