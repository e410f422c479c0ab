#include "convert/lines.h"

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

// A vertex of two or three longs in file order as a point (see
// dgnNarrowPoint); z is 0 in 2D. The longs are read where they lie rather
// than swapped in place first: nothing reads the element after its
// converter but its two framing words, and one pass over the vertices is
// cheaper than two.
DrawPoint pointAt(ConversionContext* ctx, const uint8_t* vertex, bool is3D) {
    return dgnNarrowPoint(ctx, dgnReadLong(vertex), dgnReadLong(vertex + 4),
                          is3D ? dgnReadLong(vertex + 8) : 0);
}

// Four- and five-vertex shapes: one polygon with a pen and a brush.
int32_t addPolygon(ConversionContext* ctx, uint8_t* element, int32_t n, bool is3D) {
    const int32_t stride = is3D ? kVertex3DSize : kVertex2DSize;
    PolygonObject polygon = {};
    polygon.header = dgnObjectHeader<PolygonObject>(OBJECT_KIND_POLYGON);
    const int32_t status = dgnGetPenAndBrush(ctx, element, &polygon.penId, &polygon.brushId);
    if (status != FLT_OK) return status;
    // The last vertex closes the shape and is not used.
    for (int32_t k = 0; k < n - 1; ++k) {
        polygon.corners[k] = pointAt(ctx, element + kVerticesOffset + stride * k, is3D);
    }
    if (n == 4) vkCopyPoint(&polygon.corners[3], &polygon.corners[2]);
    return vkAddPolygon(&ctx->drawing, &polygon);
}

// Every other multi-point element: one segment per pair of consecutive vertices.
int32_t addSegments(ConversionContext* ctx, uint8_t* element, int32_t n, bool is3D) {
    const int32_t stride = is3D ? kVertex3DSize : kVertex2DSize;
    LineObject line = {};
    line.header = dgnObjectHeader<LineObject>(OBJECT_KIND_LINE);
    line.penId = dgnGetPen(ctx, element + kSymbologyOffset);
    if (line.penId == -1) return FLT_NO_MEMORY;
    int32_t status = FLT_OK;
    // Each segment starts where the one before ended: every vertex is read once.
    const uint8_t* vertex = element + kVerticesOffset;
    // The vertex before is kept in a local rather than read back from the
    // record, whose fields were just written one by one and handed on.
    DrawPoint end = pointAt(ctx, vertex, is3D);
    // The first point has decided the origin, and the kernel calls below
    // cannot change it: the loop keeps it in locals. A long narrowed to a
    // float straight away is the float of its exact double.
    const LocalOrigin origin = ctx->origin;
    const uint8_t* const last = vertex + stride * (n - 1);
    if (origin.state != kOriginSet) {
        while (vertex != last && status == FLT_OK) {
            vertex += stride;
            line.start = end;
            end.x = static_cast<float>(dgnReadLong(vertex));
            end.y = static_cast<float>(dgnReadLong(vertex + 4));
            end.z = is3D ? static_cast<float>(dgnReadLong(vertex + 8)) : 0.0f;
            line.end = end;
            status = vkAddLine(&ctx->drawing, &line);
        }
        return status;
    }
    while (vertex != last && status == FLT_OK) {
        vertex += stride;
        line.start = end;
        end.x = static_cast<float>(dgnReadLong(vertex) - origin.x);
        end.y = static_cast<float>(dgnReadLong(vertex + 4) - origin.y);
        end.z = is3D ? static_cast<float>(dgnReadLong(vertex + 8)) : 0.0f;
        line.end = end;
        status = vkAddLine(&ctx->drawing, &line);
    }
    return status;
}

}  // namespace

int32_t dgnConvertLine(ConversionContext* ctx) {
    uint8_t* element = ctx->reader.buffer;
    if (element == nullptr) return FLT_OK;
    const int32_t form =
        dgnElementForm(element, ctx->reader.elementLength, kLine2DLength, kLine3DLength);
    if (form == 0) return FLT_OK;
    const bool is3D = form == 3;
    if (dgnWord(element, kPropertiesOffset) & kPropertyLineNotDrawn) return FLT_OK;

    LineObject line = {};
    line.header = dgnObjectHeader<LineObject>(OBJECT_KIND_LINE);
    line.penId = dgnGetPen(ctx, element + kSymbologyOffset);
    if (line.penId == -1) return FLT_NO_MEMORY;

    const uint8_t* start = element + kLineStartOffset;
    const uint8_t* end = element + (is3D ? kLine3DEndOffset : kLine2DEndOffset);
    line.start = pointAt(ctx, start, is3D);
    line.end = pointAt(ctx, end, is3D);
    return vkAddLine(&ctx->drawing, &line);
}

int32_t dgnConvertMultiPoint(ConversionContext* ctx) {
    uint8_t* element = ctx->reader.buffer;
    if (element == nullptr) return FLT_OK;
    const int32_t length = dgnGeometryLength(element, ctx->reader.elementLength);
    if (length < kVerticesOffset) return FLT_OK;  // no room for the vertex count
    const uint16_t count = dgnWord(element, kVertexCountOffset);
    const int32_t n = count < 0x8000 ? count : count - 0x10000;  // signed 16-bit
    if (n < 2) return FLT_OK;

    bool is3D = false;
    if (length == kVerticesOffset + kVertex2DSize * n) {
        is3D = false;
    } else if (length == kVerticesOffset + kVertex3DSize * n) {
        is3D = true;
    } else {
        return FLT_OK;
    }

    const int32_t type = dgnElementType(dgnWord(element, kTypeLevelOffset));
    if (type == kTypeShape && (n == 4 || n == 5)) return addPolygon(ctx, element, n, is3D);
    return addSegments(ctx, element, n, is3D);
}

}  // namespace dgn
