// The load: the drawing copied into the host's Drawing, or rendered into a
// 24-bit bitmap of our own that goes to the host row by row.
#include "convert/context.h"
#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"
#include "filter/deliver.h"
#include "filter/platform.h"

namespace dgn {
namespace {

constexpr uint32_t kFillColor = 0;

int32_t orDefault(int32_t size) { return size > 0 ? size : FLT_DEFAULT_SIZE; }

// The drawing result. The host's record is initialised here: what it held
// before is not released.
int32_t copyDrawing(ConversionContext* ctx, Drawing* destination) {
    vkDrawingInit(destination);
    const int32_t status = vkDrawingCopy(destination, &ctx->drawing);
    dgnContextDestroy(ctx);
    return status;
}

// Draws the drawing over the whole of `own`, through a device context that
// lives for the render alone.
int32_t render(ConversionContext* ctx, BitmapHandle* own, int32_t width, int32_t height) {
    const DeviceContext dc = rkCreateBitmapDC(own);
    if (dc == 0) return FLT_NO_MEMORY;
    rkFillBitmap(own, kFillColor);
    vkPrepareRender(&ctx->drawing, 0);
    const KRect destination = {0, 0, width, height};
    fltCopyRect(&ctx->drawing.destinationRect, &destination);
    // The picture's points are counted from the local origin when there is
    // one: the drawing record says so, and the kernel tells it with the
    // render's transform, so the host can place the picture in the file's
    // own coordinates.
    if (ctx->origin.state == kOriginSet) {
        ctx->drawing.originSet = 1;
        ctx->drawing.originX = ctx->origin.x;
        ctx->drawing.originY = ctx->origin.y;
    }
    const KPoint offset = {0, 0};
    const int32_t rendered = vkRender(&ctx->drawing, &offset);
    rkDeleteBitmapDC(dc);
    return rendered;
}

// Hands the rendered picture to the host, which gets its fields first.
int32_t deliver(const LoadRequest* request, BitmapHandle* own) {
    BitmapHandle* host = request->bitmap;
    host->passValue1 = request->passValue1;
    host->passValue2 = request->passValue2;
    host->inheritedSetting = 0;
    return fltDeliverRows(request->callbackInfo, host, own, request->rowCallback,
                          request->userData);
}

// The bitmap result: the bitmap acquired, drawn and delivered as far as each
// step succeeds, then released on one path for every outcome. The context
// goes first, before any row goes out, since only the pixels are needed from
// the render on; the pixels and the record follow in the reverse order of
// their acquisition.
int32_t renderAndDeliver(ConversionContext* ctx, const LoadRequest* request) {
    int32_t width = orDefault(request->requestedWidth);
    int32_t height = orDefault(request->requestedHeight);
    vkFitSize(&ctx->drawing, request->fitMode, &width, &height);

    int32_t status = FLT_NO_MEMORY;
    bool pixels = false;
    BitmapHandle* own = static_cast<BitmapHandle*>(rkAlloc(sizeof(BitmapHandle)));
    if (own != nullptr) {
        rkInitBitmap(own, width, height, BITMAP_BITS_PER_PIXEL);
        own->inheritedSetting = request->bitmap->inheritedSetting;
        status = rkAllocateBitmap(own, RK_ALLOCATE_PIXELS);
        pixels = status == RK_OK;
    }
    if (pixels) status = render(ctx, own, width, height);
    dgnContextDestroy(ctx);
    // A picture the kernel could not draw whole is not delivered.
    if (pixels && status == FLT_OK) status = deliver(request, own);

    if (pixels) rkFreeBitmap(own);
    if (own != nullptr) rkFree(own);
    return status;
}

int32_t load(const LoadRequest* request) {
    ConversionContext ctx{};
    ctx.checkSignature = 0;
    // A bitmap is a picture; a drawing for the host keeps the file's values.
    ctx.localOrigin = request->bitmap != nullptr ? 1 : 0;
    const int32_t file = rkOpen(request->fileName, RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) return FLT_OPEN_FAILED;
    rkSeek(file, 0, RK_SEEK_SET);
    const int32_t status = dgnParse(&ctx, file);
    rkClose(file);
    if (status != FLT_OK) {
        dgnContextDestroy(&ctx);
        return status;
    }
    if (request->bitmap == nullptr) return copyDrawing(&ctx, request->drawing);
    return renderAndDeliver(&ctx, request);
}

// What the load needs from the request before it acquires anything: a file
// name, and a Drawing for the drawing result or a row callback for the bitmap
// result.
bool complete(const LoadRequest* request) {
    if (request == nullptr || request->fileName == nullptr) return false;
    if (request->bitmap == nullptr) return request->drawing != nullptr;
    return request->rowCallback != nullptr;
}

}  // namespace
}  // namespace dgn

extern "C" FLT_EXPORT int32_t FLT_CALL fltLoad(LoadRequest* request) {
    if (!dgn::complete(request)) return FLT_BAD_PARAMETER;
    return dgn::load(request);
}
