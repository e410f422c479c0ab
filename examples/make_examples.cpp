// Writes the example drawings with the project's DGN fixture builder.
//
//   make_examples [DIR]    writes DIR/site-plan.dgn (DIR defaults to .)
//
// site-plan.dgn is a small residential site plan in design units of one
// millimetre: a 40 m x 28 m plot with its lawn, a house drawn as a floor plan
// (walls, doors with their swings), a garage, driveway, terrace, pool, garden
// path, a stream, trees and shrubs, the fence, a buried drain and a north
// arrow. Its colour table, on level 1, defines every colour it uses.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dgn_fixture.h"

namespace {

using fixture::Element;
using fixture::Point;
using fixture::symbology;

// Colour indices of the plan's own table.
enum Color {
    kBlack = 0,
    kBoundary = 1,
    kLawn = 2,
    kFloor = 3,
    kPaving = 4,
    kTree = 5,
    kWater = 6,
    kFence = 7,
    kWhite = 8,
    kWall = 9,
    kGarage = 10,
    kDeck = 11,
    kDrain = 12,
    kShrub = 13,
};

// Line styles as the file codes them.
enum Style {
    kSolid = 0,
    kDotted = 1,
    kMediumDash = 2,
    kDotDash = 4,
    kDashDoubleDot = 6,
};

constexpr uint16_t kHollow = 0x8000;  // properties bit 15: no fill

std::array<fixture::Rgb, 256> colorTable() {
    std::array<fixture::Rgb, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        t[i] = {v, v, v};  // a grey ramp for the indices the plan does not use
    }
    t[kBlack] = {0, 0, 0};
    t[kBoundary] = {220, 40, 40};
    t[kLawn] = {118, 170, 84};
    t[kFloor] = {236, 224, 196};
    t[kPaving] = {196, 190, 176};
    t[kTree] = {34, 104, 46};
    t[kWater] = {70, 150, 225};
    t[kFence] = {122, 84, 44};
    t[kWhite] = {255, 255, 255};
    t[kWall] = {52, 52, 56};
    t[kGarage] = {150, 154, 160};
    t[kDeck] = {168, 122, 78};
    t[kDrain] = {240, 200, 40};
    t[kShrub] = {170, 220, 120};
    return t;
}

std::vector<Point> rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

Element filled(const std::vector<Point>& corners, int color, int weight = 0) {
    return fixture::shape(corners).withSymbology(symbology(color, weight));
}

Element outline(const std::vector<Point>& corners, int color, int weight, int style = kSolid) {
    return fixture::shape(corners)
        .withSymbology(symbology(color, weight, style))
        .withProperties(kHollow);
}

Element line(Point a, Point b, int color, int weight, int style = kSolid) {
    return fixture::line2D(a, b).withSymbology(symbology(color, weight, style));
}

Element path(const std::vector<Point>& vertices, int color, int weight, int style = kSolid) {
    return fixture::lineString(vertices).withSymbology(symbology(color, weight, style));
}

Element tree(double x, double y, double radius) {
    return fixture::ellipse2D(radius, radius, x, y).withSymbology(symbology(kTree, 1));
}

