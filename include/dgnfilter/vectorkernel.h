/* The vector kernel as the filter calls it: drawings, their pens, brushes and
 * objects, size fitting and rendering. A host reads a drawing back through
 * vectorreadback.h. */
#ifndef DGN_KERNEL_VECTORKERNEL_H
#define DGN_KERNEL_VECTORKERNEL_H

#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the kernel's own operations. */
enum {
    VK_OK = 1,
    VK_ERROR_NO_MEMORY = -1,
    VK_ERROR_BAD_PARAMETER = -30,
    VK_ERROR_BAD_RECORD = -31,
    VK_NO_ID = -1
};

/* Fit modes of vkFitSize. */
enum {
    VK_FIT_ASPECT = 0,     /* shrink one side to the drawing's aspect ratio */
    VK_FIT_NONE = 1,       /* leave the size alone */
    VK_FIT_KEEP_WIDTH = 2, /* keep the width, derive the height */
    VK_FIT_KEEP_HEIGHT = 3 /* keep the height, derive the width */
};

int32_t KERNEL_CALL vkDrawingInit(Drawing* drawing);
int32_t KERNEL_CALL vkDrawingFree(Drawing* drawing);
int32_t KERNEL_CALL vkDrawingCopy(Drawing* destination, const Drawing* source);

/* Each returns the new id, or -1. */
int32_t KERNEL_CALL vkAddPen(Drawing* drawing, const PenDesc* pen);
int32_t KERNEL_CALL vkAddBrush(Drawing* drawing, const BrushDesc* brush);

/* Each returns 1 on success. */
int32_t KERNEL_CALL vkAddLine(Drawing* drawing, const LineObject* line);
int32_t KERNEL_CALL vkAddPolygon(Drawing* drawing, const PolygonObject* polygon);
int32_t KERNEL_CALL vkAddEllipse(Drawing* drawing, const EllipseObject* ellipse);

int32_t KERNEL_CALL vkCopyPoint(DrawPoint* destination, const DrawPoint* source);
double KERNEL_CALL vkSinDeg(int32_t degrees);
double KERNEL_CALL vkCosDeg(int32_t degrees);

/* Completes the drawing after its last object: computes its extents. */
int32_t KERNEL_CALL vkFinish(Drawing* drawing);
int32_t KERNEL_CALL vkFitSize(Drawing* drawing, int32_t mode, int32_t* width, int32_t* height);

/* Renders the drawing into its destination rectangle of the calling thread's
 * current device context (see rkCreateBitmapDC). */
int32_t KERNEL_CALL vkPrepareRender(Drawing* drawing, int32_t option);
int32_t KERNEL_CALL vkRender(Drawing* drawing, const KPoint* offset);

#ifdef __cplusplus
}
#endif

#endif
