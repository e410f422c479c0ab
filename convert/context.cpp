/*
 * Sets a conversion's state to its empty start, and releases reader and drawing before resetting
 * it.
 */
#include "convert/context.h"

#include "dgnfilter/status.h"
#include "dgnfilter/vectorkernel.h"

namespace dgn {

// Leaves checkSignature and localOrigin alone: dgnParse calls this after the caller has set them.
int32_t dgnContextInit(ConversionContext* ctx) {
    vkDrawingInit(&ctx->drawing);
    ctx->drawing.backgroundMode = kDrawingBackgroundMode;
    ctx->drawing.backgroundColor = kDrawingBackgroundColor;
    dgnReaderReset(&ctx->reader);
    ctx->cachedPen = PenDesc{sizeof(PenDesc), 1, PEN_STYLE_SOLID, 1, 0, 0};
    // With -1, dgnGetPen adds the first pen even when it equals this default.
    ctx->cachedPenId = -1;
    ctx->cachedBrush = BrushDesc{sizeof(BrushDesc), 1, BRUSH_STYLE_HOLLOW, 0, 1};
    ctx->cachedBrushId = -1;
    ctx->origin = LocalOrigin{kOriginUndecided, 0.0, 0.0};
    return FLT_OK;
}

void dgnContextDestroy(ConversionContext* ctx) {
    dgnReaderClose(&ctx->reader);
    vkDrawingFree(&ctx->drawing);
    dgnContextInit(ctx);
}

}  // namespace dgn
