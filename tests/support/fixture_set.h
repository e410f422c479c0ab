// A set of DGN files that together hold every element type the filter knows,
// in 2D and 3D, with attribute linkages, colour tables and big elements. The
// fault-point and damaged-input tests run over them, and the fuzz targets
// start from them (fuzz/make_corpus.cpp writes them out with more variants).
#ifndef DGN_TESTS_SUPPORT_FIXTURE_SET_H
#define DGN_TESTS_SUPPORT_FIXTURE_SET_H

#include <stdint.h>

#include <array>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/dgn_fixture.h"

namespace fixtureset {

using fixture::Bytes;
using fixture::DgnFile;
using fixture::Element;
using fixture::Point;
using fixture::symbology;

struct NamedFile {
    std::string name;
    Bytes bytes;
};

// How test frameworks show a file: by its name.
inline void PrintTo(const NamedFile& f, std::ostream* os) {
    *os << f.name << " (" << f.bytes.size() << " bytes)";
}

// `text` as a test name takes it: letters and digits kept, anything else
// made '_'.
inline std::string testName(const std::string& text) {
    std::string name;
    for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Names a parameterised test after its file: the name generator of
// INSTANTIATE_TEST_SUITE_P over NamedFile values.
struct FileTestName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return testName(info.param.name);
    }
};

inline std::vector<Point> ring(int n, int32_t radius, int32_t z = 0) {
    // n vertices on a rough circle (integer, no trigonometry needed).
    static const int32_t kCos[8] = {100, 71, 0, -71, -100, -71, 0, 71};
    static const int32_t kSin[8] = {0, 71, 100, 71, 0, -71, -100, -71};
    std::vector<Point> v;
    for (int i = 0; i < n; ++i)
        v.push_back(Point{kCos[i % 8] * radius / 100 + i, kSin[i % 8] * radius / 100 - i, z + i});
    return v;
}

inline std::array<fixture::Rgb, 256> palette(uint8_t seed) {
    std::array<fixture::Rgb, 256> colors{};
    for (int i = 0; i < 256; ++i)
        colors[i] = fixture::Rgb{static_cast<uint8_t>(i + seed), static_cast<uint8_t>(i * 3),
                                 static_cast<uint8_t>(255 - i)};
    return colors;
}

// Every interpreted type in one form, symbologies that both hit and miss the
// pen and brush caches, and elements that are read but not drawn.
inline Bytes everyType(bool is3D) {
    DgnFile f;
    f.header();
    const Point a{-1000, -500, 10}, b{4000, 2500, -20};
    f.add((is3D ? fixture::line3D(a, b) : fixture::line2D(a, b)).withSymbology(symbology(1)));
    f.add(fixture::lineString({{0, 0, 0}, {100, 200, 5}, {300, -50, 7}}, is3D)
              .withSymbology(symbology(1)));  // same pen
    f.add(fixture::shape({{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}, {0, 0, 1}}, is3D)
              .withSymbology(symbology(3, 1, 2)));  // solid polygon
    f.add(fixture::shape({{20, 0, 1}, {30, 0, 2}, {30, 10, 3}, {20, 0, 1}}, is3D)
              .withSymbology(symbology(3, 1, 2))
              .withProperties(0x8000));  // hollow polygon, same pen
    f.add(fixture::shape({{40, 0}, {50, 0}, {40, 0}}, is3D).withSymbology(symbology(4, 2, 3)));
    f.add(fixture::shape(ring(7, 300), is3D).withSymbology(symbology(5, 0, 4)));
    f.add(fixture::multiPoint(11, ring(6, 700), is3D).withSymbology(symbology(2, 4, 5)));
    f.add(fixture::multiPoint(21, ring(4, 900), is3D).withSymbology(symbology(9, 31, 6)));
    f.add((is3D ? fixture::ellipse3D(1000.0, 500.0, 250.0, -125.0, 30.0)
                : fixture::ellipse2D(1000.0, 500.0, 250.0, -125.0))
              .withSymbology(symbology(7, 1, 0)));
    f.add((is3D ? fixture::ellipse3D(50.0, 50.0, -300.0, 300.0, 0.0)
                : fixture::ellipse2D(50.0, 50.0, -300.0, 300.0))
              .withSymbology(symbology(7, 1, 0))
              .withProperties(0x8000));  // hollow
    f.add((is3D ? fixture::arc3D(350.0, 20.0, 100.0, 50.0, 0.0, 0.0, 5.0)
                : fixture::arc2D(350.0, 20.0, 100.0, 50.0, 0.0, 0.0))
              .withSymbology(symbology(2, 2, 7)));
    f.add((is3D ? fixture::arc3D(90.0, -90.0, 200.0, 200.0, 100.0, 100.0, 0.0)
                : fixture::arc2D(90.0, -90.0, 200.0, 200.0, 100.0, 100.0))
              .withSymbology(symbology(1)));                        // reversed
    f.add(fixture::line2D({1, 2}, {3, 4}).withProperties(0x8000));  // not drawn
    f.add(fixture::line2D({5, 6}, {7, 8}).asDeleted());
    f.add(fixture::lineString({{1, 1}}, is3D));  // one vertex: skipped
    f.add(fixture::other(17, 40));               // text
    f.add(fixture::other(2, 12));                // cell header
    f.end();
    return f.bytes();
}

