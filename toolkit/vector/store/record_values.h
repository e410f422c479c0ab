// How the drawing store reads the values of the records it is given: objects
// by their size and kind, floats by their bits.
#ifndef DGN_TOOLKIT_VECTOR_STORE_RECORD_VALUES_H
#define DGN_TOOLKIT_VECTOR_STORE_RECORD_VALUES_H

#include <stdint.h>

#include <cstring>

#include "dgnfilter/records.h"

namespace vk {

// An object record is well formed when it carries its own size and kind.
inline bool wellFormed(const LineObject& line) {
    return line.header.size == sizeof line && line.header.kind == OBJECT_KIND_LINE;
}

inline bool wellFormed(const PolygonObject& polygon) {
    return polygon.header.size == sizeof polygon && polygon.header.kind == OBJECT_KIND_POLYGON;
}

inline bool wellFormed(const EllipseObject& ellipse) {
    return ellipse.header.size == sizeof ellipse && ellipse.header.kind == OBJECT_KIND_ELLIPSE;
}

// A float's bits, as memcmp sees them.
inline uint32_t floatBits(float f) {
    static_assert(sizeof(float) == sizeof(uint32_t), "32-bit floats");
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// No coordinate is infinite or NaN: none has all its exponent bits set.
inline bool finitePoint(const DrawPoint& p) {
    constexpr uint32_t kExponent = 0x7F800000u;
    return (floatBits(p.x) & kExponent) != kExponent && (floatBits(p.y) & kExponent) != kExponent &&
           (floatBits(p.z) & kExponent) != kExponent;
}

}  // namespace vk

#endif
