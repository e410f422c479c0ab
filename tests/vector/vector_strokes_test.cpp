// Strokes as the painter draws them: as wide as their pen, small features
// kept in place, outlines smaller than their pen covered whole, clipped at
// the edge of the bitmap. Pens are red on white; blue dots fix the extents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dgnfilter/vectorkernel.h"
#include "tests/support/vector_drawings.h"

using namespace vt;

namespace {

// How much of a pixel the red pen covers: white is (255, 255, 255), red
// (255, 0, 0) and the blue of the extent dots (0, 0, 255) counts as none.
double redCover(uint32_t c) {
    const int r = c & 0xFF, g = (c >> 8) & 0xFF;
    return (r - g) / 255.0;
}

// A drawing whose extents run from (0, 0) to (extent, extent), drawn at
// scale 1 into a square canvas: drawing (x, y) is pixel column x + margin,
// row extent + margin - y from the top.
struct Sheet : TestDrawing {
    float extent;
    int32_t margin;
    Sheet(float e, int32_t widestPen) : extent(e), margin((widestPen + 1) / 2 + 1) {
        d.backgroundMode = 1;
        d.backgroundColor = kWhite;
        const int32_t blue = pen(kBlue);
        add(line(pt(0, 0), pt(0, 0), blue));
        add(line(pt(e, e), pt(e, e), blue));
    }
    int32_t pen(uint32_t color, int32_t width = 1, int32_t style = PEN_STYLE_SOLID) {
        const PenDesc p = vt::pen(color, width, style);
        return vkAddPen(&d, &p);
    }
    void add(const LineObject& l) { ASSERT_EQ(vkAddLine(&d, &l), VK_OK); }
    void add(const PolygonObject& p) { ASSERT_EQ(vkAddPolygon(&d, &p), VK_OK); }
    void add(const EllipseObject& e) { ASSERT_EQ(vkAddEllipse(&d, &e), VK_OK); }
    int32_t side() const { return static_cast<int32_t>(extent) + 1 + 2 * margin; }
    int32_t column(double x) const { return static_cast<int32_t>(std::lround(x)) + margin; }
    int32_t row(double y) const { return static_cast<int32_t>(std::lround(extent - y)) + margin; }
};

TEST(VectorStrokes, LinesAreAsWideAsTheirPen) {
#if defined(_WIN32)
    GTEST_SKIP() << "GDI draws lines without antialiasing: its ink across a line is whole pixels";
#endif
    // Both renderers: the outline renderer for the narrower pens, the
    // scanline stroker for 14 pixels.
    for (int32_t width : {1, 2, 3, 4, 6, 10, 14}) {
        for (const char* direction : {"horizontal", "vertical", "diagonal"}) {
            const std::string what = std::string(direction) + ", width " + std::to_string(width);
            Sheet s(60, width);
            const int32_t red = s.pen(kRed, width);
            const std::string dir = direction;
            if (dir == "horizontal")
                s.add(line(pt(0, 30), pt(60, 30), red));
            else if (dir == "vertical")
                s.add(line(pt(30, 0), pt(30, 60), red));
            else
                s.add(line(pt(0, 0), pt(60, 60), red));
            Canvas c(s.side(), s.side());
            ASSERT_EQ(c.render(s.get()), VK_OK) << what;
            // The cross-section through the middle of the line.
            const int32_t across = dir == "vertical" ? s.row(30) : s.column(30);
            double ink = 0;
            int exact = 0;
            for (int32_t k = 0; k < s.side(); ++k) {
                const uint32_t px = dir == "vertical" ? c.at(k, across) : c.at(across, k);
                ink += redCover(px);
                exact += px == kRed ? 1 : 0;
            }
            const double expected = dir == "diagonal" ? width * std::sqrt(2.0) : width;
            EXPECT_NEAR(ink, expected, 0.3) << what;
            if (dir != "diagonal") {
                EXPECT_EQ(exact, width % 2 ? width : width - 1) << what;
            }
        }
    }
}

TEST(VectorStrokes, SmallFeaturesStayVisibleInTheirPlace) {
    struct Case {
        const char* what;
        int32_t width;
        std::function<void(Sheet&, int32_t red)> draw;
        double minX, minY, maxX, maxY;  // the feature's box in drawing units
    };
    const Case cases[] = {
        {"segment of 0.8 px", 1,
         [](Sheet& s, int32_t p) { s.add(line(pt(9.6f, 10), pt(10.4f, 10), p)); }, 9.6, 10, 10.4,
         10},
        {"diagonal segment of 1.3 px", 1,
         [](Sheet& s, int32_t p) { s.add(line(pt(9.5f, 9.5f), pt(10.4f, 10.4f), p)); }, 9.5, 9.5,
         10.4, 10.4},
        {"chain within 1.5 px", 1,
         [](Sheet& s, int32_t p) {
             s.add(line(pt(9.4f, 10), pt(10.2f, 10.3f), p));
             s.add(line(pt(10.2f, 10.3f), pt(10.6f, 9.6f), p));
         },
         9.4, 9.6, 10.6, 10.3},
        {"rectangle of 1.2 x 0.8 px", 1,
         [](Sheet& s, int32_t p) {
             s.add(polygon(pt(9.4f, 9.6f), pt(10.6f, 9.6f), pt(10.6f, 10.4f), pt(9.4f, 10.4f), p,
                           -1));
         },
         9.4, 9.6, 10.6, 10.4},
        {"circle of radius 0.7 px", 1,
         [](Sheet& s, int32_t p) { s.add(ellipse(pt(10, 10), 0.7f, 0.7f, p, -1)); }, 9.3, 9.3, 10.7,
         10.7},
        {"sliver of 8 x 0.6 px", 1,
         [](Sheet& s, int32_t p) {
             s.add(polygon(pt(6, 9.7f), pt(14, 9.7f), pt(14, 10.3f), pt(6, 10.3f), p, -1));
         },
         6, 9.7, 14, 10.3},
        {"arc of radius 1.2 px", 1,
         [](Sheet& s, int32_t p) { s.add(arc(pt(10, 10), 1.2f, 1.2f, 0, 120, p)); }, 9.4, 10, 11.2,
         11.2},
        {"dashed segment of 1 px", 1,
         [](Sheet& s, int32_t p) { s.add(line(pt(9.5f, 10), pt(10.5f, 10), p)); }, 9.5, 10, 10.5,
         10},
        {"segment of 1 px with a 3 px pen", 3,
         [](Sheet& s, int32_t p) { s.add(line(pt(9.5f, 10), pt(10.5f, 10), p)); }, 9.5, 10, 10.5,
         10},
    };
    for (const Case& k : cases) {
        Sheet s(20, k.width);
        const bool dashed = std::string(k.what).find("dashed") != std::string::npos;
        k.draw(s, s.pen(kRed, k.width, dashed ? PEN_STYLE_DASH : PEN_STYLE_SOLID));
        Canvas c(s.side(), s.side());
        ASSERT_EQ(c.render(s.get()), VK_OK) << k.what;
        // Ink only within reach of the pen, and enough of it to see.
        const double reach = k.width / 2.0 + 1.5;
        double ink = 0, outside = 0;
        for (int32_t y = 0; y < s.side(); ++y) {
            for (int32_t x = 0; x < s.side(); ++x) {
                const double cover = redCover(c.at(x, y));
                const bool near = x >= s.column(k.minX) - reach && x <= s.column(k.maxX) + reach &&
                                  y >= s.row(k.maxY) - reach && y <= s.row(k.minY) + reach;
                (near ? ink : outside) += cover;
            }
        }
        EXPECT_GE(ink, 0.9) << k.what;
        EXPECT_EQ(outside, 0) << k.what;
    }
}

TEST(VectorStrokes, OutlinesSmallerThanTheirPenAreCoveredWhole) {
    struct Case {
        const char* what;
        int32_t width;
        bool circle;
        float size;       // radius of the circle, side of the square
        uint32_t centre;  // the pixel at the outline's centre
    };
    const Case cases[] = {
        {"circle of radius 2, pen 8", 8, true, 2, kRed},
        {"square of side 3, pen 8", 8, false, 3, kRed},
        {"circle of radius 12, pen 4", 4, true, 12, kWhite},
        {"square of side 12, pen 4", 4, false, 12, kWhite},
    };
    for (const Case& k : cases) {
        Sheet s(40, k.width);
        const int32_t red = s.pen(kRed, k.width);
        const float h = k.size / 2;
        if (k.circle)
            s.add(ellipse(pt(20, 20), k.size, k.size, red, -1));
        else
            s.add(polygon(pt(20 - h, 20 - h), pt(20 + h, 20 - h), pt(20 + h, 20 + h),
                          pt(20 - h, 20 + h), red, -1));
        Canvas c(s.side(), s.side());
        ASSERT_EQ(c.render(s.get()), VK_OK) << k.what;
        EXPECT_EQ(c.at(s.column(20), s.row(20)), k.centre) << k.what;
    }
}

// The distance from (x, y) to the chain through `v`, closed or not.
double distanceToChain(const std::vector<std::pair<double, double>>& v, bool closed, double x,
                       double y) {
    double best = 1e300;
    const size_t n = v.size(), segments = n == 1 ? 1 : (closed ? n : n - 1);
    for (size_t i = 0; i < segments; ++i) {
        const auto [ax, ay] = v[i];
        const auto [bx, by] = v[(i + 1) % n];
        const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
        const double t = l2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0) : 0;
        best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best;
}

TEST(VectorStrokes, SmallFeaturesAreInkedJustWithinTheirPen) {
#if defined(_WIN32)
    GTEST_SKIP() << "GDI draws lines without antialiasing: its ink across a line is whole pixels";
#endif
    // Features of a few pixels with pens as wide or wider: every pixel whose
    // centre is well within half the pen of the feature is inked whole, none
    // beyond the pen's edge and its antialiased pixel has any ink. Sharp
    // turns and outlines smaller than their pen are where strokes put
    // together from segments, caps and joins leave holes or stray pixels.
    struct Case {
        const char* what;
        int32_t width;
        std::vector<std::pair<double, double>> chain;
        bool closed;
    };
    const double kEighthTurn = std::atan(1.0);    // pi / 4
    std::vector<std::pair<double, double>> oval;  // an outline of radii 1 and 1.4
    for (int k = 0; k < 8; ++k)
        oval.push_back({10 + std::cos(k * kEighthTurn), 10 + 1.4 * std::sin(k * kEighthTurn)});
    const Case cases[] = {
        {"zigzag, pen 4", 4, {{7, 7}, {12, 8}, {7, 9}, {12, 10}, {7, 11}, {12, 12}}, false},
        {"zigzag, pen 2", 2, {{7, 7}, {12, 8}, {7, 9}, {12, 10}, {7, 11}, {12, 12}}, false},
        {"hairpin, pen 3", 3, {{6, 10}, {13, 10.5}, {6, 11}}, false},
        {"octagon of 2 x 2.8 px, pen 4", 4, oval, true},
        {"octagon of 2 x 2.8 px, pen 8", 8, oval, true},
        {"segment of 1.5 px, pen 6", 6, {{9.25, 10}, {10.75, 10.5}}, false},
        {"point, pen 3", 3, {{10, 10}}, false},
    };
    // Each feature is drawn at eight places a pixel apart, an eighth of a
    // pixel further right and down each time.
    for (const Case& k : cases) {
        for (int place = 0; place < 8; ++place) {
            Sheet s(20, k.width);
            const int32_t red = s.pen(kRed, k.width);
            std::vector<std::pair<double, double>> chain = k.chain;
            for (auto& [x, y] : chain) {
                x += place / 8.0;
                y -= place / 8.0;
            }
            const size_t n = chain.size();
            const size_t segments = n == 1 ? 1 : (k.closed ? n : n - 1);
            for (size_t i = 0; i < segments; ++i) {
                const auto [ax, ay] = chain[i];
                const auto [bx, by] = chain[(i + 1) % n];
                s.add(line(pt(static_cast<float>(ax), static_cast<float>(ay)),
                           pt(static_cast<float>(bx), static_cast<float>(by)), red));
            }
            Canvas c(s.side(), s.side());
            ASSERT_EQ(c.render(s.get()), VK_OK) << k.what;
            int holes = 0, strays = 0;
            for (int32_t y = 0; y < s.side(); ++y) {
                for (int32_t x = 0; x < s.side(); ++x) {
                    const double d =
                        distanceToChain(chain, k.closed, x - s.margin, s.extent + s.margin - y);
                    const double cover = redCover(c.at(x, y));
                    if (d <= k.width / 2.0 - 0.75 && cover < 0.9) ++holes;
                    if (d >= k.width / 2.0 + 1.0 && cover > 0) ++strays;
                }
            }
            EXPECT_EQ(holes, 0) << k.what << ", place " << place;
            EXPECT_EQ(strays, 0) << k.what << ", place " << place;
        }
    }
}

TEST(VectorStrokes, LinesRunUpToTheEdgeOfTheBitmap) {
    // The destination rectangle reaches 50 pixels beyond the bitmap's top and
    // left: a diagonal from there into the bitmap is drawn up to its edge.
    for (int32_t width : {1, 3, 8, 14}) {
        for (int32_t style : {PEN_STYLE_SOLID, PEN_STYLE_DASH}) {
            if (style == PEN_STYLE_DASH && width > 3) continue;
            TestDrawing d;
            d.d.backgroundMode = 1;
            d.d.backgroundColor = kWhite;
            const PenDesc p = pen(kRed, width, style);
            const LineObject l = line(pt(0, 100), pt(100, 0), vkAddPen(&d.d, &p));
            ASSERT_EQ(vkAddLine(&d.d, &l), VK_OK);
            Canvas c(105, 105);
            ASSERT_EQ(c.render(d.get(), KRect{-50, -50, 60, 60}), VK_OK);
            const std::string what =
                "width " + std::to_string(width) + ", style " + std::to_string(style);
            if (style == PEN_STYLE_SOLID) {
                for (int32_t k : {0, 1, 20, 40})
                    EXPECT_GT(redCover(c.at(k, k)), 0.5) << what << " at " << k;
            } else {
                EXPECT_GT(c.count(0, 0, 20, 20, [](uint32_t px) { return redCover(px) > 0.5; }), 4)
                    << what;
            }
            EXPECT_EQ(c.count(0, 0, 105, 105, [](uint32_t px) { return redCover(px) > 0; }),
                      c.count(0, 0, 60, 60, [](uint32_t px) { return redCover(px) > 0; }))
                << what << ": ink beyond the rectangle";
        }
    }
}

TEST(VectorStrokes, LongLinesAreDrawnWhole) {
    // Half a million pixels of line in one piece, and a picture wider than the
    // outline renderer's coordinates, where the scanline stroker draws (its
    // cells are bounded, so only the start of that line is certain).
    for (int32_t width : {500000, 600000}) {
        TestDrawing d;
        d.d.backgroundMode = 1;
        d.d.backgroundColor = kWhite;
        const PenDesc p = pen(kRed, 2);
        const LineObject l = line(pt(0, 0), pt(100, 0), vkAddPen(&d.d, &p));
        ASSERT_EQ(vkAddLine(&d.d, &l), VK_OK);
        Canvas c(width, 3);
        ASSERT_TRUE(c.ok());
        ASSERT_EQ(c.render(d.get()), VK_OK);
        EXPECT_EQ(c.at(10, 1), kRed) << width;
        if (width == 500000) {
            for (int32_t x : {width / 2, width - 10}) EXPECT_EQ(c.at(x, 1), kRed) << x;
        }
    }
}

}  // namespace
