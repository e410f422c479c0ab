// Maps a drawing into its destination rectangle and hands its objects to a
// painter, culling what lies outside the picture.
#ifndef DGN_TOOLKIT_VECTOR_RENDER_H
#define DGN_TOOLKIT_VECTOR_RENDER_H

#include "dgnfilter/records.h"
#include "toolkit/raster/raster_toolkit.h"
#include "toolkit/vector/drawing_store.h"
#include "toolkit/vector/painter.h"

namespace vk {

// Renders `drawing` (whose store is `store`, null for an empty one) into
// `target`, its destination rectangle moved by `offset`, with `painter` and,
// for a picture of several bands of rows, up to `threads` threads in all.
// Returns VK_OK or a status; throws std::bad_alloc.
int32_t renderDrawing(const Drawing& drawing, const Store* store, KPoint offset,
                      const RkRenderTarget& target, Painter& painter, int32_t threads);

}  // namespace vk

#endif
