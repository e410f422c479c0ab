// The project's own AGG parts (toolkit/vector/agg/own/) against Debian's
// libagg, in one program: the tables and line profiles value for value, and
// the stroke and dash generators vertex for vertex (exact doubles), over the
// paths the kernel hands them and the awkward ones; and the painter's own
// drawing of the outline renderer's joints against the renderer's, byte for
// byte. The pictures of whole drawings are compared in host_render_test.cpp.
#include <agg_renderer_outline_aa.h>
#include <gtest/gtest.h>
#include <stdint.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/vector/agg_parts/probe.h"
#include "toolkit/vector/agg/agg_pixels.h"
#include "toolkit/vector/agg/line_profiles.h"
#include "toolkit/vector/agg/outline_stroker.h"

namespace {

using aggprobe::kClose;
using aggprobe::kLineTo;
using aggprobe::kMoveTo;
using aggprobe::StrokeStyle;
using aggprobe::Vertex;
using Path = std::vector<Vertex>;

TEST(AggParts, TablesAreLibaggs) {
    EXPECT_EQ(aggprobe::own::sqrtTable(), aggprobe::libagg::sqrtTable());
    EXPECT_EQ(aggprobe::own::elderBitTable(), aggprobe::libagg::elderBitTable());
    EXPECT_EQ(aggprobe::own::orthogonalQuadrants(), aggprobe::libagg::orthogonalQuadrants());
    EXPECT_EQ(aggprobe::own::diagonalQuadrants(), aggprobe::libagg::diagonalQuadrants());
}

TEST(AggParts, LineProfilesAreLibaggs) {
    // Every width the kernel makes a profile for (1/16 pixel steps up to its
    // thin-pen limit and beyond), and the odd ones.
    std::vector<double> widths{-1.0, 0.0, 1e-9, 0.001, 0.3, 1.0 / 3, 2.5, 7.77, 40.0};
    for (int k = 0; k <= 16 * 12; ++k) widths.push_back(k / 16.0);
    for (double w : widths)
        EXPECT_EQ(aggprobe::own::lineProfile(w), aggprobe::libagg::lineProfile(w)) << "width " << w;
}

// A polyline of n vertices from a small generator of our own (the same on
// every platform): a random walk with coincident and near vertices, reversals
// and sharp turns among its steps.
Path walk(uint32_t seed, int n, bool closed) {
    Path p;
    uint32_t s = seed * 2654435761u + 1;
    auto next = [&] {
        s = s * 1664525u + 1013904223u;
        return static_cast<double>(s >> 8) / 16777216.0;  // [0, 1)
    };
    double x = 50 + 100 * next(), y = 50 + 100 * next();
    for (int i = 0; i < n; ++i) {
        p.push_back(Vertex{i == 0 ? kMoveTo : kLineTo, x, y});
        const double r = next();
        if (r < 0.1) continue;                             // the same point again
        const double step = r < 0.2 ? 1e-4 : 60 * next();  // a near one, or a step
        const double a = 6.283185307179586 * next();
        x += step * std::cos(a);
        y += step * std::sin(a);
    }
    if (closed) p.push_back(Vertex{kClose, 0, 0});
    return p;
}

// Paths made by hand: what the kernel batches (segments, chains, closed
// outlines, several sub-paths in one path) and the degenerate ones.
std::vector<std::pair<std::string, Path>> paths() {
    std::vector<std::pair<std::string, Path>> v = {
        {"segment", {{kMoveTo, 10.5, 10.5}, {kLineTo, 90.5, 40.5}}},
        {"one point", {{kMoveTo, 10, 10}}},
        {"zero length", {{kMoveTo, 10, 10}, {kLineTo, 10, 10}}},
        {"two points closed", {{kMoveTo, 10, 10}, {kLineTo, 50, 10}, {kClose, 0, 0}}},
        {"square closed",
         {{kMoveTo, 10, 10},
          {kLineTo, 50, 10},
          {kLineTo, 50, 50},
          {kLineTo, 10, 50},
          {kClose, 0, 0}}},
        {"square closed by its first point",
         {{kMoveTo, 10, 10},
          {kLineTo, 50, 10},
          {kLineTo, 50, 50},
          {kLineTo, 10, 50},
          {kLineTo, 10, 10},
          {kClose, 0, 0}}},
        {"back and forth", {{kMoveTo, 10, 10}, {kLineTo, 80, 10}, {kLineTo, 20, 10.001}}},
        {"sharp turn", {{kMoveTo, 0, 0}, {kLineTo, 100, 3}, {kLineTo, 0, 6}}},
        {"moves in a row", {{kMoveTo, 5, 5}, {kMoveTo, 10, 10}, {kLineTo, 60, 20}}},
        {"sub-paths",
         {{kMoveTo, 0.5, 0.5},
          {kLineTo, 30.5, 0.5},
          {kMoveTo, 30.5, 0.5},
          {kLineTo, 30.5, 40.5},
          {kMoveTo, 100, 100},
          {kLineTo, 120, 80},
          {kLineTo, 140, 100},
          {kClose, 0, 0},
          {kMoveTo, 7, 7}}},
    };
    for (uint32_t seed = 1; seed <= 40; ++seed)
        v.push_back({"walk " + std::to_string(seed),
                     walk(seed, 2 + static_cast<int>(seed % 13) * 3, seed % 3 == 0)});
    return v;
}

TEST(AggParts, StrokesAreLibaggs) {
    // line_cap_e: butt 0, square 1, round 2; line_join_e: miter 0,
    // miter_revert 1, round 2, bevel 3, miter_round 4. The kernel strokes
    // with round joins and butt or round caps.
    std::vector<StrokeStyle> styles;
    for (double w : {0.1, 1.0, 2.5, 6.0, 31.0})
        for (int cap : {0, 1, 2})
            for (int join : {0, 1, 2, 3, 4}) styles.push_back(StrokeStyle{w, cap, join});
    styles.push_back(StrokeStyle{4.0, 2, 2, 7.5});  // shortened at the end
    for (const auto& [name, path] : paths())
        for (const StrokeStyle& s : styles)
            ASSERT_EQ(aggprobe::own::stroke(path, s), aggprobe::libagg::stroke(path, s))
                << name << ", width " << s.width << ", cap " << s.cap << ", join " << s.join;
}

TEST(AggParts, DashesAreLibaggs) {
    const std::vector<std::vector<double>> patterns = {
        {4, 2},  // the kernel's styles, times a pen width
        {8, 3, 1, 3}, {12, 2, 2, 2, 2, 2}, {0.5, 0.5}, {1000, 1},  // longer than the path
        {3},                                                       // half a pair: no dash at all
        {},                                                        // no pattern
    };
    for (const auto& [name, path] : paths())
        for (const auto& pattern : patterns)
            for (double start : {0.0, 2.5, -3.0}) {
                ASSERT_EQ(aggprobe::own::dash(path, pattern, start),
                          aggprobe::libagg::dash(path, pattern, start))
                    << name << ", pattern of " << pattern.size() << ", start " << start;
            }
}

// A bitmap of 24-bit pixels that AGG's stages draw into, with a pattern of
// colours so that each blend shows.
struct Bitmap {
    static constexpr int kSize = 48;
    std::vector<agg::int8u> bytes = std::vector<agg::int8u>(kSize * kSize * 3);
    agg::rendering_buffer rbuf{bytes.data(), kSize, kSize, kSize * 3};
    vk::CoveredPixels pixf{rbuf};
    vk::PixelRenderer pixels{pixf};

