// The small drawing the host tests render: 1000 wide and 500 high.
#ifndef DGN_TESTS_SUPPORT_SMALL_DRAWING_H
#define DGN_TESTS_SUPPORT_SMALL_DRAWING_H

#include "tests/support/dgn_fixture.h"

namespace fixture {

// Colour indices of the built-in colour table.
constexpr int kBlueIndex = 1;
constexpr int kRedIndex = 3;

// A red line along the bottom, a blue filled square at the top left, a red
// filled ellipse at the right and an open blue arc in the middle.
inline DgnFile smallDrawing() {
    DgnFile f;
    f.header();
    f.add(line2D({0, 0}, {1000, 0}).withSymbology(symbology(kRedIndex, 1)));
    f.add(shape({{0, 250}, {250, 250}, {250, 500}, {0, 500}, {0, 250}})
              .withSymbology(symbology(kBlueIndex)));
    f.add(ellipse2D(100, 50, 700, 250).withSymbology(symbology(kRedIndex)));
    f.add(arc2D(0, 270, 100, 100, 500, 250).withSymbology(symbology(kBlueIndex, 0, 2)));
    f.end();
    return f;
}

// What `dgnrender --summary --format json` tells of the small drawing after
// its "file" member, to the end of the line.
inline const char* const kSmallDrawingSummaryJson =
    "\"dimensions\": 2, \"elements\": 5, \"deleted\": 0, \"types\": ["
    "{\"type\": 3, \"name\": \"line\", \"count\": 1, \"treatment\": \"drawn\"}, "
    "{\"type\": 6, \"name\": \"shape\", \"count\": 1, \"treatment\": \"drawn\"}, "
    "{\"type\": 9, \"name\": \"design header\", \"count\": 1, \"treatment\": \"skipped\"}, "
    "{\"type\": 15, \"name\": \"ellipse\", \"count\": 1, \"treatment\": \"drawn\"}, "
    "{\"type\": 16, \"name\": \"arc\", \"count\": 1, \"treatment\": \"drawn\"}], "
    "\"levels\": [1], \"colorTable\": false, "
    "\"lines\": 1, \"polygons\": 1, \"ellipses\": 2, \"pens\": 4, \"brushes\": 2, "
    "\"extents\": {\"minX\": 0, \"minY\": 0, \"maxX\": 1000, \"maxY\": 500}}\n";

}  // namespace fixture

#endif
