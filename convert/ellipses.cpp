#include "convert/ellipses.h"

#include "convert/decode.h"
#include "convert/narrow.h"
#include "convert/symbology.h"
#include "dgn/context.h"
#include "dgn/element.h"
#include "dgnfilter/status.h"
#include "dgnfilter/vectorkernel.h"

namespace dgn {

namespace {

constexpr uint32_t kEllipseObjectSize = 92;
static_assert(sizeof(EllipseObject) == kEllipseObjectSize, "EllipseObject layout");

double vaxAt(const uint8_t* field) { return dgnDecodeVax(dgnLoadLE32(field)); }

// The origin as doubles: a 2D origin is decoded in place, a 3D one read as it is.
void decodeOrigin(uint8_t* origin, bool is3D, double xyz[3]) {
    if (is3D) {
        for (int i = 0; i < 3; ++i) xyz[i] = vaxAt(origin + kVaxRealSize * i);
    } else {
        dgnDecodeVaxPoint2D(origin);
        xyz[0] = dgnReadNativeDouble(origin);
        xyz[1] = dgnReadNativeDouble(origin + kVaxRealSize);
        xyz[2] = 0.0;
    }
}

DrawPoint pointOf(float x, float y, float z) {
    DrawPoint p = {};
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

// Whole degrees into 0..360: above 360 into 1..360, below 0 into 0..359.
// Both dividends are positive where they are used, so '/' is the floor.
int32_t normaliseDegrees(int32_t v) {
    if (v > 360) v -= 360 * ((v - 1) / 360);
    if (v < 0) v += 360 * ((359 - v) / 360);
    return v;
}

}  // namespace

int32_t dgnConvertEllipse(ConversionContext* ctx) {
    uint8_t* element = ctx->reader.buffer;
    if (element == nullptr) return FLT_OK;
    const int32_t form =
        dgnElementForm(element, ctx->reader.elementLength, kEllipse2DLength, kEllipse3DLength);
    if (form == 0) return FLT_OK;
    const bool is3D = form == 3;
    const double a = vaxAt(element + kEllipsePrimaryOffset);
    const double b = vaxAt(element + kEllipseSecondaryOffset);
    double origin[3];
    decodeOrigin(element + (is3D ? kEllipse3DOriginOffset : kEllipse2DOriginOffset), is3D, origin);

    EllipseObject ellipse = {};
    ellipse.header.size = kEllipseObjectSize;
    ellipse.header.kind = OBJECT_KIND_ELLIPSE;
    // The brush is requested even when the pen could not be had.
    ellipse.penId = dgnGetPen(ctx, element + kSymbologyOffset);
    ellipse.brushId = dgnGetBrush(ctx, element + kGraphicGroupOffset);
    if (ellipse.penId == -1 || ellipse.brushId == -1) return FLT_NO_MEMORY;

    ellipse.fullEllipse = 1;
    ellipse.center = dgnNarrowPoint(ctx, origin[0], origin[1], origin[2]);
    ellipse.radii = pointOf(static_cast<float>(a), static_cast<float>(b), 0.0f);
    return vkAddEllipse(&ctx->drawing, &ellipse);
}

int32_t dgnConvertArc(ConversionContext* ctx) {
    uint8_t* element = ctx->reader.buffer;
    if (element == nullptr) return FLT_OK;
    const int32_t form =
        dgnElementForm(element, ctx->reader.elementLength, kArc2DLength, kArc3DLength);
    if (form == 0) return FLT_OK;
    const bool is3D = form == 3;
    const double a = vaxAt(element + kArcPrimaryOffset);
    const double b = vaxAt(element + kArcSecondaryOffset);
    double origin[3];
    decodeOrigin(element + (is3D ? kArc3DOriginOffset : kArc2DOriginOffset), is3D, origin);

    const float rx = static_cast<float>(a);
    const float ry = static_cast<float>(b);
    EllipseObject arc = {};
    arc.header.size = kEllipseObjectSize;
    arc.header.kind = OBJECT_KIND_ELLIPSE;
    arc.fullEllipse = 0;
    arc.radii = pointOf(rx, ry, 0.0f);
    // The end points are computed from the centre as the drawing keeps it.
    arc.center = dgnNarrowPoint(ctx, origin[0], origin[1], origin[2]);
    const float cx = arc.center.x;
    const float cy = arc.center.y;
    const float cz = arc.center.z;

    // Whole degrees, truncated toward zero; a sweep is reversed by its truncated value.
    int32_t s = dgnReadLong(element + kArcStartAngleOffset) / kAngleUnitsPerDegree;
    const int32_t w = dgnReadLong(element + kArcSweepAngleOffset) / kAngleUnitsPerDegree;
    const bool reversed = w < 0;
    int32_t e = s + w;
    s = normaliseDegrees(s);
    e = normaliseDegrees(e);
    if (reversed) {
        const int32_t t = s;
        s = e;
        e = t;
    }
    const double cosS = vkCosDeg(s);
    const double sinS = vkSinDeg(s);
    const double cosE = vkCosDeg(e);
    const double sinE = vkSinDeg(e);
    arc.start = pointOf(static_cast<float>(static_cast<double>(cx) + rx * cosS),
                        static_cast<float>(static_cast<double>(cy) + ry * sinS), cz);
    arc.end = pointOf(static_cast<float>(static_cast<double>(cx) + rx * cosE),
                      static_cast<float>(static_cast<double>(cy) + ry * sinE), cz);

    arc.penId = dgnGetPen(ctx, element + kSymbologyOffset);
    arc.brushId = -1;
    if (arc.penId == -1) return FLT_NO_MEMORY;
    return vkAddEllipse(&ctx->drawing, &arc);
}

}  // namespace dgn
