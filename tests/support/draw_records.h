// The records of a drawing as the filter hands them to the vector kernel:
// points, pens, brushes, and line, polygon and ellipse objects with the sizes
// and kinds their headers carry.
#ifndef DGN_TESTS_SUPPORT_DRAW_RECORDS_H
#define DGN_TESTS_SUPPORT_DRAW_RECORDS_H

#include <stdint.h>

#include "dgnfilter/records.h"

namespace drawrecords {

inline DrawPoint pt(float x, float y, float z = 0) { return DrawPoint{x, y, z, 0}; }

inline PenDesc pen(uint32_t color, int32_t width = 1, int32_t style = PEN_STYLE_SOLID) {
    return PenDesc{24, 1, style, width, 0, color};
}

inline BrushDesc brush(uint32_t color, int32_t style = BRUSH_STYLE_SOLID) {
    return BrushDesc{20, 1, style, color, 1};
}

inline LineObject line(DrawPoint a, DrawPoint b, int32_t penId) {
    return LineObject{{52, OBJECT_KIND_LINE, 0, 0}, a, b, penId};
}

inline PolygonObject polygon(DrawPoint a, DrawPoint b, DrawPoint c, DrawPoint d, int32_t penId,
                             int32_t brushId) {
    return PolygonObject{{88, OBJECT_KIND_POLYGON, 0, 0}, {a, b, c, d}, penId, brushId};
}

// A whole ellipse: start and end left zero.
inline EllipseObject ellipse(DrawPoint center, float rx, float ry, int32_t penId, int32_t brushId) {
    return EllipseObject{
        {92, OBJECT_KIND_ELLIPSE, 0, 0}, center, pt(0, 0), pt(0, 0), 1, pt(rx, ry), penId, brushId};
}

}  // namespace drawrecords

#endif