// Colour tables replacing each other, and ones that are skipped.
inline Bytes colourTables() {
    DgnFile f;
    f.header();
    f.add(fixture::line2D({0, 0}, {100, 100}).withSymbology(symbology(1)));
    f.add(fixture::colorTable(palette(0)));
    f.add(fixture::line2D({0, 100}, {100, 0}).withSymbology(symbology(1)));  // new colour
    f.add(fixture::colorTable(palette(50), 2));                              // level 2
    f.add(fixture::colorTable(palette(90)).asDeleted());
    Element shortTable = fixture::colorTable(palette(120));
    shortTable.body.resize(shortTable.body.size() - 2);  // 804 bytes
    f.add(shortTable);
    f.add(fixture::shape({{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}}).withSymbology(symbology(1)));
    f.add(fixture::colorTable(palette(200)));
    f.add(fixture::ellipse2D(30.0, 20.0, 10.0, 10.0).withSymbology(symbology(255)));
    f.add(fixture::ellipse2D(30.0, 20.0, 80.0, 10.0).withSymbology(symbology(0)));
    f.end();
    return f.bytes();
}

// Attribute linkages, extra words and the complex bit.
inline Bytes linkages() {
    DgnFile f;
    f.header();
    f.add(fixture::line2D({0, 0}, {10, 10}).withLinkage(16).withSymbology(symbology(3)));
    f.add(fixture::line3D({0, 0, 0}, {10, -10, 5}).withLinkage(7).asComplex());
    f.add(fixture::lineString({{0, 0}, {5, 5}, {10, 0}}).withLinkage(24));
    f.add(fixture::lineString({{0, 0}, {5, 5}, {10, 0}}).withExtraWords(3));  // skipped
    f.add(fixture::shape({{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}}).withLinkage(8).asComplex());
    f.add(fixture::ellipse2D(5.0, 3.0, 1.0, 1.0).withLinkage(12));
    f.add(fixture::arc2D(0.0, 90.0, 5.0, 5.0, 2.0, 2.0).withLinkage(40));
    Element pointsAway = fixture::line2D({0, 0}, {-10, 10}).withLinkage(8);
    pointsAway.attributeIndex = 0x7FFF;  // beyond the element: the whole element is geometry
    f.add(pointsAway);
    f.add(fixture::other(12, 20).asComplex());  // complex chain header
    f.add(fixture::other(14, 20));              // complex shape header
    f.end();
    return f.bytes();
}

// Elements longer than the reader's first buffer, then shorter ones that reuse it.
inline Bytes bigElements() {
    DgnFile f;
    f.header();
    f.add(fixture::lineString(ring(200, 5000)).withSymbology(symbology(1)));  // 1638 bytes
    f.add(fixture::multiPoint(21, ring(300, 9000, 3), true).withSymbology(symbology(2)));
    f.add(fixture::line2D({0, 0}, {5000, 5000}));
    f.add(fixture::other(66, 2000));  // uninterpreted, 2036 bytes
    f.add(fixture::shape(ring(150, 800)).withSymbology(symbology(3)));
    f.add(fixture::ellipse2D(4000.0, 2000.0, 0.0, 0.0));
    f.end();
    return f.bytes();
}

