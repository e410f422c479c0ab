// Maps a drawing into its destination rectangle and hands its objects to a
// painter, culling what lies outside the picture.
#ifndef DGN_TOOLKIT_VECTOR_RENDER_RENDER_H
#define DGN_TOOLKIT_VECTOR_RENDER_RENDER_H

#include "dgnfilter/records.h"
#include "toolkit/raster/raster_toolkit.h"
#include "toolkit/vector/render/painter.h"
#include "toolkit/vector/store/drawing_store.h"

namespace vk {

// Where a picture puts the drawing's points: device x and y, with the centre
// of pixel (i, j) at (i, j) and y pointing down.
struct Transform {
    double scale;             // device pixels per drawing unit, the same along x and y
    double drawX, drawY;      // centre of the extents
    double deviceX, deviceY;  // centre of the destination rectangle

    DevicePoint map(double x, double y) const {
        return DevicePoint{deviceX + (x - drawX) * scale, deviceY - (y - drawY) * scale};
    }
};

// The transform of a render of `store`, which has extents, into the
// rectangle of `width` x `height` pixels (both at least 1) at (left, top).
Transform pictureTransform(const Store& store, int64_t left, int64_t top, int64_t width,
                           int64_t height);

// What a render did with the drawing: whether it had a place on the target
// (a rectangle not empty and not off the target), and whether it had extents
// to map, with `transform` the mapping it drew with.
struct Placed {
    bool placed = false;
    bool mapped = false;
    Transform transform{1.0, 0.0, 0.0, 0.0, 0.0};
};

// Renders `drawing` (whose store is `store`, null for an empty one) into
// `target`, its destination rectangle moved by `offset`, with `painter` and,
// for a picture of several bands of rows, up to `threads` threads in all.
// Tells in `placed` how it placed the drawing. Returns VK_OK or a status;
// throws std::bad_alloc.
int32_t renderDrawing(const Drawing& drawing, const Store* store, KPoint offset,
                      const RkRenderTarget& target, Painter& painter, int32_t threads,
                      Placed& placed);

}  // namespace vk

#endif
