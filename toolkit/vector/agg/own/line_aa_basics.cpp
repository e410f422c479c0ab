// The quadrant tables of agg::line_parameters (agg_line_aa_basics.h), by
// octant. A segment's octant holds 4 when it runs up (y decreasing), 2 when
// it runs left, 1 when it is steeper than 45 degrees; with y pointing down:
//   octant 0: 0..45 degrees   1: 45..90    2: 135..180   3: 90..135
//          4: -45..0          5: -90..-45  6: 180..225   7: 225..270
// The orthogonal quadrants are the quarters from 0, 90, 180 and 270 degrees
// (0: 0..90, 1: 90..180, 2: 180..270, 3: 270..360); the diagonal ones are
// the quarters about the axes (0: right, 1: down, 2: left, 3: up).
// bisectrix(), defined beside them in AGG, is not used by the kernel.
#include <agg_line_aa_basics.h>

namespace agg {

const int8u line_parameters::s_orthogonal_quadrant[8] = {0, 0, 1, 1, 3, 3, 2, 2};
const int8u line_parameters::s_diagonal_quadrant[8] = {0, 1, 2, 1, 0, 3, 2, 3};

}  // namespace agg
