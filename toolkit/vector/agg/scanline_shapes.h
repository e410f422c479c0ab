// The scanline path of the AGG painter: fills, the strokes of wide pens and
// their dots, all made into shapes and drawn by AGG's scanline rasterizer,
// whose cost grows with the rows and cells of each batch but which draws
// any shape.
#ifndef DGN_TOOLKIT_VECTOR_AGG_SCANLINE_SHAPES_H
#define DGN_TOOLKIT_VECTOR_AGG_SCANLINE_SHAPES_H

// clang-format off
#include "toolkit/vector/agg/agg_arrays.h"  // before the other AGG headers
// clang-format on

#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_u.h>
#include <stdint.h>

#include <vector>

#include "toolkit/vector/agg/agg_pixels.h"
#include "toolkit/vector/render/painter.h"

namespace vk {

class ScanlineShapes {
  public:
    explicit ScanlineShapes(PixelRenderer& pixels) : renderer_(pixels) {}
    ScanlineShapes(const ScanlineShapes&) = delete;
    ScanlineShapes& operator=(const ScanlineShapes&) = delete;

    // The rasterizer makes cells only within this box (AGG's terms: the
    // centre of a pixel lies at +0.5).
    void clipBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        rasterizer_.clip_box(left, top, right, bottom);
    }

    // Fills the polygon of `n` corners (even-odd) with `color`.
    void fill(const DevicePoint* p, int n, uint32_t color);

    // Strokes `path` `width` pixels wide with `color`: round caps, or butt
    // caps for the pieces of a dashed pen; round joins. Made for
    // agg::path_storage and agg::conv_dash of it.
    template <class Path>
    void stroke(Path& path, double width, bool roundCaps, uint32_t color);

    // Adds a disc of radius `r` around `p` to the dots not yet drawn.
    void addDot(DevicePoint p, double r);
    unsigned dotVertices() const { return dots_.total_vertices(); }
    // Draws the dots not yet drawn with `color`.
    void drawDots(uint32_t color);
    void forgetDots() { dots_.remove_all(); }

  private:
    void render(uint32_t color);

    agg::renderer_scanline_aa_solid<PixelRenderer> renderer_;
    agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> rasterizer_;
    agg::scanline_u8 scanline_;
    agg::path_storage dots_;
    std::vector<DevicePoint> circle_;  // cos, sin of the dots' steps
};

}  // namespace vk

#endif
