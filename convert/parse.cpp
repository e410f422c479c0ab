#include "convert/color_table.h"
#include "convert/context.h"
#include "convert/ellipses.h"
#include "convert/lines.h"
#include "dgn/element.h"
#include "dgnfilter/status.h"
#include "dgnfilter/vectorkernel.h"

namespace dgn {
namespace {

// Hands the element in the reader to the converter of its use (see
// dgnElementUse); skipped elements count as converted.
int32_t dispatch(ConversionContext* ctx, uint16_t typeLevel) {
    switch (dgnElementUse(typeLevel)) {
        case kUseLine:
            return dgnConvertLine(ctx);
        case kUseMultiPoint:
            return dgnConvertMultiPoint(ctx);
        case kUseEllipse:
            return dgnConvertEllipse(ctx);
        case kUseArc:
            return dgnConvertArc(ctx);
        case kUseColorTable:
            return dgnLoadColorTable(ctx);
        case kUseSkipped:
            break;
    }
    return FLT_OK;
}

}  // namespace

int32_t dgnParse(ConversionContext* ctx, int32_t file) {
    dgnContextInit(ctx);
    if (ctx->checkSignature != 0) {
        const int32_t status = dgnCheckSignature(file);
        if (status != FLT_OK) return status;
    }

    dgnReaderReset(&ctx->reader);
    int32_t status = dgnReaderOpen(&ctx->reader, file);
    if (status != FLT_OK) return status;

    // Every parse starts from the built-in colours.
    ctx->colorTable = DefaultColorTable;

    for (;;) {
        status = dgnReadElement(&ctx->reader);
        if (status != FLT_OK) return status;

        status = dispatch(ctx, dgnWord(ctx->reader.buffer, kTypeLevelOffset));
        if (status != FLT_OK) return status;

        // Converters leave the two framing words as they found them.
        if (dgnEndsStream(&ctx->reader)) break;
    }
    return vkFinish(&ctx->drawing);
}

}  // namespace dgn
