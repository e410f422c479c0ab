// Saving: refused, DGN files are not written.
#include "filter/save.h"

#include <string.h>

#include "dgnfilter/dgnfilter.h"

namespace dgn {

int32_t dgnWrite(uint32_t requiredValue, uint32_t firstValue) {
    (void)requiredValue;
    (void)firstValue;
    return FLT_BAD_FORMAT;
}

namespace {

// The unaligned little-endian value at byte 1459, on any host.
uint32_t requiredValueOf(const SaveRequest* request) {
    uint8_t bytes[4];
    memcpy(bytes, request->requiredValue, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace
}  // namespace dgn

extern "C" FLT_EXPORT int32_t FLT_CALL fltSave(SaveRequest* request) {
    if (request == nullptr) return FLT_BAD_PARAMETER;
    const uint32_t requiredValue = dgn::requiredValueOf(request);
    if (requiredValue == 0) return FLT_BAD_PARAMETER;
    return dgn::dgnWrite(requiredValue, request->firstValue);
}
