// Row-by-row delivery of the bitmap result to the host.
#ifndef DGN_FILTER_DELIVER_H
#define DGN_FILTER_DELIVER_H

#include "dgnfilter/dgnfilter.h"

namespace dgn {

int32_t fltDeliverRows(uint32_t callbackInfo, BitmapHandle* hostBitmap, BitmapHandle* own,
                       RowCallback rowCallback, uint32_t userData);

}  // namespace dgn

#endif
