#include "convert/symbology.h"

#include <string.h>

#include "convert/context.h"
#include "dgn/element.h"
#include "dgnfilter/status.h"
#include "dgnfilter/vectorkernel.h"

namespace dgn {

namespace {

// Offsets of properties and symbology from the graphicGroup word.
constexpr int32_t kBrushPropertiesOffset = kPropertiesOffset - kGraphicGroupOffset;
constexpr int32_t kBrushSymbologyOffset = kSymbologyOffset - kGraphicGroupOffset;

// Pen style for each DGN line code 0-7.
constexpr int32_t kPenStyleOfLineStyle[8] = {
    PEN_STYLE_SOLID,         // 0 solid
    PEN_STYLE_DOT,           // 1 dotted
    PEN_STYLE_DASH,          // 2 medium dash
    PEN_STYLE_DASH,          // 3 long dash
    PEN_STYLE_DASH_DOT,      // 4 dot dash
    PEN_STYLE_DASH,          // 5 short dash
    PEN_STYLE_DASH_DOT_DOT,  // 6 dash double-dot
    PEN_STYLE_DASH_DOT,      // 7 long dash short dash
};

// 0x00BBGGRR from the table entry of the symbology's colour index.
uint32_t colorOf(const ConversionContext* ctx, uint16_t symbology) {
    const uint8_t* entry = ctx->colorTable.entries[dgnColorIndex(symbology)];
    return (static_cast<uint32_t>(entry[0]) << 16) | (static_cast<uint32_t>(entry[1]) << 8) |
           entry[2];
}

}  // namespace

int32_t dgnGetPen(ConversionContext* ctx, const uint8_t* symbologyWord) {
    const uint16_t symbology = dgnWord(symbologyWord, 0);
    PenDesc pen = ctx->cachedPen;
    pen.color = colorOf(ctx, symbology);
    pen.width = dgnLineWeight(symbology) + 1;
    pen.style = kPenStyleOfLineStyle[dgnLineStyle(symbology)];
    if (ctx->cachedPenId != -1 && memcmp(&pen, &ctx->cachedPen, sizeof pen) == 0) {
        return ctx->cachedPenId;
    }
    ctx->cachedPen = pen;
    ctx->cachedPenId = vkAddPen(&ctx->drawing, &ctx->cachedPen);
    return ctx->cachedPenId;
}

int32_t dgnGetBrush(ConversionContext* ctx, const uint8_t* graphicGroup) {
    const uint16_t properties = dgnWord(graphicGroup, kBrushPropertiesOffset);
    BrushDesc brush = ctx->cachedBrush;
    if (properties & kPropertyHollowBrush) {
        brush.style = BRUSH_STYLE_HOLLOW;  // the colour stays that of the cached brush
    } else {
        brush.style = BRUSH_STYLE_SOLID;
        brush.color = colorOf(ctx, dgnWord(graphicGroup, kBrushSymbologyOffset));
    }
    if (ctx->cachedBrushId != -1 && memcmp(&brush, &ctx->cachedBrush, sizeof brush) == 0) {
        return ctx->cachedBrushId;
    }
    ctx->cachedBrush = brush;
    ctx->cachedBrushId = vkAddBrush(&ctx->drawing, &ctx->cachedBrush);
    return ctx->cachedBrushId;
}

int32_t dgnGetPenAndBrush(ConversionContext* ctx, const uint8_t* element, int32_t* penId,
                          int32_t* brushId) {
    *penId = dgnGetPen(ctx, element + kSymbologyOffset);
    *brushId = dgnGetBrush(ctx, element + kGraphicGroupOffset);
    return *penId == -1 || *brushId == -1 ? FLT_NO_MEMORY : FLT_OK;
}

}  // namespace dgn
