#include "convert/symbology.h"

namespace dgn {

int32_t dgnGetPen(ConversionContext*, const uint8_t*) { return -1; }
int32_t dgnGetBrush(ConversionContext*, const uint8_t*) { return -1; }

}  // namespace dgn
