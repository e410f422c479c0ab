#include "dgn/decode.h"

#include <cstring>

namespace dgn {

namespace {

void storeDoubleLE(uint8_t* p, double value) {
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value, "IEEE 754 double expected");
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

double dgnDecodeVax(uint32_t x) {
    const uint32_t sign = (x >> 15) & 1u;
    const int exponent = static_cast<int>((x >> 7) & 0xFFu);
    const uint32_t high = x & 0x7Fu;
    const uint32_t low = x >> 16;
    if (exponent == 0 && high == 0 && low == 0) return 0.0;
    // 0.1HL x 2^(E-128) = (1 + f) x 2^(E-129), f the 23 bits HL: exactly the
    // double whose biased exponent is E - 129 + 1023 (always a normal number)
    // and whose fraction starts with HL.
    const uint64_t bits = (static_cast<uint64_t>(sign) << 63) |
                          (static_cast<uint64_t>(exponent + 894) << 52) |
                          (static_cast<uint64_t>((high << 16) | low) << 29);
    static_assert(sizeof(double) == sizeof bits, "IEEE 754 double expected");
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double dgnDecodeVaxFull(const uint8_t* real) {
    const uint32_t x = dgnLoadLE32(real);
    const uint32_t sign = (x >> 15) & 1u;
    const int exponent = static_cast<int>((x >> 7) & 0xFFu);
    const uint32_t high = x & 0x7Fu;
    const uint32_t low = x >> 16;
    if (exponent == 0 && high == 0 && low == 0) return 0.0;
    // The 55 fraction bits after the hidden one: H, word 1, word 2, word 3.
    const uint32_t tail = dgnLoadLE32(real + 4);
    const uint64_t fraction = (static_cast<uint64_t>((high << 16) | low) << 32) |
                              (static_cast<uint64_t>(tail & 0xFFFFu) << 16) | (tail >> 16);
    // A double keeps 52 of them; the other 3 round it, to even on a tie. A
    // carry out of the fraction steps the exponent up, as it should (the
    // exponent stays far below a double's largest).
    const uint64_t kept = fraction >> 3;
    const uint64_t dropped = fraction & 7u;
    const uint64_t up = (dropped > 4 || (dropped == 4 && (kept & 1u) != 0)) ? 1u : 0u;
    // No magnitude beyond the largest that four bytes give, (2 - 2^-23) *
    // 2^126: the drawing's numbers keep the bounds they have without an
    // origin, within which an arc's end points, a centre plus a radius, stay
    // floats. Only the very top of the range rounds past it, to 2^127.
    const uint64_t largest = (uint64_t{255 + 894} << 52) | (uint64_t{0x7FFFFF} << 29);
    const uint64_t magnitude = (static_cast<uint64_t>(exponent + 894) << 52) + kept + up;
    const uint64_t bits =
        (static_cast<uint64_t>(sign) << 63) | (magnitude < largest ? magnitude : largest);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void dgnDecodeVaxPoint2D(void* point) {
    uint8_t* p = static_cast<uint8_t*>(point);
    storeDoubleLE(p, dgnDecodeVax(dgnLoadLE32(p)));
    storeDoubleLE(p + 8, dgnDecodeVax(dgnLoadLE32(p + 8)));
}

double dgnReadNativeDouble(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace dgn
