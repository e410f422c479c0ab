// agg::line_profile_aa's width (agg_renderer_outline_aa.h): the ink of the
// outline renderer's lines by distance from the centre line, in 1/256 pixel.
// A pen of width w has a solid centre and a ramp down to nothing of
// smoother_width on each side; a pen narrower than smoother_width is all
// ramp, and one narrower than min_width is drawn min_width wide with its ink
// lowered in proportion (so that thin lines stay visible but faint). Each
// value passes through the profile's gamma table.
#include <agg_renderer_outline_aa.h>

namespace agg {

void line_profile_aa::width(double w) {
    if (w < 0.0) w = 0.0;
    // The centre's half width and the ramp's, from half the pen: a pen wider
    // than the ramp adds one ramp width outside (half of it each side).
    double centre = (w < m_smoother_width ? w + w : w + m_smoother_width) * 0.5 - m_smoother_width;
    double ramp = m_smoother_width;
    if (centre < 0.0) {
        ramp += centre;
        centre = 0.0;
    }
    set(centre, ramp);
}

// Room for the profile of half width w: its reach, the distances within it
// and two pixels each side of the centre beyond it; the array only grows.
line_profile_aa::value_type* line_profile_aa::profile(double w) {
    m_subpixel_width = uround(w * double(subpixel_scale));
    const unsigned size = static_cast<unsigned>(m_subpixel_width) + subpixel_scale * 6;
    if (size > m_profile.size()) m_profile.resize(size);
    return &m_profile[0];
}

void line_profile_aa::set(double centre, double ramp) {
    double ink = 1.0;
    if (centre == 0.0) centre = 1.0 / double(subpixel_scale);
    if (ramp == 0.0) ramp = 1.0 / double(subpixel_scale);
    const double reach = centre + ramp;
    if (reach < m_min_width) {
        const double k = reach / m_min_width;
        ink *= k;
        centre /= k;
        ramp /= k;
    }
    value_type* values = profile(centre + ramp);
    const unsigned centreSteps = static_cast<unsigned>(centre * double(subpixel_scale));
    const unsigned rampSteps = static_cast<unsigned>(ramp * double(subpixel_scale));
    // Distance 0 sits two pixels into the array; the negative distances
    // before it mirror the positive ones.
    value_type* zero = values + subpixel_scale * 2;
    const unsigned size = profile_size();
    unsigned d = 0;
    const value_type solid = m_gamma[static_cast<unsigned>(ink * double(aa_mask))];
    for (; d < centreSteps; ++d) zero[d] = solid;
    for (unsigned i = 0; i < rampSteps; ++i, ++d) {
        const double fraction = double(i) / rampSteps;
        zero[d] = m_gamma[static_cast<unsigned>((ink - ink * fraction) * double(aa_mask))];
    }
    for (; d < size - subpixel_scale * 2; ++d) zero[d] = m_gamma[0];
    for (unsigned k = 0; k < subpixel_scale * 2; ++k) zero[-1 - static_cast<int>(k)] = zero[k];
}

}  // namespace agg
