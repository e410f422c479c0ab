/* What the raster kernel offers the rest of the toolkit beyond the filter's
 * contract: the calling thread's render target and the counters of what is
 * still held. What it offers hosts is public (dgnfilter/rasterhost.h and
 * dgnfilter/bitmaplimit.h), declared there alone. */
#ifndef DGN_TOOLKIT_RASTER_TOOLKIT_H
#define DGN_TOOLKIT_RASTER_TOOLKIT_H

#include <stdint.h>

#include "dgnfilter/bitmaplimit.h"
#include "dgnfilter/rasterhost.h"
#include "dgnfilter/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The pixels a device context draws into: 24-bit blue, green, red, row 0 at
 * the bottom, rows bytesPerLine apart. */
typedef struct RkRenderTarget {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;
    DeviceContext dc;
} RkRenderTarget;

/* Fills `target` with the calling thread's current render target; returns 1,
 * or 0 when the thread has none. */
int32_t KERNEL_CALL rkCurrentTarget(RkRenderTarget* target);

/* Blocks from rkAlloc not yet released, over all threads. */
int64_t KERNEL_CALL rkOutstandingBlocks(void);

/* Device contexts created and not yet deleted, over all threads. */
int32_t KERNEL_CALL rkLiveDeviceContexts(void);

#ifdef __cplusplus
}
#endif

#endif
