// The per-call conversion state.
#ifndef DGN_CONVERT_CONTEXT_H
#define DGN_CONVERT_CONTEXT_H

#include <stdint.h>

#include "convert/color_table.h"
#include "dgn/reader.h"
#include "dgnfilter/records.h"

namespace dgn {

constexpr int32_t kDrawingBackgroundMode = BACKGROUND_MODE_PAINT;
constexpr uint32_t kDrawingBackgroundColor = 0x00FFFFFF;

// The point that a picture's coordinates are taken relative to. 32-bit floats
// hold whole numbers exactly only up to 2^24, so a drawing that lies far from
// the file's origin would lose its detail in them. Decided once, at the first
// point that is converted (see dgnNarrowPoint): when that point lies beyond
// 2^24 along x or y, and within the range of the file's longs, it becomes the
// origin; otherwise there is none and every coordinate converts as it
// stands. z stays as it is: pictures are top views.
enum OriginState : int32_t { kOriginUndecided = 0, kOriginNone = 1, kOriginSet = 2 };

struct LocalOrigin {
    int32_t state;  // an OriginState
    double x, y;    // with kOriginSet
};

struct ConversionContext {
    int32_t checkSignature;  // set by the caller
    Drawing drawing;
    ElementReader reader;
    PenDesc cachedPen;
    int32_t cachedPenId;  // -1 = no pen yet
    BrushDesc cachedBrush;
    int32_t cachedBrushId;  // -1 = no brush yet
    ColorTable colorTable;
    // Set by the caller: nonzero where only a picture is made of the drawing
    // (the information query, the bitmap load), which may then be relative to
    // a local origin. A drawing handed to the host keeps the file's values.
    int32_t localOrigin;
    LocalOrigin origin;
};

int32_t dgnContextInit(ConversionContext* ctx);
void dgnContextDestroy(ConversionContext* ctx);

// Converts the file into ctx->drawing. The caller has set checkSignature and
// localOrigin and put the file at its first byte; it calls dgnContextDestroy afterwards,
// whatever the result.
int32_t dgnParse(ConversionContext* ctx, int32_t file);

}  // namespace dgn

#endif
