/*
 * The in-place functions leave their argument untouched, and those returning a value give zero
 * whatever the input.
 */
#include "convert/decode.h"

namespace dgn {

void dgnSwapPoint2D(void*) {}
void dgnSwapPoint3D(void*) {}
double dgnDecodeVax(uint32_t) { return 0.0; }
void dgnDecodeVaxPoint2D(void*) {}
int32_t dgnReadLong(const uint8_t*) { return 0; }
int32_t dgnReadNativeInt32(const uint8_t*) { return 0; }
double dgnReadNativeDouble(const uint8_t*) { return 0.0; }

}  // namespace dgn
