// Ellipses and arcs.
#ifndef DGN_CONVERT_ELLIPSES_H
#define DGN_CONVERT_ELLIPSES_H

#include <stdint.h>

namespace dgn {

struct ConversionContext;

int32_t dgnConvertEllipse(ConversionContext* ctx);
int32_t dgnConvertArc(ConversionContext* ctx);

}  // namespace dgn

#endif
