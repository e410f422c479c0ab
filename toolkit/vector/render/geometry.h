// Geometry shared by the store, the transform and the painters: clipping of
// segments in double precision, boxes (of arcs too, whose angles are those of
// pens_and_arcs.h), and the number of steps that approximate an ellipse.
#ifndef DGN_TOOLKIT_VECTOR_RENDER_GEOMETRY_H
#define DGN_TOOLKIT_VECTOR_RENDER_GEOMETRY_H

#include "toolkit/vector/pens_and_arcs.h"
#include "toolkit/vector/render/painter.h"

namespace vk {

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

// The tight box of an arc of ArcAngles (y pointing up): its end points and
// the ends of the axes that it passes.
Box arcBox(double cx, double cy, double rx, double ry, const ArcAngles& angles);

// Steps of a polyline that follows `sweep` radians of an ellipse whose larger
// semi-axis is `radius` device pixels closely; bounded whatever the radius.
int ellipseSteps(double radius, double sweep);

}  // namespace vk

#endif