// Extreme values: coordinates at the ends of the 32-bit range, the largest
// VAX reals, zero and negative radii, zero-length and coincident geometry.
inline Bytes extremes() {
    DgnFile f;
    f.header();
    f.add(fixture::line2D({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}));
    f.add(fixture::line3D({INT32_MAX, INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX, INT32_MIN}));
    f.add(fixture::line2D({7, 7}, {7, 7}));                           // zero length
    f.add(fixture::shape({{3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}}));  // one point
    f.add(fixture::ellipse2D(1.7e38, 1.7e38, -1.7e38, 1.7e38));
    f.add(fixture::ellipse2D(0.0, 0.0, 5.0, 5.0));
    f.add(fixture::ellipse2D(-100.0, -50.0, 0.0, 0.0));
    f.add(fixture::arc2D(0.0, 360.0, 1.7e38, 1e-30, 0.0, 0.0));
    f.add(fixture::arc2DUnits(0, -180000, 10.0, 10.0, 0.0, 0.0));  // sweep truncates to 0
    f.add(fixture::arc2DUnits(INT32_MIN, INT32_MAX, -5.0, 0.0, 1.0, 1.0));
    f.add(fixture::ellipse3D(1e-38, 3e-39, 1.7e38, -1.7e38, 1.7e38));
    f.end();
    return f.bytes();
}

// Ways for the element stream to end: a 4-byte element in the middle, the
// marker 0x7F00, and no signature at all.
inline Bytes zeroLengthEnd() {
    DgnFile f;
    f.header();
    f.add(fixture::line2D({0, 0}, {10, 0}));
    f.word(0x0300).word(0);  // a 4-byte line element: the last one read
    f.raw(Bytes(37, 0xEE));  // never read
    return f.bytes();
}

inline Bytes noSignature() {
    DgnFile f;
    f.add(fixture::line2D({0, 0}, {10, 20}).withSymbology(symbology(2)));
    f.add(fixture::ellipse2D(4.0, 2.0, 0.0, 0.0));
    f.end(0x7F00);
    return f.bytes();
}

// Symbologies A, B, A, ...: a pen (and for the filled ones a brush) per element.
inline Bytes penChurn() {
    DgnFile f;
    f.header();
    for (int i = 0; i < 12; ++i) {
        const uint16_t s = symbology(i % 2 ? 3 : 1, i % 3, i % 8);
        if (i % 3 == 0)
            f.add(
                fixture::shape({{i, 0}, {i + 5, 0}, {i + 5, 5}, {i, 5}, {i, 0}}).withSymbology(s));
        else if (i % 3 == 1)
            f.add(fixture::ellipse2D(3.0 + i, 2.0, i, i).withSymbology(s));
        else
            f.add(fixture::line2D({i, -i}, {-i, i}).withSymbology(s));
    }
    f.end();
    return f.bytes();
}

// One element of every uninterpreted type, each read and skipped.
inline Bytes otherTypes() {
    DgnFile f;
    f.header();
    for (int type = 1; type < 127; ++type) {
        if (type == 3 || type == 4 || type == 5 || type == 6 || type == 11 || type == 15 ||
            type == 16 || type == 21)
            continue;
        f.add(fixture::other(type, static_cast<size_t>(type % 7) * 2));
    }
    f.add(fixture::line2D({0, 0}, {1, 1}));
    f.end();
    return f.bytes();
}

// The files the fault-point and damaged-input tests run over, small enough for every prefix.
inline std::vector<NamedFile> files() {
    return {
        {"every-type-2d", everyType(false)},
        {"every-type-3d", everyType(true)},
        {"colour-tables", colourTables()},
        {"linkages", linkages()},
        {"big-elements", bigElements()},
        {"extremes", extremes()},
        {"zero-length-end", zeroLengthEnd()},
        {"no-signature", noSignature()},
        {"pen-churn", penChurn()},
        {"other-types", otherTypes()},
    };
}

// The longest element there is: 65535 words to follow, 131074 bytes.
inline Bytes longestElement() {
    DgnFile f;
    f.header();
    f.add(fixture::line2D({0, 0}, {1, 1}));
    Element e = fixture::other(33, 131074 - 36);
    f.add(e);
    f.add(fixture::lineString(ring(40, 20000, 7), true));
    f.add(fixture::ellipse2D(1.0, 1.0, 0.0, 0.0));
    f.end();
    return f.bytes();
}

}  // namespace fixtureset

#endif
