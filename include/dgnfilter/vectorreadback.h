/* What the vector kernel offers hosts beyond the filter's contract: reading a
 * drawing back, its extents and its pens, brushes and objects in the order
 * they were added. Results are VK_OK or the kernel's VK_ERROR_* statuses;
 * the counts return the count or a status. */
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

#ifdef __cplusplus
}
#endif

#endif
