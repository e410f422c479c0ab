#include "dgn/color_table.h"

#include "filter/status.h"

namespace dgn {

// All black until the built-in colours are filled in.
const ColorTable DefaultColorTable = {};

int32_t dgnLoadColorTable(ConversionContext*) { return FLT_OK; }

}  // namespace dgn
