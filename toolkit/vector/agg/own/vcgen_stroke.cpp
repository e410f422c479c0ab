// agg::vcgen_stroke (agg_vcgen_stroke.h): the outline of a stroked sub-path,
// its caps and joins made by math_stroke (agg_math_stroke.h, the header's
// own code). The sub-path's vertices are first merged where they coincide
// and shortened by shorten() at the end, as vertex_sequence and shorten_path
// do; one of fewer than three vertices is stroked open whatever its flags.
//
// An open sub-path comes out as one polygon: the start cap, the joins along
// one side, the end cap, the joins back along the other side, then end_poly
// (closed, clockwise). A closed one comes out as two: the joins all round one
// side ending with end_poly (closed, counter-clockwise), then the joins all
// round the other side the other way, ending with end_poly (closed,
// clockwise).
#include <agg_shorten_path.h>
#include <agg_vcgen_stroke.h>

namespace agg {

vcgen_stroke::vcgen_stroke()
    : m_shorten(0.0),
      m_closed(0),
      m_status(initial),
      m_prev_status(initial),
      m_src_vertex(0),
      m_out_vertex(0) {}

void vcgen_stroke::remove_all() {
    m_src_vertices.remove_all();
    m_closed = 0;
    m_status = initial;
}

void vcgen_stroke::add_vertex(double x, double y, unsigned cmd) {
    m_status = initial;
    if (is_move_to(cmd))
        m_src_vertices.modify_last(vertex_dist(x, y));
    else if (is_vertex(cmd))
        m_src_vertices.add(vertex_dist(x, y));
    else
        m_closed = get_close_flag(cmd);
}

void vcgen_stroke::rewind(unsigned) {
    if (m_status == initial) {
        m_src_vertices.close(m_closed != 0);
        shorten_path(m_src_vertices, m_shorten, m_closed);
        if (m_src_vertices.size() < 3) m_closed = 0;
    }
    m_status = ready;
    m_src_vertex = 0;
    m_out_vertex = 0;
}

unsigned vcgen_stroke::vertex(double* x, double* y) {
    // The state machine runs until a vertex (or the end) comes out. The
    // vertices of a cap or a join are computed into m_out_vertices, then
    // handed out one by one before the state that made them goes on; the
    // first vertex of each polygon is a move_to.
    unsigned cmd = path_cmd_line_to;
    const vertex_storage& v = m_src_vertices;
    for (;;) {
        switch (m_status) {
            case initial:
                rewind(0);
                break;
            case ready:
                if (v.size() < 2u + unsigned(m_closed != 0)) return path_cmd_stop;
                m_status = m_closed ? outline1 : cap1;
                cmd = path_cmd_move_to;
                m_src_vertex = 0;
                m_out_vertex = 0;
                break;
            case cap1:
                m_stroker.calc_cap(m_out_vertices, v[0], v[1], v[0].dist);
                m_src_vertex = 1;
                m_prev_status = outline1;
                m_status = out_vertices;
                m_out_vertex = 0;
                break;
            case cap2:
                m_stroker.calc_cap(m_out_vertices, v[v.size() - 1], v[v.size() - 2],
                                   v[v.size() - 2].dist);
                m_prev_status = outline2;
                m_status = out_vertices;
                m_out_vertex = 0;
                break;
            case outline1:
                if (m_closed ? m_src_vertex >= v.size() : m_src_vertex >= v.size() - 1) {
                    if (m_closed) {
                        m_prev_status = close_first;
                        m_status = end_poly1;
                    } else {
                        m_status = cap2;
                    }
                    break;
                }
                m_stroker.calc_join(m_out_vertices, v.prev(m_src_vertex), v.curr(m_src_vertex),
                                    v.next(m_src_vertex), v.prev(m_src_vertex).dist,
                                    v.curr(m_src_vertex).dist);
                ++m_src_vertex;
                m_prev_status = m_status;
                m_status = out_vertices;
                m_out_vertex = 0;
                break;
            case close_first:
                m_status = outline2;
                cmd = path_cmd_move_to;
                break;
            case outline2:
                // Back to vertex 1 of an open sub-path (its cap is vertex 0),
                // to vertex 0 of a closed one.
                if (m_src_vertex <= unsigned(m_closed == 0)) {
                    m_status = end_poly2;
                    m_prev_status = stop;
                    break;
                }
                --m_src_vertex;
                m_stroker.calc_join(m_out_vertices, v.next(m_src_vertex), v.curr(m_src_vertex),
                                    v.prev(m_src_vertex), v.curr(m_src_vertex).dist,
                                    v.prev(m_src_vertex).dist);
                m_prev_status = m_status;
                m_status = out_vertices;
                m_out_vertex = 0;
                break;
            case out_vertices:
                if (m_out_vertex >= m_out_vertices.size()) {
                    m_status = m_prev_status;
                    break;
                }
                {
                    const point_d& c = m_out_vertices[m_out_vertex++];
                    *x = c.x;
                    *y = c.y;
                }
                return cmd;
            case end_poly1:
                m_status = m_prev_status;
                return unsigned(path_cmd_end_poly) | path_flags_close | path_flags_ccw;
            case end_poly2:
                m_status = m_prev_status;
                return unsigned(path_cmd_end_poly) | path_flags_close | path_flags_cw;
            case stop:
                return path_cmd_stop;
        }
    }
}

}  // namespace agg
