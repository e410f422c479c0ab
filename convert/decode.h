// Decoding of the file's longs (most significant word first) and VAX reals.
#ifndef DGN_CONVERT_DECODE_H
#define DGN_CONVERT_DECODE_H

#include <stdint.h>

namespace dgn {

// The 32-bit value of four bytes taken little-endian.
inline uint32_t dgnLoadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Replace two (three) consecutive longs in place by their native values.
void dgnSwapPoint2D(void* point);
void dgnSwapPoint3D(void* point);

// The value of a VAX real from its first four bytes loaded little-endian.
double dgnDecodeVax(uint32_t x);

// Overwrite two consecutive 8-byte VAX reals in place by IEEE doubles.
void dgnDecodeVaxPoint2D(void* point);

// Helpers for converters: a long in native order, a field read after decoding.
int32_t dgnReadLong(const uint8_t* p);
int32_t dgnReadNativeInt32(const uint8_t* p);
double dgnReadNativeDouble(const uint8_t* p);

}  // namespace dgn

#endif
