// Helpers shared by the micro-benchmarks: generated drawings on disk (in the
// page cache after the first read) and in memory.
#ifndef DGN_BENCH_BENCH_UTIL_H
#define DGN_BENCH_BENCH_UTIL_H

#include <stdint.h>

#include <string>

#include "bench/drawing_gen.h"
#include "tests/support/dgn_fixture.h"

namespace bench {

// Writes `bytes` to a file in the temporary directory named after `tag` and
// returns its path; the file is removed when the program ends.
std::string scratchFile(const std::string& tag, const fixture::Bytes& bytes);

// A generated drawing of `elements` elements (seed 1), written once per
// program run and cached by its count.
const std::string& drawingFile(uint64_t elements, DrawingStats* stats = nullptr);

}  // namespace bench

#endif
