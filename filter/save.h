// The writer of DGN files behind fltSave. Writing is not supported.
#ifndef DGN_FILTER_SAVE_H
#define DGN_FILTER_SAVE_H

#include <stdint.h>

namespace dgn {

int32_t dgnWrite(uint32_t requiredValue, uint32_t firstValue);

}  // namespace dgn

#endif
