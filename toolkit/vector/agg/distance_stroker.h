// The stroker of small pieces of thin pens: each pixel near the piece takes
// the pen's line profile at its centre's distance from the nearest segment,
// which makes round caps and joins and blends each pixel once. For the
// features of a few pixels that most of a big drawing is, this costs a few
// dozen instructions a pixel where the outline renderer spends thousands on
// every cap and join, and it leaves neither the holes nor the stray pixels
// that its primitives leave where segments are shorter than the pen is wide.
#ifndef DGN_TOOLKIT_VECTOR_AGG_DISTANCE_STROKER_H
#define DGN_TOOLKIT_VECTOR_AGG_DISTANCE_STROKER_H

#include <stddef.h>

#include <vector>

#include "toolkit/vector/agg/agg_pixels.h"
#include "toolkit/vector/agg/line_profiles.h"
#include "toolkit/vector/agg/outline_units.h"

namespace vk {

class DistanceStroker {
  public:
    // `rows`: the rows drawn, of which `pixels` writes those of its clip box.
    DistanceStroker(PixelRenderer& pixels, const agg::rect_i& rows)
        : pixels_(pixels), rows_(rows) {}

    void setPen(const LineProfile& profile, agg::rgba8 color) {
        profile_ = &profile;
        color_ = color;
    }

    // Draws the piece of `n` vertices (a single point: a dot) within the
    // renderer's clip box. False, and nothing drawn, when it is too big for
    // this stroker within the rows drawn, whatever rows of them it writes.
    bool stroke(const Subpixel* p, size_t n, bool closed);

    // The pixels x0..x1, y0..y1 of a piece's stamp.
    struct Area {
        int x0, y0, x1, y1;
    };

  private:
    template <bool kBlend>
    void stampSegment(Subpixel a, Subpixel b, Area area, bool startDisc);

    PixelRenderer& pixels_;
    const agg::rect_i& rows_;
    const LineProfile* profile_ = nullptr;
    agg::rgba8 color_;
    std::vector<agg::int8u> stamp_;  // covers of the area, row by row
};

}  // namespace vk

#endif
