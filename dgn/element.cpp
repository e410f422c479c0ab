/*
 * Measures an element without its trailing attribute data, then tells 2D from 3D by exact match of
 * that length.
 */
#include "dgn/element.h"

namespace dgn {

int32_t dgnGeometryLength(const uint8_t* element, int32_t totalLength) {
    if (totalLength < kHeaderLength) return totalLength;
    if ((dgnWord(element, kPropertiesOffset) & kPropertyHasAttributes) == 0) return totalLength;
    // Index 10 gives 32 + 2 * 10 = 52, a 2D line's length.
    const int32_t attributes = kAttributeIndexBase + 2 * dgnWord(element, kAttributeIndexOffset);
    // An index below 2 would point into the header.
    if (attributes < kHeaderLength || attributes > totalLength) return totalLength;
    return attributes;
}

int32_t dgnElementForm(const uint8_t* element, int32_t totalLength, int32_t length2D,
                       int32_t length3D) {
    const int32_t length = dgnGeometryLength(element, totalLength);
    if (length == length2D) return 2;
    if (length == length3D) return 3;
    return 0;
}

}  // namespace dgn
