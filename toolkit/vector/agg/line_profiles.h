// The line profiles of thin pens: how much ink a pixel takes at each
// distance from a stroke's centre line, as AGG's outline renderer draws it.
#ifndef DGN_TOOLKIT_VECTOR_AGG_LINE_PROFILES_H
#define DGN_TOOLKIT_VECTOR_AGG_LINE_PROFILES_H

#include <agg_renderer_outline_aa.h>

#include <memory>
#include <vector>

namespace vk {

// A pen's line profile, with its covers by distance up to its reach.
struct LineProfile {
    agg::line_profile_aa aa;
    int reach = 0;  // in outline renderer units
    std::vector<agg::int8u> covers;
    // No cover rises with the distance: a pixel nearer a point never takes
    // less ink from it.
    bool falling = false;
};

// The profiles of the pens drawn so far, made once per 1/16 pixel of width.
class LineProfiles {
  public:
    LineProfile& of(double width);

  private:
    std::vector<std::unique_ptr<LineProfile>> byWidth_;
};

}  // namespace vk

#endif