fixture::DgnFile sitePlan() {
    fixture::DgnFile f;
    f.header();
    f.add(fixture::colorTable(colorTable()));

    // The plot: lawn, then what is built on it, from the ground up.
    f.add(filled(rectangle(0, 0, 40000, 28000), kLawn));
    f.add(filled(rectangle(29000, 0, 35000, 11000), kPaving));         // driveway
    f.add(filled(rectangle(10000, 22000, 20000, 25500), kDeck));       // terrace
    f.add(filled(rectangle(25000, 20500, 36000, 25000), kWater));      // pool
    f.add(outline(rectangle(25000, 20500, 36000, 25000), kWhite, 3));  // its coping
    f.add(path({{11500, 0}, {11500, 3500}, {13500, 6500}, {12500, 9000}, {11500, 11000}}, kPaving,
               9));  // garden path from the gate to the front door

    // The house as a floor plan: floor, walls with openings for the doors,
    // inner walls, doors.
    f.add(filled(rectangle(8000, 11000, 24000, 22000), kFloor));
    f.add(filled(rectangle(24000, 11000, 35000, 18000), kGarage));
    f.add(outline(rectangle(10000, 22000, 20000, 25500), kFence, 1));  // terrace edge
    f.add(path({{11000, 11000}, {8000, 11000}, {8000, 22000}, {14000, 22000}}, kWall, 4));
    f.add(path({{15000, 22000}, {24000, 22000}, {24000, 13000}}, kWall, 4));
    f.add(path({{24000, 12000}, {24000, 11000}, {12000, 11000}}, kWall, 4));
    f.add(path({{24000, 18000}, {35000, 18000}, {35000, 11000}, {24000, 11000}}, kWall, 4));
    f.add(line({16000, 11000}, {16000, 13000}, kWall, 2));
    f.add(line({16000, 14000}, {16000, 22000}, kWall, 2));
    f.add(line({8000, 17000}, {12000, 17000}, kWall, 2));
    f.add(line({13000, 17000}, {16000, 17000}, kWall, 2));
    f.add(line({16000, 16500}, {24000, 16500}, kWall, 2));
    f.add(path({{29500, 11000}, {34500, 11000}}, kWhite, 2, kMediumDash));  // garage door

    // Doors: the leaf drawn open, and its swing, a quarter circle that runs
    // counter-clockwise from `swingDeg`. Directions are whole degrees along
    // the axes.
    struct Door {
        Point hinge;
        int32_t width;
        int swingDeg;
        int leafDeg;
    };
    const Door doors[] = {
        {{11000, 11000}, 1000, 0, 90},     // front door, opening inwards
        {{16000, 13000}, 1000, 90, 180},   // hall to the living room
        {{12000, 17000}, 1000, 270, 270},  // bedroom
        {{14000, 22000}, 1000, 270, 270},  // to the terrace
        {{24000, 12000}, 1000, 90, 180},   // garage to the house
    };
    for (const Door& d : doors) {
        const int32_t w = d.width;
        const Point leaf{d.hinge.x + (d.leafDeg == 0     ? w
                                      : d.leafDeg == 180 ? -w
                                                         : 0),
                         d.hinge.y + (d.leafDeg == 90    ? w
                                      : d.leafDeg == 270 ? -w
                                                         : 0)};
        f.add(line(d.hinge, leaf, kWall, 1));
        f.add(fixture::arc2D(d.swingDeg, 90, w, w, d.hinge.x, d.hinge.y)
                  .withSymbology(symbology(kWall, 0)));
    }

    // The garden: a stream drawn as a curve, trees, shrubs, a flower bed.
    f.add(fixture::multiPoint(11,
                              {{1500, 1000},
                               {3200, 4000},
                               {2200, 7000},
                               {4200, 10000},
                               {3000, 13500},
                               {5200, 17000},
                               {4000, 20500}},
                              false)
              .withSymbology(symbology(kWater, 4)));
    f.add(tree(6500, 5000, 2200));
    f.add(tree(23500, 5500, 1700));
    f.add(tree(38000, 14500, 1400));
    f.add(tree(38000, 24000, 1500));
    f.add(tree(3500, 25500, 1600));
    f.add(fixture::ellipse2D(900, 900, 27000, 7000).withSymbology(symbology(kShrub, 0)));
    f.add(fixture::ellipse2D(900, 900, 27000, 9200).withSymbology(symbology(kShrub, 0)));
    f.add(fixture::ellipse2D(3000, 1300, 18500, 6500)
              .withSymbology(symbology(kShrub, 2, kDotted))
              .withProperties(kHollow));  // flower bed, outline only

    // A garden shed: a six-vertex shape, drawn as its outline.
    f.add(fixture::shape({{6000, 23000},
                          {8500, 23000},
                          {8500, 26000},
                          {7250, 27000},
                          {6000, 26000},
                          {6000, 23000}})
              .withSymbology(symbology(kFence, 2)));

    // Boundaries and services: the fence, the property line, the drain.
    f.add(path({{0, 27400}, {40000, 27400}}, kFence, 1, kDotted));
    f.add(path({{0, 0}, {40000, 0}, {40000, 28000}, {0, 28000}, {0, 0}}, kBoundary, 2, kDotDash));
    f.add(path({{20000, 11000}, {20000, 2500}, {39500, 2500}}, kDrain, 1, kDashDoubleDot));

    // North arrow: a four-vertex shape is a filled triangle.
    f.add(filled({{36200, 4200}, {37000, 7000}, {37800, 4200}, {36200, 4200}}, kWhite));
    f.add(line({37000, 7000}, {37000, 8000}, kWhite, 1));

    f.end();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    const std::string name = dir + "/site-plan.dgn";
    if (!sitePlan().write(name)) {
        std::fprintf(stderr, "make_examples: %s cannot be written\n", name.c_str());
        return 1;
    }
    return 0;
}
