// Generates big DGN drawings that look like real design files: a design
// header, a colour table on level 1, then runs of elements that share their
// symbology and level (as real files group them by feature), and the
// end-of-design marker last. Deterministic from a seed on every platform: the
// random numbers come from our own generator, not from the library's
// distributions.
#ifndef DGN_BENCH_DRAWING_GEN_H
#define DGN_BENCH_DRAWING_GEN_H

#include <stdint.h>

#include <functional>

#include "tests/support/dgn_fixture.h"

namespace bench {

// splitmix64: small, fast, and the same sequence everywhere.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform integer in [lo, hi].
    int32_t range(int32_t lo, int32_t hi) {
        uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
        return static_cast<int32_t>(lo + static_cast<int64_t>(next() % span));
    }
    bool chance(double p) { return unit() < p; }

  private:
    uint64_t state_;
};

// What went into a drawing.
struct DrawingStats {
    uint64_t elements = 0;  // all elements, header and colour table included, marker excluded
    uint64_t bytes = 0;     // file size, marker included
    uint64_t withLinkage = 0;
    uint64_t threeD = 0;
    uint64_t deleted = 0;
    uint64_t byType[128] = {};
    uint64_t vertices = 0;  // over all multi-point elements
    uint64_t runs = 0;      // runs of shared symbology
};

struct DrawingOptions {
    uint64_t elements = 100000;  // elements after the header and the colour table
    uint64_t seed = 1;
    double linkageShare = 0.5;  // share of elements carrying an attribute linkage
    double threeDShare = 0.25;  // share of elements in 3D form
    // Above 0: every element takes the next of this many colours in turn
    // (indices 1 up), with weight 0 and the solid style, instead of its run's
    // symbology; each element then differs from the one before and adds a pen.
    int colours = 0;
};

// Receives the encoded bytes of each element in file order.
using ByteSink = std::function<void(const uint8_t* data, size_t size)>;

// Emits the whole file, element by element, into `sink`; holds one element at
// a time.
DrawingStats generateDrawing(const DrawingOptions& options, const ByteSink& sink);

// The whole file in memory (for micro-benchmarks of modest sizes).
fixture::Bytes generateDrawingBytes(const DrawingOptions& options, DrawingStats* stats = nullptr);

}  // namespace bench

#endif
