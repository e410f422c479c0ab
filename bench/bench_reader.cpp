// The element reader over a generated drawing on disk, through the real raster
// kernel: per element two seeks and three reads. Also the raw cost of those
// kernel calls, to show what a call costs when the data is already buffered.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"
#include "dgn/reader.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/status.h"

namespace {

void BM_ReadElements(benchmark::State& state) {
    bench::DrawingStats stats;
    const std::string& path = bench::drawingFile(static_cast<uint64_t>(state.range(0)), &stats);
    for (auto _ : state) {
        int32_t file = rkOpen(path.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
        dgn::ElementReader reader{};
        dgn::dgnReaderReset(&reader);
        if (file < 0 || dgn::dgnReaderOpen(&reader, file) != FLT_OK) {
            state.SkipWithError("cannot open the drawing");
            break;
        }
        uint64_t elements = 0;
        while (dgn::dgnReadElement(&reader) == FLT_OK) {
            ++elements;
            benchmark::DoNotOptimize(reader.buffer[0]);
            if (((reader.buffer[1]) & 0x7F) == 127) break;
        }
        dgn::dgnReaderClose(&reader);
        rkClose(file);
        if (elements != stats.elements + 1) state.SkipWithError("the walk ended early");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stats.elements));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stats.bytes));
}
BENCHMARK(BM_ReadElements)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One element's calls (seek, 2 + 2 bytes, seek back, the whole element),
// repeated over the first kilobytes of a file: buffered data only.
void BM_ElementCalls(benchmark::State& state) {
    const std::string& path = bench::drawingFile(1000);
    int32_t file = rkOpen(path.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) {
        state.SkipWithError("cannot open the drawing");
        return;
    }
    uint8_t buffer[256];
    const int32_t length = static_cast<int32_t>(state.range(0));
    int32_t position = 0;
    for (auto _ : state) {
        int32_t start = rkSeek(file, position, RK_SEEK_SET);
        rkRead(file, buffer, 2);
        rkRead(file, buffer + 2, 2);
        rkSeek(file, start, RK_SEEK_SET);
        benchmark::DoNotOptimize(rkRead(file, buffer, length));
        position = (position + length) & 4095;
    }
    rkClose(file);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ElementCalls)->Arg(52)->Arg(200);

}  // namespace
