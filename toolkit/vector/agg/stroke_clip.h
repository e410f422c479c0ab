// What the AGG painter cuts a pen's segments and dots to before they are
// stroked or dashed: the picture plus the pen's reach. Solid strokes and
// dots are also cut to the rows drawn and the pen's reach around them, so
// that a shape that runs through many bands costs each band about its own
// rows; dashed strokes keep the whole picture, so that their patterns run on
// from band to band.
#ifndef DGN_TOOLKIT_VECTOR_AGG_STROKE_CLIP_H
#define DGN_TOOLKIT_VECTOR_AGG_STROKE_CLIP_H

#include <stdint.h>

#include <algorithm>

#include "toolkit/vector/render/geometry.h"
#include "toolkit/vector/render/painter.h"

namespace vk {

class StrokeClip {
  public:
    StrokeClip() = default;
    StrokeClip(const StrokeClip&) = delete;
    StrokeClip& operator=(const StrokeClip&) = delete;

    // A pen `width` pixels wide, dashed or not, in the picture `clip`, of
    // which the rows `top`..`bottom` (both included) are drawn.
    void setPen(const PixelBox& clip, double width, bool dashed, int top, int bottom) {
        reach_ = width / 2 + 2;
        picture_ = Box{clip.left - 0.5 - reach_, clip.top - 0.5 - reach_, clip.right - 0.5 + reach_,
                       clip.bottom - 0.5 + reach_};
        setRows(top, bottom);
        segments_ = dashed ? &picture_ : &rows_;
    }

    // From now on the rows `top`..`bottom` (both included) are drawn.
    void setRows(int top, int bottom) {
        rows_ = picture_;
        rows_.minY = std::max(picture_.minY, top - 0.5 - reach_);
        rows_.maxY = std::min(picture_.maxY, bottom + 0.5 + reach_);
    }

    // The picture and the pen's reach around it.
    const Box& picture() const { return picture_; }
    // What dots are cut to: the rows drawn and the pen's reach around them.
    const Box& dots() const { return rows_; }
    // What segments are cut to: one of the two, as the pen is solid or dashed.
    const Box& segments() const { return *segments_; }

  private:
    double reach_ = 0;
    Box picture_{0, 0, 0, 0};
    Box rows_{0, 0, 0, 0};
    const Box* segments_ = &picture_;
};

}  // namespace vk

#endif
