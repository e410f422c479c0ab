/*
 * Turns polygons, wide strokes and batches of dots into coverage in one shared rasterizer, then
 * blends it in a single colour. Each drawing call resets the rasterizer, sets its filling rule and
 * adds its outline before rendering. Dots instead gather in a path until they are drawn together.
 */
#include "toolkit/vector/agg/scanline_shapes.h"

#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>

#include <cmath>

#include "toolkit/vector/render/geometry.h"

namespace vk {

void ScanlineShapes::render(uint32_t color) {
    renderer_.color(aggColor(color));
    agg::render_scanlines(rasterizer_, scanline_, renderer_);
}

void ScanlineShapes::fill(const DevicePoint* p, int n, uint32_t color) {
    rasterizer_.reset();
    rasterizer_.filling_rule(agg::fill_even_odd);
    // Reads p[0] unchecked, so n must be at least 1. The half pixel moves whole coordinates onto
    // pixel centres: 10 becomes 10.5.
    rasterizer_.move_to_d(p[0].x + 0.5, p[0].y + 0.5);
    for (int i = 1; i < n; ++i) rasterizer_.line_to_d(p[i].x + 0.5, p[i].y + 0.5);
    render(color);
}

template <class Path>
void ScanlineShapes::stroke(Path& path, double width, bool roundCaps, uint32_t color) {
    agg::conv_stroke<Path> stroke(path);
    stroke.width(width);
    stroke.line_cap(roundCaps ? agg::round_cap : agg::butt_cap);
    stroke.line_join(agg::round_join);
    rasterizer_.reset();
    // Non-zero keeps ink where a stroke overlaps itself; even-odd would leave holes there.
    rasterizer_.filling_rule(agg::fill_non_zero);
    rasterizer_.add_path(stroke);
    render(color);
}

template void ScanlineShapes::stroke(agg::path_storage&, double, bool, uint32_t);
template void ScanlineShapes::stroke(agg::conv_dash<agg::path_storage>&, double, bool, uint32_t);

void ScanlineShapes::addDot(DevicePoint p, double r) {
    const int steps = ellipseSteps(r, kTwoPi);  // two or more
    const size_t count = static_cast<size_t>(steps);
    // The unit circle of this many steps, computed once per pen width.
    if (circle_.size() != count) {
        circle_.resize(count);
        // Entry 0 is never read, since each disc starts at (x + r, y) directly.
        for (size_t i = 1; i < count; ++i) {
            const double a = kTwoPi * static_cast<double>(i) / steps;
            circle_[i] = DevicePoint{std::cos(a), std::sin(a)};
        }
    }
    const double x = p.x + 0.5, y = p.y + 0.5;
    dots_.move_to(x + r, y);
    for (size_t i = 1; i < count; ++i) dots_.line_to(x + r * circle_[i].x, y + r * circle_[i].y);
    dots_.close_polygon();
}

void ScanlineShapes::drawDots(uint32_t color) {
    rasterizer_.reset();
    rasterizer_.filling_rule(agg::fill_non_zero);
    rasterizer_.add_path(dots_);
    render(color);
    // Emptied so that the next batch doesn't draw these dots again.
    dots_.remove_all();
}

}  // namespace vk
