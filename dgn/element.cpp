#include "dgn/element.h"

namespace dgn {

int32_t dgnGeometryLength(const uint8_t*, int32_t totalLength) { return totalLength; }

}  // namespace dgn
