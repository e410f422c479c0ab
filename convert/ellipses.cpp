#include "convert/ellipses.h"

#include "convert/decode.h"
#include "convert/narrow.h"
#include "convert/objects.h"
#include "convert/symbology.h"
#include "dgn/context.h"
#include "dgn/element.h"
#include "dgnfilter/status.h"
#include "dgnfilter/vectorkernel.h"

namespace dgn {

namespace {

double vaxAt(const uint8_t* field) { return dgnDecodeVax(dgnLoadLE32(field)); }

// Where the ellipse and the arc keep the fields they share.
struct EllipseLayout {
    int32_t length2D, length3D;
    int32_t primary, secondary;
    int32_t origin2D, origin3D;
};
constexpr EllipseLayout kEllipseLayout = {kEllipse2DLength,       kEllipse3DLength,
                                          kEllipsePrimaryOffset,  kEllipseSecondaryOffset,
                                          kEllipse2DOriginOffset, kEllipse3DOriginOffset};
constexpr EllipseLayout kArcLayout = {kArc2DLength,        kArc3DLength,       kArcPrimaryOffset,
                                      kArcSecondaryOffset, kArc2DOriginOffset, kArc3DOriginOffset};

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

// The axes and the origin of an ellipse or arc, decoded.
struct EllipseBody {
    double a, b;
    double origin[3];
};

// Decodes the element's axes and origin when its length is one `layout`
// accepts; false (nothing decoded) otherwise.
bool readBody(ConversionContext* ctx, const EllipseLayout& layout, EllipseBody* body) {
    uint8_t* element = ctx->reader.buffer;
    if (element == nullptr) return false;
    const int32_t form =
        dgnElementForm(element, ctx->reader.elementLength, layout.length2D, layout.length3D);
    if (form == 0) return false;
    const bool is3D = form == 3;
    body->a = vaxAt(element + layout.primary);
    body->b = vaxAt(element + layout.secondary);
    decodeOrigin(element + (is3D ? layout.origin3D : layout.origin2D), is3D, body->origin);
    return true;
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
    EllipseBody body;
    if (!readBody(ctx, kEllipseLayout, &body)) return FLT_OK;
    const uint8_t* element = ctx->reader.buffer;

    EllipseObject ellipse = {};
    ellipse.header = dgnObjectHeader<EllipseObject>(OBJECT_KIND_ELLIPSE);
    const int32_t status = dgnGetPenAndBrush(ctx, element, &ellipse.penId, &ellipse.brushId);
    if (status != FLT_OK) return status;

    ellipse.fullEllipse = 1;
    ellipse.center = dgnNarrowPoint(ctx, body.origin[0], body.origin[1], body.origin[2]);
    ellipse.radii = pointOf(static_cast<float>(body.a), static_cast<float>(body.b), 0.0f);
    return vkAddEllipse(&ctx->drawing, &ellipse);
}

int32_t dgnConvertArc(ConversionContext* ctx) {
    EllipseBody body;
    if (!readBody(ctx, kArcLayout, &body)) return FLT_OK;
    const uint8_t* element = ctx->reader.buffer;

    const float rx = static_cast<float>(body.a);
    const float ry = static_cast<float>(body.b);
    EllipseObject arc = {};
    arc.header = dgnObjectHeader<EllipseObject>(OBJECT_KIND_ELLIPSE);
    arc.fullEllipse = 0;
    arc.radii = pointOf(rx, ry, 0.0f);
    // The end points are computed from the centre as the drawing keeps it.
    arc.center = dgnNarrowPoint(ctx, body.origin[0], body.origin[1], body.origin[2]);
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
