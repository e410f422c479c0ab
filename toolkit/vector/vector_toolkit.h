/* What the vector kernel offers the rest of the toolkit beyond the contract. */
#ifndef DGN_TOOLKIT_VECTOR_VECTOR_TOOLKIT_H
#define DGN_TOOLKIT_VECTOR_VECTOR_TOOLKIT_H

#include <stdint.h>

#include "dgnfilter/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Drawing stores made and not yet released, over all threads. */
int64_t KERNEL_CALL vkLiveDrawings(void);

/* How many threads in all vkRender may use for the renders the calling
 * thread starts (1, the default: only the calling thread). A tall picture is
 * drawn in bands of rows, the same bands whatever the number of threads, so
 * the picture does not depend on it. Values below 1 count as 1; returns the
 * value it replaces. Painters that cannot draw in bands (GDI) use one thread. */
int32_t KERNEL_CALL vkSetRenderThreads(int32_t threads);

#ifdef __cplusplus
}
#endif

#endif
