// The per-call conversion state.
#ifndef DGN_DGN_CONTEXT_H
#define DGN_DGN_CONTEXT_H

#include <stdint.h>

#include "dgn/color_table.h"
#include "dgn/reader.h"
#include "dgnfilter/records.h"

namespace dgn {

constexpr int32_t kDrawingBackgroundMode = 1;
constexpr uint32_t kDrawingBackgroundColor = 0x00FFFFFF;

struct ConversionContext {
    int32_t checkSignature;  // set by the caller
    Drawing drawing;
    ElementReader reader;
    PenDesc cachedPen;
    int32_t cachedPenId;  // -1 = no pen yet
    BrushDesc cachedBrush;
    int32_t cachedBrushId;  // -1 = no brush yet
    ColorTable colorTable;
};

int32_t dgnContextInit(ConversionContext* ctx);
void dgnContextDestroy(ConversionContext* ctx);

// Converts the file into ctx->drawing. The caller has set checkSignature and
// put the file at its first byte; it calls dgnContextDestroy afterwards,
// whatever the result.
int32_t dgnParse(ConversionContext* ctx, int32_t file);

}  // namespace dgn

#endif
