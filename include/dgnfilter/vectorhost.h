/* What the vector kernel tells and takes from a host that links it, beyond
 * the filter's contract and the read-back: how many threads its renders use,
 * that a drawing will be drawn many times in parts, and where the last render
 * placed its drawing. The filter calls vkRender
 * with neither, so the kernel keeps both for each calling thread. */
#ifndef DGN_KERNEL_VECTORHOST_H
#define DGN_KERNEL_VECTORHOST_H

#include "records.h"
#include "vectorreadback.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How many threads in all vkRender may use for the renders the calling
 * thread starts (1, the default: only the calling thread). A tall picture is
 * drawn in bands of rows, the same bands whatever the number of threads, so
 * the picture does not depend on it. Values below 1 count as 1; returns the
 * value it replaces. Painters that cannot draw in bands (GDI) use one thread.
 * vkDrawingFree of the calling thread may use as many to give a big
 * drawing's memory back; all of it is given back when it returns. */
int32_t KERNEL_CALL vkSetRenderThreads(int32_t threads);

/* The option of vkPrepareRender (vectorkernel.h) with which a host says that
 * the drawing will be drawn many times, in parts (a viewer's zoomed and panned
 * views): the kernel then makes an index of the drawing's objects by where
 * they lie and keeps it with the drawing, and a render of a part of the
 * picture visits only the objects that can reach that part. The pictures are
 * the same as without it, pixel for pixel. The index describes the drawing as
 * it was prepared: objects added afterwards make renders walk every object
 * again until the next such call. Without the memory for the index the call
 * still succeeds, and renders walk every object as they do without one. It
 * goes with vkDrawingFree; vkDrawingCopy does not copy it. Any other option
 * (the filter's 0 among them) leaves the drawing as it is. Not to be called
 * while another thread renders or adds to the same drawing. */
#define VK_PREPARE_VIEWS 0x76696577 /* "view" */

/* How the calling thread's last render drew its drawing: the transform of
 * vkGetPictureTransform (vectorreadback.h) in the render target's own pixels (the
 * rectangle moved by the render's offset), and the point that the drawing's coordinates are counted
 * from (the drawing record's originSet, originX and originY as the render found them). So the pixel
 * centre (i, j) of the target, j counted from the top, shows the point (originX + drawX + (i -
 * deviceX) / scale, originY + drawY - (j - deviceY) / scale) of the file.
 *
 * A host that hands a file to the filter for a bitmap gets rows, not the
 * drawing, and the filter may have counted the drawing's coordinates from a
 * local origin of its own: this is how it learns where the picture lies.
 * Kept for each thread, as the renders of one thread follow each other. */
typedef struct VkRenderTransform {
    VkPictureTransform picture; /* valid 0: the drawing had no extents, nothing was drawn */
    int32_t originSet;
    int32_t reserved;
    double originX, originY;
    int32_t targetWidth, targetHeight; /* the size of the bitmap drawn into */
} VkRenderTransform;

/* 1 with `transform` filled by the calling thread's last vkRender that
 * succeeded and had a place on its target, since the thread's last call of
 * this; 0 when there was none (or `transform` is null). Either way the
 * render is forgotten, so a transform is never told twice. */
int32_t KERNEL_CALL vkTakeRenderTransform(VkRenderTransform* transform);

#ifdef __cplusplus
}
#endif

#endif
