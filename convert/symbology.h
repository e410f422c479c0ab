// Pens and brushes from an element's symbology, through one-entry caches.
#ifndef DGN_CONVERT_SYMBOLOGY_H
#define DGN_CONVERT_SYMBOLOGY_H

#include <stdint.h>

namespace dgn {

struct ConversionContext;

// `symbology` points at the element's symbology word. Returns the pen id, or -1.
int32_t dgnGetPen(ConversionContext* ctx, const uint8_t* symbology);

// `graphicGroup` points at the element's graphicGroup word; properties lies 4
// and symbology 6 bytes further on. Returns the brush id, or -1.
int32_t dgnGetBrush(ConversionContext* ctx, const uint8_t* graphicGroup);

}  // namespace dgn

#endif
