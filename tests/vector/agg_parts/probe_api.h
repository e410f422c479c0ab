// What the AGG parts give, read out as plain values: included by probe.h once
// for each namespace of probes (no include guard), and by probe.cpp for the
// one it defines.
namespace DGN_PROBE_NS {

std::vector<uint16_t> sqrtTable();
std::vector<int8_t> elderBitTable();
std::vector<uint8_t> orthogonalQuadrants();
std::vector<uint8_t> diagonalQuadrants();
// The profile of a pen `width` wide: its subpixel width, then its values from
// two pixels before the centre to its reach.
std::vector<int> lineProfile(double width);
// The vertices that conv_stroke makes of `path`.
std::vector<aggprobe::Vertex> stroke(const std::vector<aggprobe::Vertex>& path,
                                     const aggprobe::StrokeStyle& style);
// The vertices that conv_dash makes of `path`.
std::vector<aggprobe::Vertex> dash(const std::vector<aggprobe::Vertex>& path,
                                   const std::vector<double>& pattern, double start);

}  // namespace DGN_PROBE_NS
