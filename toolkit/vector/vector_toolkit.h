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

/* Where a render of the drawing into the rectangle {0, 0, width, height}
 * puts its points, so that other formats can place them alike: the point
 * (x, y) lands at (deviceX + (x - drawX) * scale, deviceY - (y - drawY) *
 * scale), where the centre of pixel (i, j) is (i, j), j counted from the top.
 * `valid` is 0 for a drawing without extents, of which a render draws
 * nothing. */
typedef struct VkPictureTransform {
    int32_t valid;
    int32_t reserved;
    double scale; /* pixels per drawing unit, along x and y */
    double drawX, drawY;
    double deviceX, deviceY;
} VkPictureTransform;

/* VK_OK, or VK_ERROR_BAD_PARAMETER for a bad drawing or a size below 1. */
int32_t KERNEL_CALL vkGetPictureTransform(const Drawing* drawing, int32_t width, int32_t height,
                                          VkPictureTransform* transform);

#ifdef __cplusplus
}
#endif

#endif
