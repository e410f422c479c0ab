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

// The pen and the brush of a filled element, in that order; the brush is
// requested even when the pen could not be had. `element` points at the
// element's first byte. Returns FLT_OK, or FLT_NO_MEMORY when either is -1.
int32_t dgnGetPenAndBrush(ConversionContext* ctx, const uint8_t* element, int32_t* penId,
                          int32_t* brushId);

}  // namespace dgn

#endif
