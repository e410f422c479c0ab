/* The raster kernel's limit on the pixel storage of one bitmap, for a host
 * that links the raster kernel: it holds for the whole process, every load
 * on every thread included. */
#ifndef DGN_KERNEL_BITMAPLIMIT_H
#define DGN_KERNEL_BITMAPLIMIT_H

#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* rkAllocateBitmap refuses (RK_ERROR_TOO_LARGE, which a load passes on) a
 * bitmap whose pixel storage, bytes per row padded to 4 times the height,
 * exceeds `bytes`. 0 restores the default: DGN_BITMAP_LIMIT of the
 * environment (bytes, read once), else 1 GiB. */
void KERNEL_CALL rkSetBitmapLimit(uint64_t bytes);

#ifdef __cplusplus
}
#endif

#endif
