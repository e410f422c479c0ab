/* What the vector kernel offers hosts beyond the filter's contract: reading a
 * drawing back, its extents and its pens, brushes and objects in the order
 * they were added, and where a picture of it places its points. Results are VK_OK or the kernel's
 * VK_ERROR_* statuses; the counts return the count or a status. */
#ifndef DGN_TOOLKIT_VECTORREADBACK_H
#define DGN_TOOLKIT_VECTORREADBACK_H

#include "records.h"
#include "vectorkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VkExtents {
    int32_t valid; /* 0 for a drawing with no objects */
    double minX, minY, maxX, maxY;
} VkExtents;

/* Any one object, by its header's kind. */
typedef union VkObject {
    ObjectHeader header;
    LineObject line;
    PolygonObject polygon;
    EllipseObject ellipse;
} VkObject;

int32_t KERNEL_CALL vkGetExtents(const Drawing* drawing, VkExtents* extents);
int32_t KERNEL_CALL vkPenCount(const Drawing* drawing);
int32_t KERNEL_CALL vkGetPen(const Drawing* drawing, int32_t id, PenDesc* pen);
int32_t KERNEL_CALL vkBrushCount(const Drawing* drawing);
int32_t KERNEL_CALL vkGetBrush(const Drawing* drawing, int32_t id, BrushDesc* brush);
int32_t KERNEL_CALL vkObjectCount(const Drawing* drawing);
int32_t KERNEL_CALL vkGetObject(const Drawing* drawing, int32_t index, VkObject* object);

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
