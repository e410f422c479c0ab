// The pixels that the AGG painter's stages draw into: the 24-bit pixel
// format and the base renderer that keeps to the rows being drawn.
#ifndef DGN_TOOLKIT_VECTOR_AGG_AGG_PIXELS_H
#define DGN_TOOLKIT_VECTOR_AGG_AGG_PIXELS_H

#include <agg_basics.h>
#include <agg_pixfmt_rgb.h>
#include <agg_renderer_base.h>
#include <stdint.h>

namespace vk {

// 0x00BBGGRR, opaque.
inline agg::rgba8 aggColor(uint32_t c) {
    return agg::rgba8(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 255);
}

// AGG's 24-bit pixel format, blending only the pixels of a span that are
// covered at all: the outline renderer hands over the whole square around
// each cap and join, most of it uncovered.
class CoveredPixels : public agg::pixfmt_bgr24 {
    using Base = agg::pixfmt_bgr24;

  public:
    using Base::Base;

    void blend_solid_hspan(int x, int y, unsigned len, const color_type& c,
                           const agg::int8u* covers) {
        forCoveredRuns(len, covers, [&](unsigned from, unsigned n) {
            Base::blend_solid_hspan(x + static_cast<int>(from), y, n, c, covers + from);
        });
    }

    void blend_solid_vspan(int x, int y, unsigned len, const color_type& c,
                           const agg::int8u* covers) {
        forCoveredRuns(len, covers, [&](unsigned from, unsigned n) {
            Base::blend_solid_vspan(x, y + static_cast<int>(from), n, c, covers + from);
        });
    }

  private:
    // Calls blend(from, n) for each run of n covered pixels starting at from.
    template <class Blend>
    static void forCoveredRuns(unsigned len, const agg::int8u* covers, const Blend& blend) {
        for (unsigned i = 0; i < len;) {
            if (covers[i] == 0) {
                ++i;
                continue;
            }
            unsigned j = i + 1;
            while (j < len && covers[j] != 0) ++j;
            blend(i, j - i);
            i = j;
        }
    }
};

// Its clip box is the part of the picture being drawn: the whole clip, or
// the rows of one band.
using PixelRenderer = agg::renderer_base<CoveredPixels>;

}  // namespace vk

#endif
