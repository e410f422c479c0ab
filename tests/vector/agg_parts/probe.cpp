// The probes of one set of AGG parts: compiled once as it is (libagg's), and
// once with agg=aggown and DGN_PROBE_OWN (the project's own, aggown_parts).
#include "tests/vector/agg_parts/probe.h"

#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_math.h>
#include <agg_path_storage.h>
#include <agg_renderer_outline_aa.h>

namespace aggprobe {
#ifdef DGN_PROBE_OWN
namespace own {
#else
namespace libagg {
#endif

namespace {

void build(agg::path_storage& p, const std::vector<Vertex>& path) {
    for (const Vertex& v : path) {
        if (v.cmd == kMoveTo)
            p.move_to(v.x, v.y);
        else if (v.cmd == kLineTo)
            p.line_to(v.x, v.y);
        else
            p.close_polygon();
    }
}

template <class Source>
std::vector<Vertex> vertices(Source& source) {
    std::vector<Vertex> out;
    source.rewind(0);
    double x = 0, y = 0;
    unsigned cmd;
    while (!agg::is_stop(cmd = source.vertex(&x, &y))) {
        if (!agg::is_vertex(cmd)) x = y = 0;  // end_poly leaves them alone
        out.push_back(Vertex{cmd, x, y});
    }
    return out;
}

}  // namespace

std::vector<uint16_t> sqrtTable() {
    return std::vector<uint16_t>(agg::g_sqrt_table, agg::g_sqrt_table + 1024);
}

std::vector<int8_t> elderBitTable() {
    return std::vector<int8_t>(agg::g_elder_bit_table, agg::g_elder_bit_table + 256);
}

std::vector<uint8_t> orthogonalQuadrants() {
    std::vector<uint8_t> q;
    for (int octant = 0; octant < 8; ++octant) {
        agg::line_parameters l;
        l.octant = octant;
        q.push_back(static_cast<uint8_t>(l.orthogonal_quadrant()));
    }
    return q;
}

std::vector<uint8_t> diagonalQuadrants() {
    std::vector<uint8_t> q;
    for (int octant = 0; octant < 8; ++octant) {
        agg::line_parameters l;
        l.octant = octant;
        q.push_back(static_cast<uint8_t>(l.diagonal_quadrant()));
    }
    return q;
}

std::vector<int> lineProfile(double width) {
    agg::line_profile_aa profile;
    profile.width(width);
    std::vector<int> v{profile.subpixel_width()};
    for (int d = -agg::line_profile_aa::subpixel_scale * 2; d <= profile.subpixel_width(); ++d)
        v.push_back(profile.value(d));
    return v;
}

std::vector<Vertex> stroke(const std::vector<Vertex>& path, const StrokeStyle& style) {
    agg::path_storage p;
    build(p, path);
    agg::conv_stroke<agg::path_storage> s(p);
    s.width(style.width);
    s.line_cap(static_cast<agg::line_cap_e>(style.cap));
    s.line_join(static_cast<agg::line_join_e>(style.join));
    s.shorten(style.shorten);
    return vertices(s);
}

std::vector<Vertex> dash(const std::vector<Vertex>& path, const std::vector<double>& pattern,
                         double start) {
    agg::path_storage p;
    build(p, path);
    agg::conv_dash<agg::path_storage> d(p);
    for (size_t i = 0; i + 1 < pattern.size(); i += 2) d.add_dash(pattern[i], pattern[i + 1]);
    d.dash_start(start);
    return vertices(d);
}

}  // namespace own or libagg
}  // namespace aggprobe
