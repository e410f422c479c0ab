// Rendering N segments into bitmaps of several sizes. Two kinds of data:
// "walk" is connected polylines of short steps, as roads and contours are
// (many segments fall within one device pixel at small sizes); "long" is
// segments across the whole drawing, where the cost is the pixels covered.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_util.h"
#include "bench/drawing_gen.h"
#include "convert/context.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/status.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"

namespace {

enum Kind { kWalk = 0, kLong = 1 };

DrawPoint point(double x, double y) {
    DrawPoint p;
    std::memset(&p, 0, sizeof p);
    p.x = static_cast<float>(x);
    p.y = static_cast<float>(y);
    return p;
}

void fill(Drawing* d, int64_t n, Kind kind) {
    bench::Random random(6);
    PenDesc pd = {24, 1, 0, 1, 0, 0x0000FF};
    LineObject line;
    std::memset(&line, 0, sizeof line);
    line.header.size = sizeof line;
    line.header.kind = OBJECT_KIND_LINE;
    line.penId = vkAddPen(d, &pd);
    double x = 0, y = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (kind == kWalk) {
            if (i % 50 == 0) {  // a new polyline somewhere else
                x = random.range(-1000000, 1000000);
                y = random.range(-1000000, 1000000);
            }
            line.start = point(x, y);
            x += random.range(-500, 500);
            y += random.range(-500, 500);
            line.end = point(x, y);
        } else {
            line.start = point(random.range(-1000000, 1000000), random.range(-1000000, 1000000));
            line.end = point(random.range(-1000000, 1000000), random.range(-1000000, 1000000));
        }
        vkAddLine(d, &line);
    }
    vkFinish(d);
}

// Renders `d` into a size x size bitmap once per iteration.
void renderLoop(benchmark::State& state, Drawing& d, int32_t size) {
    BitmapHandle bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    rkInitBitmap(&bitmap, size, size, BITMAP_BITS_PER_PIXEL);
    if (rkAllocateBitmap(&bitmap, RK_ALLOCATE_PIXELS) != RK_OK) {
        state.SkipWithError("no bitmap");
        return;
    }
    DeviceContext dc = rkCreateBitmapDC(&bitmap);
    vkPrepareRender(&d, 0);
    d.destinationRect = {0, 0, size, size};
    KPoint offset = {0, 0};
    for (auto _ : state) benchmark::DoNotOptimize(vkRender(&d, &offset));
    rkDeleteBitmapDC(dc);
    rkFreeBitmap(&bitmap);
}

void BM_Render(benchmark::State& state) {
    const int64_t n = state.range(0);
    const int32_t size = static_cast<int32_t>(state.range(1));
    const Kind kind = static_cast<Kind>(state.range(2));
    state.SetLabel(kind == kWalk ? "walk" : "long");
    Drawing d;
    vkDrawingInit(&d);
    d.backgroundMode = BACKGROUND_MODE_PAINT;
    d.backgroundColor = 0x00FFFFFF;
    fill(&d, n, kind);
    renderLoop(state, d, size);
    vkDrawingFree(&d);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Render)
    ->ArgNames({"segments", "size", "kind"})
    ->ArgsProduct({{10000, 100000, 1000000}, {256, 1024, 4096}, {kWalk}})
    ->ArgsProduct({{1000, 10000}, {256, 1024, 4096}, {kLong}})
    ->Unit(benchmark::kMillisecond);

// The generator's realistic drawing, converted by the filter, rendered at
// several sizes.
void BM_RenderDrawing(benchmark::State& state) {
    const std::string& path = bench::drawingFile(static_cast<uint64_t>(state.range(0)));
    const int32_t size = static_cast<int32_t>(state.range(1));
    int32_t file = rkOpen(path.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    dgn::ConversionContext ctx{};
    ctx.checkSignature = 1;
    ctx.localOrigin = 1;
    if (file < 0 || dgn::dgnParse(&ctx, file) != FLT_OK) {
        state.SkipWithError("the parse failed");
    } else {
        renderLoop(state, ctx.drawing, size);
        state.SetItemsProcessed(state.iterations() * vkObjectCount(&ctx.drawing));
    }
    if (file >= 0) rkClose(file);
    dgn::dgnContextDestroy(&ctx);
}
BENCHMARK(BM_RenderDrawing)
    ->ArgNames({"elements", "size"})
    ->ArgsProduct({{100000}, {256, 1024, 4096}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
