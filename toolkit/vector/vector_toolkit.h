/* What the vector kernel offers the rest of the toolkit beyond the contract. */
#ifndef DGN_TOOLKIT_VECTOR_VECTOR_TOOLKIT_H
#define DGN_TOOLKIT_VECTOR_VECTOR_TOOLKIT_H

#include <stdint.h>

#include "kernel/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Drawing stores made and not yet released, over all threads. */
int64_t KERNEL_CALL vkLiveDrawings(void);

#ifdef __cplusplus
}
#endif

#endif
