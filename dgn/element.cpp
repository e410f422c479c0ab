#include "dgn/element.h"

namespace dgn {

int32_t dgnGeometryLength(const uint8_t* element, int32_t totalLength) {
    if (totalLength < kHeaderLength) return totalLength;
    if ((dgnWord(element, kPropertiesOffset) & kPropertyHasAttributes) == 0) return totalLength;
    const int32_t attributes = 2 * dgnWord(element, kAttributeIndexOffset) + 32;
    if (attributes < kHeaderLength || attributes > totalLength) return totalLength;
    return attributes;
}

}  // namespace dgn
