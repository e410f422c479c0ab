// Numeric decoding: longs with their halves swapped, VAX reals.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/drawing_gen.h"
#include "dgn/decode.h"
#include "tests/support/dgn_fixture.h"

namespace {

// Number of items in each timed round: single reals in BM_DecodeVax, whole points in the other
// benchmarks. The reported rates of the point benchmarks are therefore points per second, although
// each point holds two or three numbers.
constexpr size_t kValues = 4096;

// The fixed seed gives each call with the same count identical bytes, so BM_CopyOnly and the 2D
// BM_SwapPoints copy the same data.
std::vector<uint8_t> randomLongs(size_t count) {
    bench::Random random(42);
    fixture::Bytes b;
    for (size_t i = 0; i < count; ++i) fixture::putLong(b, random.range(-4000000, 4000000));
    return b;
}

void BM_DecodeVax(benchmark::State& state) {
    bench::Random random(7);
    std::vector<uint32_t> words(kValues);
    for (uint32_t& w : words) {
        // Encoding and loading happen before the timed loop, which leaves only the decoding and
        // the addition to be measured.
        fixture::Bytes b = fixture::vaxBytes((random.unit() - 0.5) * 1e7);
        w = dgn::dgnLoadLE32(b.data());
    }
    for (auto _ : state) {
        double sum = 0;
        for (uint32_t w : words) sum += dgn::dgnDecodeVax(w);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}
BENCHMARK(BM_DecodeVax);

void BM_DecodeVaxPoint2D(benchmark::State& state) {
    bench::Random random(8);
    fixture::Bytes source;
    for (size_t i = 0; i < 2 * kValues; ++i) fixture::putVax(source, (random.unit() - 0.5) * 1e7);
    fixture::Bytes work(source.size());
    for (auto _ : state) {
        // The decoder works on the writable buffer, so the encoded bytes are restored first;
        // otherwise the second round would decode the results of the first. Points lie 16 bytes
        // apart, so point 3 starts at byte 48.
        std::memcpy(work.data(), source.data(), source.size());
        for (size_t i = 0; i < kValues; ++i) dgn::dgnDecodeVaxPoint2D(work.data() + 16 * i);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}
BENCHMARK(BM_DecodeVaxPoint2D);

// Swaps a buffer of vertices in place as the multi-point converter does; the
// copy back to the file's order is part of each round.
template <int Dims>
void BM_SwapPoints(benchmark::State& state) {
    const fixture::Bytes source = randomLongs(Dims * kValues);
    fixture::Bytes work(source.size());
    for (auto _ : state) {
        std::memcpy(work.data(), source.data(), source.size());
        for (size_t i = 0; i < kValues; ++i) {
            // Dims is a template constant, so this test costs nothing in the loop. Each coordinate
            // takes 4 bytes, hence strides of 8 and 12.
            if (Dims == 2)
                dgn::dgnSwapPoint2D(work.data() + 8 * i);
            else
                dgn::dgnSwapPoint3D(work.data() + 12 * i);
        }
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}
BENCHMARK_TEMPLATE(BM_SwapPoints, 2);
BENCHMARK_TEMPLATE(BM_SwapPoints, 3);

// Baseline for BM_SwapPoints with two dimensions: it copies the same 32768 bytes (2 * 4096 longs
// of 4 bytes), so the difference between the two times is the cost of swapping.
void BM_CopyOnly(benchmark::State& state) {
    const fixture::Bytes source = randomLongs(2 * kValues);
    fixture::Bytes work(source.size());
    for (auto _ : state) {
        std::memcpy(work.data(), source.data(), source.size());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}
BENCHMARK(BM_CopyOnly);

}  // namespace
