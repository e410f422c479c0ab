// Geometry shared by the store, the transform and the painters: clipping of
// segments in double precision, arc angles and boxes, and the number of
// steps that approximate an ellipse.
#ifndef DGN_TOOLKIT_VECTOR_GEOMETRY_H
#define DGN_TOOLKIT_VECTOR_GEOMETRY_H

#include "toolkit/vector/painter.h"

namespace vk {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

struct Box {
    double minX;
    double minY;
    double maxX;
    double maxY;
};

inline bool boxesOverlap(const Box& a, const Box& b) {
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// Cuts the segment a-b down to the part inside `box`; false when nothing of it
// is inside.
bool clipSegment(DevicePoint& a, DevicePoint& b, const Box& box);

// The arc of the ellipse centred on (cx, cy) with semi-axes |rx|, |ry| from the
// ray through `start` to the ray through `end`, in the direction of increasing
// angle (counter-clockwise with y pointing up). The angle of a point p is
// atan2((p.y - cy) / ry, (p.x - cx) / rx); when both ends have the same angle
// the arc is the whole ellipse.
struct ArcAngles {
    double start;  // radians, in (-pi, pi]
    double sweep;  // radians, in (0, 2 pi]
};
ArcAngles arcAngles(double cx, double cy, double rx, double ry, double startX, double startY,
                    double endX, double endY);

// The tight box of such an arc (y pointing up): its end points and the ends
// of the axes that it passes.
Box arcBox(double cx, double cy, double rx, double ry, const ArcAngles& angles);

// Steps of a polyline that follows `sweep` radians of an ellipse whose larger
// semi-axis is `radius` device pixels closely; bounded whatever the radius.
int ellipseSteps(double radius, double sweep);

}  // namespace vk

#endif
