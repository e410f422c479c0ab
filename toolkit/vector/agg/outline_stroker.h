// The outline-renderer path of thin pens: a piece's segments, joins and
// caps drawn with the primitives of AGG's outline renderer, which walks
// along each segment and blends the few pixels across it, so that its cost
// follows the pixels a line covers.
//
// They are drawn as AGG's outline rasterizer draws them: each segment cut
// square at its ends, round joins as pies and round caps as half discs,
// except that the rasterizer first merges vertices closer than 1.5 pixels
// and draws nothing of a piece that collapses so, which loses or deforms the
// features of a few pixels that make up most of a big drawing at this scale.
// Where two segments run in the same diagonal quadrant the renderer's pixel
// columns meet without a cut; for thin pens that joint needs neither cut nor
// pie.
#ifndef DGN_TOOLKIT_VECTOR_AGG_OUTLINE_STROKER_H
#define DGN_TOOLKIT_VECTOR_AGG_OUTLINE_STROKER_H

#include <agg_renderer_outline_aa.h>
#include <stddef.h>

#include <vector>

#include "toolkit/vector/agg/agg_pixels.h"
#include "toolkit/vector/agg/line_profiles.h"
#include "toolkit/vector/agg/outline_units.h"
#include "toolkit/vector/render/geometry.h"

namespace vk {

class OutlineStroker {
  public:
    // `rows`: the rows drawn, of which `pixels` writes those of its clip box.
    OutlineStroker(PixelRenderer& pixels, const agg::rect_i& rows, LineProfile& profile)
        : pixels_(pixels), rows_(rows), renderer_(pixels, profile.aa), reach_(profile.reach) {}

    // The pen: its profile, width and colour, and the box its segments were
    // cut to.
    void setPen(LineProfile& profile, double width, agg::rgba8 color, const Box& cut);

    // The piece's segments, joins and, with `roundCaps`, its round caps; at
    // least two vertices, three when it is closed. Nothing of a piece that
    // lies beyond the pen's reach of the rows drawn.
    void stroke(const Subpixel* p, size_t n, bool closed, bool roundCaps);

    // A disc as wide as the pen: the renderer's round cap, taken whole.
    void dot(Subpixel c) {
        renderer_.semidot([](int) { return true; }, c.x, c.y, c.x + kSubpixel, c.y);
    }

    // The renderer's pie at (xc, yc) between the perpendiculars through
    // (x1, y1) and (x2, y2): a round joint's wedge.
    void pie(int xc, int yc, int x1, int y1, int x2, int y2);

  private:
    bool outsideRows(const Subpixel* p, size_t n) const;
    void drawSegments(bool closed);
    void pieRows(int r);

    // A row of a pie: its offset from the centre's row and half its width,
    // in pixels.
    struct PieRow {
        int dy;
        int half;
    };

    PixelRenderer& pixels_;
    const agg::rect_i& rows_;
    agg::renderer_outline_aa<PixelRenderer> renderer_;
    int reach_;                                // the pen's, in outline renderer units
    agg::rect_i clip_{0, 0, 0, 0};             // the renderer's, in its units
    bool clipping_ = false;                    // whether clip_ holds
    bool smoothJoints_ = true;                 // joints within a diagonal quadrant go uncut
    std::vector<agg::line_parameters> lines_;  // the segments of the piece
    int pieRadius_ = 0;                        // of pieRows_
    std::vector<PieRow> pieRows_;
};

}  // namespace vk

#endif
