#include "convert/ellipses.h"
#include "convert/lines.h"
#include "dgn/color_table.h"
#include "dgn/context.h"
#include "dgn/element.h"
#include "dgnfilter/status.h"
#include "dgnfilter/vectorkernel.h"

namespace dgn {
namespace {

// Hands the element in the reader to the converter of its type. Deleted
// elements and types without a converter are skipped.
int32_t dispatch(ConversionContext* ctx, uint16_t typeLevel) {
    if (dgnElementDeleted(typeLevel)) return FLT_OK;
    switch (dgnElementType(typeLevel)) {
        case kTypeLine:
            return dgnConvertLine(ctx);
        case kTypeLineString:
        case kTypeShape:
        case kTypeCurve:
        case kTypeBsplinePole:
            return dgnConvertMultiPoint(ctx);
        case kTypeColorTable:
            if (dgnElementLevel(typeLevel) != kColorTableLevel) return FLT_OK;
            return dgnLoadColorTable(ctx);
        case kTypeEllipse:
            return dgnConvertEllipse(ctx);
        case kTypeArc:
            return dgnConvertArc(ctx);
        default:
            return FLT_OK;
    }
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
        const uint16_t typeLevel = dgnWord(ctx->reader.buffer, kTypeLevelOffset);
        if (dgnElementType(typeLevel) == kEndOfDesignType) break;
        if (dgnWord(ctx->reader.buffer, kWordsToFollowOffset) == 0) break;
    }
    return vkFinish(&ctx->drawing);
}

}  // namespace dgn
