// The conversion driver and the converters with their pen and brush caches,
// through dgnParse against the real raster and vector kernels.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_util.h"
#include "convert/context.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/status.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"

namespace {

using fixture::Point;

// One dgnParse of the file, context destroyed afterwards. Returns the number
// of objects the drawing held, or -1.
int64_t parseOnce(const std::string& path) {
    int32_t file = rkOpen(path.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) return -1;
    // The braces zero every field that is not set below, and a fresh context per parse means that
    // no pens, brushes or objects carry over from the round before.
    dgn::ConversionContext ctx{};
    ctx.checkSignature = 1;
    ctx.localOrigin = 1;
    int32_t status = dgn::dgnParse(&ctx, file);
    rkClose(file);
    // The drawing is part of the context, so the count has to be taken before dgnContextDestroy.
    // The file is no longer needed by then. A failed parse yields -1 but still reaches the destroy
    // call.
    int64_t objects = status == FLT_OK ? vkObjectCount(&ctx.drawing) : -1;
    dgn::dgnContextDestroy(&ctx);
    return objects;
}

// `elements` and `bytes` describe one pass over the file and are multiplied by the number of
// iterations for the rates. The object counter is overwritten in each round, so it reports the
// last parse and not a sum.
void runParse(benchmark::State& state, const std::string& path, int64_t elements, int64_t bytes) {
    for (auto _ : state) {
        int64_t objects = parseOnce(path);
        if (objects < 0) {
            state.SkipWithError("the parse failed");
            break;
        }
        state.counters["objects"] = static_cast<double>(objects);
    }
    state.SetItemsProcessed(state.iterations() * elements);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The realistic mix of the generator.
void BM_ParseDrawing(benchmark::State& state) {
    bench::DrawingStats stats;
    // Generating and writing the drawing happens here, ahead of the timed loop. The statistics are
    // filled even when the file comes from the cache.
    const std::string& path = bench::drawingFile(static_cast<uint64_t>(state.range(0)), &stats);
    runParse(state, path, static_cast<int64_t>(stats.elements), static_cast<int64_t>(stats.bytes));
}
BENCHMARK(BM_ParseDrawing)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Line strings of `vertices` vertices; `pens` symbologies in turn: 1 keeps the
// pen cache hitting, 2 makes every element add a pen.
fixture::Bytes lineStrings(int count, int vertices, int pens) {
    fixture::DgnFile f;
    f.header();
    bench::Random random(3);
    std::vector<Point> v(static_cast<size_t>(vertices));
    for (int i = 0; i < count; ++i) {
        // Braced initialisers are evaluated from left to right, so x is drawn before y with every
        // compiler and the file stays the same.
        for (Point& p : v) p = {random.range(-100000, 100000), random.range(-100000, 100000), 0};
        // With `pens` at 2 the colours run 1, 2, 1, 2, so neighbours always differ; with 1 they
        // are all colour 1. Weight and style stay fixed.
        f.add(fixture::lineString(v).withSymbology(fixture::symbology(1 + i % pens, 1, 0)));
    }
    f.end();
    return f.bytes();
}

void BM_ParseLineStrings(benchmark::State& state) {
    const int count = 20000;
    const int vertices = static_cast<int>(state.range(0));
    const int pens = static_cast<int>(state.range(1));
    fixture::Bytes bytes = lineStrings(count, vertices, pens);
    // Both arguments go into the tag, since equal tags would give the same path and overwrite the
    // earlier file.
    std::string path = bench::scratchFile(
        "strings" + std::to_string(vertices) + "x" + std::to_string(pens), bytes);
    runParse(state, path, count, static_cast<int64_t>(bytes.size()));
    // A string of v vertices has v - 1 segments: 20000 strings of 100 vertices make 1,980,000
    // segments per iteration. kIsRate divides the total by the measured time.
    state.counters["segments/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count * (vertices - 1),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseLineStrings)
    ->Args({2, 1})
    ->Args({2, 2})
    ->Args({10, 1})
    ->Args({10, 2})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);

// Filled shapes, ellipses and arcs: the brush cache and the arc's angles.
void BM_ParseClosed(benchmark::State& state) {
    // Shapes, ellipses and arcs take turns, a third each. With one colour the symbology never
    // changes; with two it alternates from element to element, and because 2 and 3 share no
    // factor, each kind of element occurs in both colours within six elements.
    const int count = 20000;
    const int colours = static_cast<int>(state.range(0));
    fixture::DgnFile f;
    f.header();
    bench::Random random(4);
    for (int i = 0; i < count; ++i) {
        double x = random.range(-100000, 100000), y = random.range(-100000, 100000);
        uint16_t s = fixture::symbology(1 + i % colours);
        switch (i % 3) {
            case 0:
                // Every shape is the same square at the origin, its first vertex repeated to close
                // it; only the ellipses and arcs use x and y.
                f.add(
                    fixture::shape({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, {0, 0, 0}})
                        .withSymbology(s));
                break;
            case 1:
                f.add(fixture::ellipse2D(500, 300, x, y).withSymbology(s));
                break;
            default:
                f.add(fixture::arc2D(30, 200, 500, 500, x, y).withSymbology(s));
                break;
        }
    }
    f.end();
    std::string path = bench::scratchFile("closed" + std::to_string(colours), f.bytes());
    runParse(state, path, count, static_cast<int64_t>(f.bytes().size()));
}
BENCHMARK(BM_ParseClosed)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
