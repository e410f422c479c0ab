// Decoding of longs and VAX reals, checked bit for bit.
#include "dgn/decode.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/dgn_fixture.h"

// The build that tests the byte-by-byte loads and stores must compile them.
#ifdef DGN_PORTABLE_DECODE
static_assert(DGN_LITTLE_ENDIAN_HOST == 0, "DGN_PORTABLE_DECODE compiles the byte-by-byte form");
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Comparing bit patterns tells 0.0 from -0.0, which compare equal as doubles, and allows no
// tolerance in the last place.
uint64_t bitsOf(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// The bytes are in file order: the high 16-bit word comes first, and each word has its low byte
// first.
struct LongCase {
    Bytes bytes;
    int32_t value;
};

// Checks the read that returns a value and the swap that rewrites the buffer against the same
// cases. For 01 00 A0 86 the high word is 0x0001 and the low word 0x86A0, giving 0x000186A0, which
// is 100000.
TEST(DecodeLong, SwapsHalvesAndReadsTwosComplement) {
    const LongCase cases[] = {
        {{0x01, 0x00, 0x02, 0x00}, 65538},     {{0x01, 0x00, 0xA0, 0x86}, 100000},
        {{0x05, 0x00, 0x40, 0x7E}, 360000},    {{0xFF, 0xFF, 0xFE, 0xFF}, -2},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},        {{0x11, 0xFE, 0x80, 0x9D}, -32400000},
        {{0x00, 0x80, 0x00, 0x00}, INT32_MIN}, {{0xFF, 0x7F, 0xFF, 0xFF}, INT32_MAX},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(dgn::dgnReadLong(c.bytes.data()), c.value);
        // In place: the native value, stored little-endian.
        Bytes b = c.bytes;
        // A 2D point is two longs, so the value is doubled up to fill both; the swap needs all
        // eight bytes.
        b.insert(b.end(), c.bytes.begin(), c.bytes.end());
        dgn::dgnSwapPoint2D(b.data());
        // Taking the expected bytes by shifting an unsigned value keeps them independent of the
        // host's byte order and of how negative numbers shift.
        const uint32_t v = static_cast<uint32_t>(c.value);
        const Bytes expected = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), expected);
        EXPECT_EQ(Bytes(b.begin() + 4, b.end()), expected);
        EXPECT_EQ(dgn::dgnReadNativeInt32(b.data()), c.value);
    }
}

TEST(DecodeLong, PointSwapsTouchOnlyTheirValues) {
    // Three longs in file order: 1, 2 and -1.
    const Bytes source = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes p3 = source;
    dgn::dgnSwapPoint3D(p3.data());
    EXPECT_EQ(dgn::dgnReadNativeInt32(&p3[0]), 1);
    EXPECT_EQ(dgn::dgnReadNativeInt32(&p3[4]), 2);
    EXPECT_EQ(dgn::dgnReadNativeInt32(&p3[8]), -1);

    Bytes p2 = source;
    dgn::dgnSwapPoint2D(p2.data());
    EXPECT_EQ(dgn::dgnReadNativeInt32(&p2[0]), 1);
    EXPECT_EQ(dgn::dgnReadNativeInt32(&p2[4]), 2);
    EXPECT_EQ(Bytes(p2.begin() + 8, p2.end()), Bytes(source.begin() + 8, source.end()));
}

// The first four bytes hold the sign, an 8-bit exponent and 23 fraction bits; the last four extend
// the fraction to 55 bits.
struct VaxCase {
    const char* name;
    Bytes bytes;  // the whole 8-byte real, in file order
    double value;
};

