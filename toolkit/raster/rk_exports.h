/* Included first by every source of the raster kernel: the kernel's operations
 * are the only symbols the library exports (everything else is hidden). On
 * Windows the module definition file decides what is exported. */
#ifndef DGN_TOOLKIT_RASTER_RK_EXPORTS_H
#define DGN_TOOLKIT_RASTER_RK_EXPORTS_H

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

#include "dgnfilter/rasterkernel.h"
#include "toolkit/raster/raster_toolkit.h"

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif
