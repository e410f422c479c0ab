// The dash patterns of the pen styles, shared by every painter and by hosts
// that draw the same pens in other formats.
#ifndef DGN_TOOLKIT_VECTOR_DASH_PATTERNS_H
#define DGN_TOOLKIT_VECTOR_DASH_PATTERNS_H

#include <stdint.h>

#include "dgnfilter/records.h"

namespace vk {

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

}  // namespace vk

#endif
