// The vector kernel's drawing store: adding objects, finishing (extents).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/drawing_gen.h"
#include "dgnfilter/vectorkernel.h"

namespace {

// Clearing the whole structure first leaves no field of the point uninitialised; only x and y get
// values.
DrawPoint point(float x, float y) {
    DrawPoint p;
    std::memset(&p, 0, sizeof p);
    p.x = x;
    p.y = y;
    return p;
}

// Pens made here differ in colour only; the other fields are fixed.
PenDesc pen(uint32_t color) {
    PenDesc p = {24, 1, 0, 1, 0, color};
    return p;
}

// N segments of connected polylines of 20 vertices, as a line string gives
// them, then vkFinish.
void BM_AddLines(benchmark::State& state) {
    const int64_t n = state.range(0);
    bench::Random random(5);
    // Segment i runs from points[i] to points[i + 1], so n segments need n + 1 points and form one
    // connected chain. The points are made once, outside the timing.
    std::vector<DrawPoint> points(static_cast<size_t>(n) + 1);
    for (DrawPoint& p : points)
        p = point(static_cast<float>(random.range(-1000000, 1000000)),
                  static_cast<float>(random.range(-1000000, 1000000)));
    for (auto _ : state) {
        // Each iteration builds a drawing from nothing, so its setup, the pen, vkFinish and the
        // release are all part of the measured time. With 10000 segments or more, the adding loop
        // is repeated far more often than these single calls.
        Drawing d;
        vkDrawingInit(&d);
        PenDesc pd = pen(0xFF);
        int32_t id = vkAddPen(&d, &pd);
        LineObject line;
        // The object is cleared once and then reused; the loop changes only its two end points.
        std::memset(&line, 0, sizeof line);
        line.header.size = sizeof line;
        line.header.kind = OBJECT_KIND_LINE;
        line.penId = id;
        for (int64_t i = 0; i < n; ++i) {
            line.start = points[static_cast<size_t>(i)];
            line.end = points[static_cast<size_t>(i) + 1];
            if (vkAddLine(&d, &line) != VK_OK) {
                state.SkipWithError("vkAddLine failed");
                break;
            }
        }
        benchmark::DoNotOptimize(vkFinish(&d));
        vkDrawingFree(&d);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddLines)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_AddPolygons(benchmark::State& state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        Drawing d;
        vkDrawingInit(&d);
        PenDesc pd = pen(0xFF);
        BrushDesc bd = {20, 1, 0, 0xFF00, 1};
        PolygonObject poly;
        std::memset(&poly, 0, sizeof poly);
        poly.header.size = sizeof poly;
        poly.header.kind = OBJECT_KIND_POLYGON;
        // Ids come from the drawing they were added to, so pen and brush are added again for each
        // new drawing.
        poly.penId = vkAddPen(&d, &pd);
        poly.brushId = vkAddBrush(&d, &bd);
        for (int64_t i = 0; i < n; ++i) {
            // Lays squares of side 5 on a grid with spacing 10 and 1000 columns, so they never
            // overlap. Polygon 2345 falls in column 345 of row 2, at x = 3450 and y = 20. The
            // remainder and quotient are taken as integers before the conversion to float.
            float x = static_cast<float>(i % 1000) * 10, y = static_cast<float>(i / 1000) * 10;
            poly.corners[0] = point(x, y);
            poly.corners[1] = point(x + 5, y);
            poly.corners[2] = point(x + 5, y + 5);
            poly.corners[3] = point(x, y + 5);
            vkAddPolygon(&d, &poly);
        }
        benchmark::DoNotOptimize(vkFinish(&d));
        vkDrawingFree(&d);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddPolygons)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AddEllipses(benchmark::State& state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        Drawing d;
        vkDrawingInit(&d);
        PenDesc pd = pen(0xFF);
        EllipseObject e;
        std::memset(&e, 0, sizeof e);
        e.header.size = 92;
        e.header.kind = OBJECT_KIND_ELLIPSE;
        e.fullEllipse = 1;
        e.penId = vkAddPen(&d, &pd);
        // No brush is added to this drawing, so there is no id to store, unlike in BM_AddPolygons.
        e.brushId = -1;
        e.radii = point(50, 30);
        for (int64_t i = 0; i < n; ++i) {
            // Same grid of 1000 columns with a spacing of 100: ellipse 2345 is centred at x =
            // 34500, y = 200.
            e.center =
                point(static_cast<float>(i % 1000) * 100, static_cast<float>(i / 1000) * 100);
            vkAddEllipse(&d, &e);
        }
        benchmark::DoNotOptimize(vkFinish(&d));
        vkDrawingFree(&d);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddEllipses)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
