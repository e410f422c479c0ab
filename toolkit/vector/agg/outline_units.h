// The units in which thin pens are stroked: AGG's outline renderer works in
// 1/256 pixel integers, and the stages that collect and draw the pieces of
// thin pens share them.
#ifndef DGN_TOOLKIT_VECTOR_AGG_OUTLINE_UNITS_H
#define DGN_TOOLKIT_VECTOR_AGG_OUTLINE_UNITS_H

#include <agg_line_aa_basics.h>

#include <cmath>

namespace vk {

constexpr int kSubpixel = agg::line_subpixel_scale;  // one pixel

// A point in the outline renderer's units.
struct Subpixel {
    int x;
    int y;
};

// (x, y) in AGG's pixel coordinates, where a pixel's centre lies at +0.5.
inline Subpixel subpixelOf(double x, double y) {
    return Subpixel{agg::line_coord::conv(x), agg::line_coord::conv(y)};
}

inline double distance2(Subpixel a, Subpixel b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

inline double distance(Subpixel a, Subpixel b) { return std::sqrt(distance2(a, b)); }

// Whether a and b lie more than `d` apart, for a whole number d: as
// distance(a, b) > d, without the square root (a square of whole numbers
// and d * d are exact, and the root is correctly rounded).
inline bool fartherThan(Subpixel a, Subpixel b, int d) { return distance2(a, b) > double(d) * d; }

// The first and last pixel whose centre lies at or after / at or before `v`:
// pixel x has its centre at x * kSubpixel + kSubpixel / 2.
inline int firstPixel(int v) { return -((kSubpixel / 2 - v) >> agg::line_subpixel_shift); }
inline int lastPixel(int v) { return (v - kSubpixel / 2) >> agg::line_subpixel_shift; }

}  // namespace vk

#endif
