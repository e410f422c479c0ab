/* What the vector kernel offers the rest of the toolkit beyond the contract.
 * What it offers hosts is public (dgnfilter/vectorreadback.h and
 * dgnfilter/vectorhost.h), declared there alone. */
#ifndef DGN_TOOLKIT_VECTOR_VECTOR_TOOLKIT_H
#define DGN_TOOLKIT_VECTOR_VECTOR_TOOLKIT_H

#include <stdint.h>

#include "dgnfilter/records.h"
#include "dgnfilter/vectorhost.h"
#include "dgnfilter/vectorreadback.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Drawing stores made and not yet released, over all threads. */
int64_t KERNEL_CALL vkLiveDrawings(void);

#ifdef __cplusplus
}
#endif

#endif
