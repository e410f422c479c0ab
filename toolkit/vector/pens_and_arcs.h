// How the vector kernel draws a pen and an arc: what a writer of another
// format (dgnrender's SVG) must take as the kernel takes it, so that its
// drawing lies over the kernel's picture. Inline and free of painters, so
// that such a writer includes this and the public read-back alone.
#ifndef DGN_TOOLKIT_VECTOR_PENS_AND_ARCS_H
#define DGN_TOOLKIT_VECTOR_PENS_AND_ARCS_H

#include <stdint.h>

#include <algorithm>
#include <cmath>

#include "dgnfilter/records.h"

namespace vk {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Widest pen that the renderer draws, in pixels.
constexpr double kMaxPenWidth = 256.0;

// The width a pen is drawn with: its own, kept between 1 and kMaxPenWidth.
inline double penWidthPixels(const PenDesc& pen) {
    return std::clamp(static_cast<double>(pen.width), 1.0, kMaxPenWidth);
}

// Dash patterns (on, off, ...) in units of the pen width, the same for every
// painter: those of GDI's cosmetic pens.
struct DashPattern {
    int count;
    int lengths[6];
};

// The pattern of a pen style, or null for a solid pen.
inline const DashPattern* patternOf(int32_t style) {
    static constexpr DashPattern kDash{2, {18, 6}};
    static constexpr DashPattern kDot{2, {3, 3}};
    static constexpr DashPattern kDashDot{4, {9, 6, 3, 6}};
    static constexpr DashPattern kDashDotDot{6, {9, 3, 3, 3, 3, 3}};
    switch (style) {
        case PEN_STYLE_DASH:
            return &kDash;
        case PEN_STYLE_DOT:
            return &kDot;
        case PEN_STYLE_DASH_DOT:
            return &kDashDot;
        case PEN_STYLE_DASH_DOT_DOT:
            return &kDashDotDot;
        default:
            return nullptr;
    }
}

// The arc of the ellipse centred on (cx, cy) with semi-axes |rx|, |ry| from the
// ray through `start` to the ray through `end`, in the direction of increasing
// angle (counter-clockwise with y pointing up). The angle of a point p is
// atan2((p.y - cy) / ry, (p.x - cx) / rx); when both ends have the same angle
// the arc is the whole ellipse.
struct ArcAngles {
    double start;  // radians, in (-pi, pi]
    double sweep;  // radians, in (0, 2 pi]
};

// Angle of p on the ellipse: atan2(dy / ry, dx / rx) for positive radii,
// written without the divisions so that a zero radius gives a defined value.
inline double pointAngle(double dx, double dy, double rx, double ry) {
    return std::atan2(dy * rx, dx * ry);
}

inline ArcAngles arcAngles(double cx, double cy, double rx, double ry, double startX, double startY,
                           double endX, double endY) {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    const double a0 = pointAngle(startX - cx, startY - cy, rx, ry);
    const double a1 = pointAngle(endX - cx, endY - cy, rx, ry);
    double sweep = a1 - a0;
    if (sweep <= 0.0) sweep += kTwoPi;
    if (!(sweep > 0.0) || sweep > kTwoPi) sweep = kTwoPi;
    return ArcAngles{a0, sweep};
}

}  // namespace vk

#endif
