#include "convert/lines.h"

#include "filter/status.h"

namespace dgn {

// Not converted yet: every element is skipped.
int32_t dgnConvertLine(ConversionContext*) { return FLT_OK; }
int32_t dgnConvertMultiPoint(ConversionContext*) { return FLT_OK; }

}  // namespace dgn