TEST(DecodeVax, BitForBit) {
    // The largest exponent, 255, stands for 2^126 because the value is 1.fraction times
    // 2^(exponent - 129); all 23 fraction bits set make the factor 2 - 2^-23.
    const double maxMagnitude = std::ldexp(2.0 - std::ldexp(1.0, -23), 126);
    // Tracing -2.5: the first word is 0xC120, with the sign set, exponent 130 and fraction 0x20 of
    // 128, so -1.25 times 2^1. Exponent 0 gives zero only when the 23 fraction bits are also zero;
    // otherwise it scales by 2^-129 like any other exponent. A lone sign bit must give positive
    // zero.
    const VaxCase cases[] = {
        {"one", {0x80, 0x40, 0, 0, 0, 0, 0, 0}, 1.0},
        {"one, low words ignored", {0x80, 0x40, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 1.0},
        {"-2.5", {0x20, 0xC1, 0, 0, 0, 0, 0, 0}, -2.5},
        {"0.75", {0x40, 0x40, 0, 0, 0, 0, 0, 0}, 0.75},
        {"1000", {0x7A, 0x45, 0, 0, 0, 0, 0, 0}, 1000.0},
        {"1 + 2^-23", {0x80, 0x40, 0x01, 0, 0, 0, 0, 0}, 1.00000011920928955078125},
        {"0.1 truncated",
         {0xCC, 0x3E, 0xCC, 0xCC, 0xCC, 0xCC, 0xCD, 0xCC},
         0.0999999940395355224609375},
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {"sign alone", {0x00, 0x80, 0, 0, 0, 0, 0, 0}, 0.0},
        {"exponent 0, H 1",
         {0x01, 0x00, 0, 0, 0, 0, 0, 0},
         std::ldexp(1.0 + std::ldexp(1.0, -7), -129)},
        {"exponent 0, L 1",
         {0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0},
         std::ldexp(1.0 + std::ldexp(1.0, -23), -129)},
        {"exponent 0, negative",
         {0x01, 0x80, 0, 0, 0, 0, 0, 0},
         -std::ldexp(1.0 + std::ldexp(1.0, -7), -129)},
        {"largest", {0xFF, 0x7F, 0xFF, 0xFF, 0, 0, 0, 0}, maxMagnitude},
        {"most negative", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, -maxMagnitude},
    };
    // Confirms the long literal in the table is exact: the 24 significant bits 0xCCCCCC are
    // 13421772, scaled by 2^-27.
    EXPECT_EQ(0.0999999940395355224609375, std::ldexp(13421772.0, -27));
    for (const VaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first four bytes reach this decoder, so 0.1 comes out truncated and not
        // rounded.
        const double d = dgn::dgnDecodeVax(dgn::dgnLoadLE32(c.bytes.data()));
        EXPECT_EQ(bitsOf(d), bitsOf(c.value)) << d << " vs " << c.value;
    }
}

// All eight bytes, rounded to the nearest double; with a zero tail the value
// of the first four bytes alone.
TEST(DecodeVax, FullPrecisionRoundsToNearestEven) {
    const double maxMagnitude = std::ldexp(2.0 - std::ldexp(1.0, -23), 126);
    // Builds 1 + 2^-a, plus 2^-b when b is not 0; b = 0 means there is no second term.
    auto onePlus = [](int a, int b = 0) {
        return 1.0 + std::ldexp(1.0, -a) + (b != 0 ? std::ldexp(1.0, -b) : 0.0);
    };
    // A double keeps 52 of the 55 fraction bits, so the lowest three decide the rounding. In the
    // last word 0x01 is 2^-55, 0x04 is 2^-53 (exactly half a step) and 0x08 is 2^-52. Thus 0x04
    // ties down to 1.0, 0x0C ties up to 1 + 2^-51, and 0x05 lies above the tie and goes up.
    // Results beyond the four-byte maximum are held there, even when they would not round as far
    // as 2^127, and a tail alone does not make zero nonzero.
    const VaxCase cases[] = {
        {"one", {0x80, 0x40, 0, 0, 0, 0, 0, 0}, 1.0},
        {"-2.5", {0x20, 0xC1, 0, 0, 0, 0, 0, 0}, -2.5},
        {"0.1", {0xCC, 0x3E, 0xCC, 0xCC, 0xCC, 0xCC, 0xCD, 0xCC}, 0.1},
        {"1 + 2^-52, the last bit a double keeps", {0x80, 0x40, 0, 0, 0, 0, 0x08, 0}, onePlus(52)},
        {"1 + 2^-55, rounded down", {0x80, 0x40, 0, 0, 0, 0, 0x01, 0}, 1.0},
        {"1 + 2^-53, a tie to even: down", {0x80, 0x40, 0, 0, 0, 0, 0x04, 0}, 1.0},
        {"1 + 2^-52 + 2^-53, a tie to even: up", {0x80, 0x40, 0, 0, 0, 0, 0x0C, 0}, onePlus(51)},
        {"1 + 2^-53 + 2^-55, above the tie", {0x80, 0x40, 0, 0, 0, 0, 0x05, 0}, onePlus(52)},
        {"1 + 2^-23 + 2^-39, word 2", {0x80, 0x40, 0x01, 0, 0x01, 0, 0, 0}, onePlus(23, 39)},
        {"every fraction bit: carried into the exponent",
         {0xFF, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         2.0},
        {"zero with a tail", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 0.0},
        {"sign alone", {0x00, 0x80, 0, 0, 0, 0, 0, 0}, 0.0},
        {"exponent 0, L 1, W3 1",
         {0x00, 0x00, 0x01, 0x00, 0, 0, 0x08, 0x00},
         std::ldexp(onePlus(23, 52), -129)},
        {"largest, four bytes", {0xFF, 0x7F, 0xFF, 0xFF, 0, 0, 0, 0}, maxMagnitude},
        {"most negative, eight bytes: rounded to -2^127, held at the four bytes' largest",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         -maxMagnitude},
        {"largest four bytes and a tail: held at the largest",
         {0xFF, 0x7F, 0xFF, 0xFF, 0, 0, 0, 0x01},
         maxMagnitude},
    };
    for (const VaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double d = dgn::dgnDecodeVaxFull(c.bytes.data());
        EXPECT_EQ(bitsOf(d), bitsOf(c.value)) << d << " vs " << c.value;
        // With a zero tail nothing is left to round, so both decoders must agree to the bit.
        if (c.bytes[4] == 0 && c.bytes[5] == 0 && c.bytes[6] == 0 && c.bytes[7] == 0) {
            EXPECT_EQ(bitsOf(d), bitsOf(dgn::dgnDecodeVax(dgn::dgnLoadLE32(c.bytes.data()))));
        }
    }
    // Coordinates of far drawings, which four bytes place only to 128 units.
    for (const double far : {1073742234.0, -1073741923.0, 2147483647.0, 1500000077.25}) {
        SCOPED_TRACE(far);
        const fixture::Bytes b = fixture::vaxBytes(far);
        EXPECT_EQ(dgn::dgnDecodeVaxFull(b.data()), far);
        // Between 2^30 and 2^31 the 24 significant bits step by 128. 1073742234 is 2^30 + 410, so
        // four bytes give 2^30 + 384, which is 1073742208.
        EXPECT_NE(dgn::dgnDecodeVax(dgn::dgnLoadLE32(b.data())), far);
    }
}

// The point is decoded over its own bytes, each 8-byte real becoming an 8-byte double. 1.0 is
// 0x3FF0000000000000 and -2.5 is 0xC004000000000000, so in little-endian order the nonzero bytes
// come last.
TEST(DecodeVax, PointInPlaceLeavesLittleEndianDoubles) {
    Bytes b = {0x80, 0x40, 0, 0, 0, 0, 0, 0, 0x20, 0xC1, 0, 0, 0, 0, 0, 0};
    dgn::dgnDecodeVaxPoint2D(b.data());
    EXPECT_EQ(b, (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0x04, 0xC0}));
    EXPECT_EQ(dgn::dgnReadNativeDouble(&b[0]), 1.0);
    EXPECT_EQ(dgn::dgnReadNativeDouble(&b[8]), -2.5);
}

}  // namespace
