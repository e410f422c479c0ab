/*
 * Turns a pen width into covers by distance, built on first request and kept for later ones.
 */
#include "toolkit/vector/agg/line_profiles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vk {

namespace {

constexpr int kProfileSteps = 16;  // per pixel of pen width

}  // namespace

LineProfile& LineProfiles::of(double width) {
    // Width 1.3 gives 20.8, so key 21, and its profile is made for 1.3125.
    const size_t key = static_cast<size_t>(std::lround(width * kProfileSteps));
    // Growing moves only the pointers, so references returned earlier stay valid.
    if (key >= byWidth_.size()) byWidth_.resize(key + 1);
    if (!byWidth_[key]) {
        auto made = std::make_unique<LineProfile>();
        made->aa.width(static_cast<double>(key) / kProfileSteps);
        made->reach = made->aa.subpixel_width();
        made->covers.resize(static_cast<size_t>(made->reach) + 1);
        for (int d = 0; d <= made->reach; ++d)
            made->covers[static_cast<size_t>(d)] = made->aa.value(d);
        // Read from the reach inwards; equal neighbours still count as falling.
        made->falling = std::is_sorted(made->covers.rbegin(), made->covers.rend());
        byWidth_[key] = std::move(made);
    }
    return *byWidth_[key];
}

}  // namespace vk
