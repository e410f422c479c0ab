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

// Helpers for converters. The in-place forms above leave their results
// little-endian in the buffer, whatever the host's byte order; these read them.
int32_t dgnReadLong(const uint8_t* p);         // a long in file order, not modified
int32_t dgnReadNativeInt32(const uint8_t* p);  // a long after dgnSwapPoint2D/3D
double dgnReadNativeDouble(const uint8_t* p);  // a real after dgnDecodeVaxPoint2D

}  // namespace dgn

#endif
