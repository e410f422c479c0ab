#include "convert/ellipses.h"

#include "convert/context.h"
#include "convert/narrow.h"
#include "convert/objects.h"
#include "convert/symbology.h"
#include "dgn/decode.h"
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

// Where an ellipse or arc keeps its axes and its origin.
struct EllipseFields {
    uint8_t* primary;
    uint8_t* secondary;
    uint8_t* origin;
    bool is3D;
};

// Finds the element's fields when its length is one `layout` accepts; false
// otherwise.
bool findFields(ConversionContext* ctx, const EllipseLayout& layout, EllipseFields* fields) {
    uint8_t* element = ctx->reader.buffer;
    if (element == nullptr) return false;
    const int32_t form =
        dgnElementForm(element, ctx->reader.elementLength, layout.length2D, layout.length3D);
    if (form == 0) return false;
    const bool is3D = form == 3;
    *fields = EllipseFields{element + layout.primary, element + layout.secondary,
                            element + (is3D ? layout.origin3D : layout.origin2D), is3D};
    return true;
}

// The radii and the centre as the drawing keeps them.
struct EllipseBody {
    float rx, ry;
    DrawPoint center;
};

// A centre that is the drawing's first point decides the local origin as
// any first point does, from its value as the first four bytes of its reals
// give it. Relative to an origin, every real is decoded from all its bytes
// before the origin is subtracted: far out, four bytes would place a centre
// only to the nearest of steps as long as a float's, which the origin is
// there to avoid. Without one, the reals are decoded from four bytes.
EllipseBody decodeBody(ConversionContext* ctx, const EllipseFields& f) {
    if (ctx->origin.state == kOriginUndecided)
        dgnDecideOrigin(ctx, vaxAt(f.origin), vaxAt(f.origin + kVaxRealSize));
    double a = 0.0, b = 0.0, xyz[3] = {0.0, 0.0, 0.0};
    if (ctx->origin.state == kOriginSet) {
        a = dgnDecodeVaxFull(f.primary);
        b = dgnDecodeVaxFull(f.secondary);
        for (int i = 0; i < (f.is3D ? 3 : 2); ++i)
            xyz[i] = dgnDecodeVaxFull(f.origin + kVaxRealSize * i);
    } else {
        a = vaxAt(f.primary);
        b = vaxAt(f.secondary);
        decodeOrigin(f.origin, f.is3D, xyz);
    }
    EllipseBody body;
    body.rx = static_cast<float>(a);
    body.ry = static_cast<float>(b);
    body.center = dgnNarrowPoint(ctx, xyz[0], xyz[1], xyz[2]);
    return body;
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
    EllipseFields fields;
    if (!findFields(ctx, kEllipseLayout, &fields)) return FLT_OK;
    const uint8_t* element = ctx->reader.buffer;

    EllipseObject ellipse = {};
    ellipse.header = dgnObjectHeader<EllipseObject>(OBJECT_KIND_ELLIPSE);
    const int32_t status = dgnGetPenAndBrush(ctx, element, &ellipse.penId, &ellipse.brushId);
    if (status != FLT_OK) return status;

    const EllipseBody body = decodeBody(ctx, fields);
    ellipse.fullEllipse = 1;
    ellipse.center = body.center;
    ellipse.radii = pointOf(body.rx, body.ry, 0.0f);
    return vkAddEllipse(&ctx->drawing, &ellipse);
}

int32_t dgnConvertArc(ConversionContext* ctx) {
    EllipseFields fields;
    if (!findFields(ctx, kArcLayout, &fields)) return FLT_OK;
    const uint8_t* element = ctx->reader.buffer;

    const EllipseBody body = decodeBody(ctx, fields);
    const float rx = body.rx;
    const float ry = body.ry;
    EllipseObject arc = {};
    arc.header = dgnObjectHeader<EllipseObject>(OBJECT_KIND_ELLIPSE);
    arc.fullEllipse = 0;
    arc.radii = pointOf(rx, ry, 0.0f);
    // The end points are computed from the centre as the drawing keeps it.
    arc.center = body.center;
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
