// The information query: is this a DGN file, and what image would a load give?
#include "convert/context.h"
#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"
#include "filter/platform.h"

namespace dgn {
namespace {

const char kCompressionName[] = "None";

int32_t orDefault(int32_t size) { return size > 0 ? size : FLT_DEFAULT_SIZE; }

// Bytes of the picture's pixels, rows padded to 4 bytes, in 32-bit arithmetic
// as the host computes it.
uint32_t imageBytes(int32_t width, int32_t height) {
    return bitmapRowBytes(static_cast<uint32_t>(width)) * static_cast<uint32_t>(height);
}

int32_t info(const InfoRequest* request) {
    ConversionContext ctx{};
    ctx.checkSignature = 1;
    ctx.localOrigin = 1;  // only the picture's size is wanted
    rkSeek(request->fileHandle, 0, RK_SEEK_SET);
    const int32_t status = dgnParse(&ctx, request->fileHandle);
    if (status != FLT_OK) {
        dgnContextDestroy(&ctx);
        return status;
    }

    int32_t width = orDefault(request->requestedWidth);
    int32_t height = orDefault(request->requestedHeight);
    if (request->fitMode != VK_FIT_NONE) vkFitSize(&ctx.drawing, request->fitMode, &width, &height);
    dgnContextDestroy(&ctx);

    // Only the listed fields are written; the host keeps every other byte.
    FileInfo* out = request->fileInfo;
    out->format = DGN_FORMAT_CODE;
    out->clearedField1 = 0;
    out->clearedField2 = 0;
    out->width = width;
    out->height = height;
    out->passValue1 = request->passValue1;
    out->passValue2 = request->passValue2;
    out->bitsPerPixel = BITMAP_BITS_PER_PIXEL;
    out->sizeInBytes = imageBytes(width, height);
    fltCopyString(out->compression, kCompressionName);
    return FLT_OK;
}

}  // namespace
}  // namespace dgn

extern "C" FLT_EXPORT int32_t FLT_CALL fltInfo(InfoRequest* request) {
    // A request without a FileInfo to fill cannot be answered.
    if (request == nullptr || request->fileInfo == nullptr) return FLT_BAD_PARAMETER;
    return dgn::info(request);
}