    Bitmap() {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<agg::int8u>(i * 37 % 251);
    }
};

TEST(AggParts, OutlinePiesAreLibaggs) {
    // The joints of every width the outline renderer draws and beyond, with
    // opaque and translucent colours, in the whole picture and in a band of
    // its rows, each side of the wedge from a segment of any direction and
    // length (none, along or against the other, across). Many pies overlap
    // on one bitmap, so the order of the blends counts too.
    uint32_t s = 12345;
    auto next = [&](int n) {
        s = s * 1664525u + 1013904223u;
        return static_cast<int>((s >> 8) % static_cast<uint32_t>(n));
    };
    vk::LineProfiles profiles;
    const vk::Box cut{0, 0, Bitmap::kSize - 1, Bitmap::kSize - 1};
    for (double width : {0.25, 1.0, 1.5, 2.25, 3.0, 4.0, 6.5, 10.0, 40.0})
        for (agg::rgba8 colour : {agg::rgba8(200, 30, 90, 255), agg::rgba8(20, 240, 130, 100)})
            for (int band = 0; band < 2; ++band) {
                vk::LineProfile& profile = profiles.of(width);
                Bitmap mine, libaggs;
                if (band == 1) {
                    mine.pixels.clip_box(0, 17, Bitmap::kSize - 1, 30);
                    libaggs.pixels.clip_box(0, 17, Bitmap::kSize - 1, 30);
                }
                vk::OutlineStroker stroker(mine.pixels, mine.pixels.clip_box(), profile);
                stroker.setPen(profile, width, colour, cut);
                agg::renderer_outline_aa<vk::PixelRenderer> renderer(libaggs.pixels, profile.aa);
                renderer.color(colour);
                renderer.clip_box(cut.minX - 0.5, cut.minY - 0.5, cut.maxX + 1.5, cut.maxY + 1.5);
                for (int i = 0; i < 300; ++i) {
                    // The centre anywhere within the picture and a little beyond.
                    const int xc = next(56 * 256) - 4 * 256, yc = next(56 * 256) - 4 * 256;
                    const int scale = i % 3 == 0 ? 8 : 2048;
                    const int dx1 = next(2 * scale + 1) - scale, dy1 = next(2 * scale + 1) - scale;
                    int dx2 = next(2 * scale + 1) - scale, dy2 = next(2 * scale + 1) - scale;
                    if (i % 7 == 0) dx2 = dx1, dy2 = dy1;    // straight on
                    if (i % 7 == 1) dx2 = -dx1, dy2 = -dy1;  // straight back
                    if (i % 11 == 0) dx2 = dy2 = 0;          // a segment of no length
                    stroker.pie(xc, yc, xc + dy1, yc - dx1, xc + dy2, yc - dx2);
                    renderer.pie(xc, yc, xc + dy1, yc - dx1, xc + dy2, yc - dx2);
                }
                ASSERT_EQ(mine.bytes, libaggs.bytes)
                    << "width " << width << ", alpha " << int(colour.a) << ", band " << band;
            }
}

}  // namespace
