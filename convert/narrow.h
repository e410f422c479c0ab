// Coordinates into the 32-bit floats of the drawing's points.
#ifndef DGN_CONVERT_NARROW_H
#define DGN_CONVERT_NARROW_H

#include "convert/context.h"
#include "dgnfilter/records.h"

namespace dgn {

// Decides the context's local origin at the first point (see LocalOrigin).
void dgnDecideOrigin(ConversionContext* ctx, double x, double y);

// The point (x, y, z) of the file as the drawing keeps it: each coordinate
// the nearest float, x and y taken relative to the local origin when the
// context has one. The file's longs and the decoded reals are exact as
// doubles, and so is a long's difference from the origin, so without an
// origin the result is that of narrowing the value itself.
inline DrawPoint dgnNarrowPoint(ConversionContext* ctx, double x, double y, double z) {
    if (ctx->origin.state == kOriginUndecided) dgnDecideOrigin(ctx, x, y);
    if (ctx->origin.state == kOriginSet) {
        x -= ctx->origin.x;
        y -= ctx->origin.y;
    }
    DrawPoint p = {};
    p.x = static_cast<float>(x);
    p.y = static_cast<float>(y);
    p.z = static_cast<float>(z);
    return p;
}

}  // namespace dgn

#endif
