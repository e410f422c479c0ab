#include "convert/ellipses.h"

#include "filter/status.h"

namespace dgn {

// Not converted yet: every element is skipped.
int32_t dgnConvertEllipse(ConversionContext*) { return FLT_OK; }
int32_t dgnConvertArc(ConversionContext*) { return FLT_OK; }

}  // namespace dgn
