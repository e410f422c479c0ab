// The tables behind agg::fast_sqrt (agg_math.h): the square root of every
// 10-bit value in 1/2048ths (fast_sqrt shifts the entry right by 11 less half
// the bits it dropped from its argument), and the index of the highest bit set
// of every byte (0 for 0). Computed at compile time, so the arrays are
// constant-initialised data, as AGG's headers declare them.
#include <agg_math.h>

namespace agg {

namespace {

// The integer square root of n, by bisection.
constexpr unsigned isqrt(unsigned n) {
    unsigned lo = 0, hi = 65536;  // lo * lo <= n < hi * hi
    while (hi - lo > 1) {
        const unsigned mid = (lo + hi) / 2;
        if (mid * mid <= n)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// sqrt(v) * 2048 rounded to the nearest integer: the root r of v * 2048^2
// rounds up when v * 2048^2 lies beyond (r + 1/2)^2 = r^2 + r + 1/4.
constexpr int16u scaledRoot(unsigned v) {
    const unsigned n = v * 2048u * 2048u;
    const unsigned r = isqrt(n);
    return static_cast<int16u>(n - r * r > r ? r + 1 : r);
}

constexpr int8 highestBit(unsigned v) {
    int8 bit = 0;
    while (v > 1) {
        v >>= 1;
        ++bit;
    }
    return bit;
}

}  // namespace

#define DGN_ROOTS4(i) scaledRoot(i), scaledRoot(i + 1), scaledRoot(i + 2), scaledRoot(i + 3)
#define DGN_ROOTS16(i) DGN_ROOTS4(i), DGN_ROOTS4(i + 4), DGN_ROOTS4(i + 8), DGN_ROOTS4(i + 12)
#define DGN_ROOTS64(i) DGN_ROOTS16(i), DGN_ROOTS16(i + 16), DGN_ROOTS16(i + 32), DGN_ROOTS16(i + 48)
#define DGN_ROOTS256(i) \
    DGN_ROOTS64(i), DGN_ROOTS64(i + 64), DGN_ROOTS64(i + 128), DGN_ROOTS64(i + 192)

int16u g_sqrt_table[1024] = {DGN_ROOTS256(0u), DGN_ROOTS256(256u), DGN_ROOTS256(512u),
                             DGN_ROOTS256(768u)};

#define DGN_BITS4(i) highestBit(i), highestBit(i + 1), highestBit(i + 2), highestBit(i + 3)
#define DGN_BITS16(i) DGN_BITS4(i), DGN_BITS4(i + 4), DGN_BITS4(i + 8), DGN_BITS4(i + 12)
#define DGN_BITS64(i) DGN_BITS16(i), DGN_BITS16(i + 16), DGN_BITS16(i + 32), DGN_BITS16(i + 48)

int8 g_elder_bit_table[256] = {DGN_BITS64(0u), DGN_BITS64(64u), DGN_BITS64(128u), DGN_BITS64(192u)};

}  // namespace agg
