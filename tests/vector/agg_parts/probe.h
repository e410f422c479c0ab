// Probes of AGG's compiled parts, twice over: libagg's (aggprobe::libagg) and
// the project's own (aggprobe::own, built in namespace aggown), both in one
// program, so that their values and vertices can be compared one by one.
#ifndef DGN_TESTS_VECTOR_AGG_PARTS_PROBE_H
#define DGN_TESTS_VECTOR_AGG_PARTS_PROBE_H

#include <stdint.h>

#include <vector>

namespace aggprobe {

// A path vertex: a path command of AGG (agg_basics.h) and its point.
struct Vertex {
    unsigned cmd;
    double x, y;
    bool operator==(const Vertex& o) const { return cmd == o.cmd && x == o.x && y == o.y; }
};

constexpr unsigned kMoveTo = 1, kLineTo = 2, kClose = 0x0F | 0x40;  // end_poly | close

struct StrokeStyle {
    double width;
    int cap;   // agg::line_cap_e
    int join;  // agg::line_join_e
    double shorten = 0.0;
};

}  // namespace aggprobe

namespace aggprobe {
#define DGN_PROBE_NS libagg
#include "tests/vector/agg_parts/probe_api.h"
#undef DGN_PROBE_NS
#define DGN_PROBE_NS own
#include "tests/vector/agg_parts/probe_api.h"
#undef DGN_PROBE_NS
}  // namespace aggprobe

#endif
