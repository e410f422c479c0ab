// Decoding of the file's longs (most significant word first) and VAX reals.
#ifndef DGN_DGN_DECODE_H
#define DGN_DGN_DECODE_H

#include <stdint.h>

#include <cstring>

namespace dgn {

// Where the host is little-endian, four bytes taken or stored little-endian
// are one plain load or store. Elsewhere they are taken and stored byte by
// byte, which holds on any host: DGN_PORTABLE_DECODE compiles that form on a
// little-endian host too, so that its tests run the code of the others.
#if !defined(DGN_PORTABLE_DECODE) && defined(__BYTE_ORDER__) && \
    defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define DGN_LITTLE_ENDIAN_HOST 1
#else
#define DGN_LITTLE_ENDIAN_HOST 0
#endif

// The 32-bit value of four bytes taken little-endian.
inline uint32_t dgnLoadLE32(const uint8_t* p) {
#if DGN_LITTLE_ENDIAN_HOST
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
#else
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
#endif
}

// Stores a 32-bit value as four bytes little-endian.
inline void dgnStoreLE32(uint8_t* p, uint32_t v) {
#if DGN_LITTLE_ENDIAN_HOST
    std::memcpy(p, &v, sizeof v);
#else
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
#endif
}

// A 32-bit pattern taken as two's complement, without relying on the
// implementation-defined conversion of out-of-range values.
inline int32_t dgnAsSigned(uint32_t v) {
    return v < 0x80000000u ? static_cast<int32_t>(v) : -static_cast<int32_t>(~v) - 1;
}

// A long's two words exchanged: file order to native order and back.
inline uint32_t dgnRotate16(uint32_t v) { return (v << 16) | (v >> 16); }

// Replace two (three) consecutive longs in place by their native values.
// They are small and run for every vertex, so they live here, inline.
inline void dgnSwapLongs(uint8_t* p, int count) {
    for (int i = 0; i < count; ++i, p += 4) dgnStoreLE32(p, dgnRotate16(dgnLoadLE32(p)));
}
inline void dgnSwapPoint2D(void* point) { dgnSwapLongs(static_cast<uint8_t*>(point), 2); }
inline void dgnSwapPoint3D(void* point) { dgnSwapLongs(static_cast<uint8_t*>(point), 3); }

// The value of a VAX real from its first four bytes loaded little-endian.
double dgnDecodeVax(uint32_t x);

// The value of the 8-byte VAX real at `real` from all its bytes: its 56
// significant bits rounded to the nearest double (ties to even), but never
// beyond the largest magnitude that dgnDecodeVax gives. A real whose first
// four bytes dgnDecodeVax takes for zero is zero here too.
double dgnDecodeVaxFull(const uint8_t* real);

// Overwrite two consecutive 8-byte VAX reals in place by IEEE doubles.
void dgnDecodeVaxPoint2D(void* point);

// Helpers for converters. The in-place forms above leave their results
// little-endian in the buffer, whatever the host's byte order; these read them.
// A long in file order, not modified.
inline int32_t dgnReadLong(const uint8_t* p) { return dgnAsSigned(dgnRotate16(dgnLoadLE32(p))); }
// A long after dgnSwapPoint2D/3D.
inline int32_t dgnReadNativeInt32(const uint8_t* p) { return dgnAsSigned(dgnLoadLE32(p)); }
double dgnReadNativeDouble(const uint8_t* p);  // a real after dgnDecodeVaxPoint2D

}  // namespace dgn

#endif
