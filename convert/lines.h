// Lines and multi-point elements (line strings, shapes, curves, B-spline poles).
#ifndef DGN_CONVERT_LINES_H
#define DGN_CONVERT_LINES_H

#include <stdint.h>

namespace dgn {

struct ConversionContext;

int32_t dgnConvertLine(ConversionContext* ctx);
int32_t dgnConvertMultiPoint(ConversionContext* ctx);

}  // namespace dgn

#endif
