// Rendering into a real raster-kernel bitmap, checked by probing pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "bench/drawing_gen.h"
#include "dgnfilter/vectorkernel.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fixture_set.h"
#include "tests/support/module_loader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_drawings.h"
#include "toolkit/vector/vector_toolkit.h"

using namespace vt;

namespace {

// A drawing with the words the filter sets: background painted white.
struct Picture : TestDrawing {
    Picture() {
        d.backgroundMode = 1;
        d.backgroundColor = kWhite;
    }
    int32_t addPen(const PenDesc& p) { return vkAddPen(&d, &p); }
    int32_t addBrush(const BrushDesc& b) { return vkAddBrush(&d, &b); }
    void add(const LineObject& l) { ASSERT_EQ(vkAddLine(&d, &l), VK_OK); }
    void add(const PolygonObject& p) { ASSERT_EQ(vkAddPolygon(&d, &p), VK_OK); }
    void add(const EllipseObject& e) { ASSERT_EQ(vkAddEllipse(&d, &e), VK_OK); }
};

// With pens 1 pixel wide the margin is 2 pixels, so extents of 100 x 100
// drawn into 105 x 105 pixels come out at scale 1: drawing x maps to column
// x + 2 and drawing y to row 102 - y from the top.
constexpr int32_t kSide = 105;

bool reddish(uint32_t c) {
    const int r = c & 0xFF, g = (c >> 8) & 0xFF;
    return r - g > 60;
}

bool dark(uint32_t c) { return (c & 0xC0C0C0) == 0; }

TEST(VectorRender, TopOfTheDrawingIsTopOfThePicture) {
    Picture p;
    const int32_t red = p.addPen(pen(kRed)), blue = p.addPen(pen(kBlue));
    p.add(line(pt(0, 100), pt(100, 100), red));
    p.add(line(pt(0, 0), pt(100, 0), blue));
    Canvas c(kSide, kSide);
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.render(p.get()), VK_OK);
    EXPECT_EQ(c.at(52, 2), kRed);      // kernel row height - 3
    EXPECT_TRUE(reddish(c.at(2, 2)));  // the round end covers most of the end pixel
    EXPECT_EQ(c.at(100, 102), kBlue);
    for (auto probe : {std::pair{52, 52}, {52, 0}, {0, 0}, {104, 104}, {52, 104}})
        EXPECT_EQ(c.at(probe.first, probe.second), kWhite) << probe.first << "," << probe.second;
    EXPECT_EQ(c.count(0, 0, kSide, 10, reddish), c.count(0, 0, kSide, kSide, reddish));
}

// The transform that hosts are given is the render's own: it puts the ends
// of the lines above on the pixels that the render inks, and leaves room for
// the widest pen.
TEST(VectorRender, PictureTransformIsTheRendersOwn) {
    Picture p;
    const int32_t red = p.addPen(pen(kRed));
    VkPictureTransform t;
    ASSERT_EQ(vkGetPictureTransform(p.get(), kSide, kSide, &t), VK_OK);
    EXPECT_EQ(t.valid, 0);  // no extents yet
    p.add(line(pt(0, 100), pt(100, 0), red));
    ASSERT_EQ(vkGetPictureTransform(p.get(), kSide, kSide, &t), VK_OK);
    EXPECT_EQ(t.valid, 1);
    EXPECT_EQ(t.scale, 1.0);
    EXPECT_EQ(t.deviceX + (0 - t.drawX) * t.scale, 2.0);
    EXPECT_EQ(t.deviceY - (100 - t.drawY) * t.scale, 2.0);
    EXPECT_EQ(t.deviceX + (100 - t.drawX) * t.scale, 102.0);
    EXPECT_EQ(t.deviceY - (0 - t.drawY) * t.scale, 102.0);

    // A pen 10 pixels wide: a margin of 6 pixels, 92 for the 100 units.
    p.add(line(pt(0, 0), pt(1, 1), p.addPen(pen(kBlue, 10))));
    ASSERT_EQ(vkGetPictureTransform(p.get(), kSide, kSide, &t), VK_OK);
    EXPECT_DOUBLE_EQ(t.scale, 0.92);
    EXPECT_DOUBLE_EQ(t.deviceX + (0 - t.drawX) * t.scale, 6.0);
    Canvas c(kSide, kSide);
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.render(p.get()), VK_OK);
    EXPECT_TRUE(reddish(c.at(52, 52)));

    EXPECT_EQ(vkGetPictureTransform(p.get(), 0, kSide, &t), VK_ERROR_BAD_PARAMETER);
    EXPECT_EQ(vkGetPictureTransform(p.get(), kSide, kSide, nullptr), VK_ERROR_BAD_PARAMETER);
    EXPECT_EQ(vkGetPictureTransform(nullptr, kSide, kSide, &t), VK_ERROR_BAD_PARAMETER);
}

// A render tells its calling thread the transform it drew with, once, and
// the drawing record's origin with it: the transform of vkGetPictureTransform
// in the target's pixels, the rectangle moved by the offset.
TEST(VectorRender, TheRenderTellsItsTransformOnce) {
    VkRenderTransform r;
    vkTakeRenderTransform(&r);  // what earlier tests of this thread drew
    EXPECT_EQ(vkTakeRenderTransform(&r), 0);

    Picture p;
    Canvas c(kSide + 20, kSide + 10);
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.render(p.get()), VK_OK);  // no extents: placed, nothing mapped
    ASSERT_EQ(vkTakeRenderTransform(&r), 1);
    EXPECT_EQ(r.picture.valid, 0);
    EXPECT_EQ(r.originSet, 0);

    p.add(line(pt(0, 100), pt(100, 0), p.addPen(pen(kRed))));
    p.get()->originSet = 1;
    p.get()->originX = 1500000000.25;
    p.get()->originY = -2.5;
    ASSERT_EQ(c.render(p.get(), KRect{0, 0, kSide, kSide}, KPoint{20, 10}), VK_OK);
    ASSERT_EQ(vkTakeRenderTransform(&r), 1);
    VkPictureTransform t;
    ASSERT_EQ(vkGetPictureTransform(p.get(), kSide, kSide, &t), VK_OK);
    EXPECT_EQ(r.picture.valid, 1);
    EXPECT_EQ(r.picture.scale, t.scale);
    EXPECT_EQ(r.picture.drawX, t.drawX);
    EXPECT_EQ(r.picture.drawY, t.drawY);
    EXPECT_EQ(r.picture.deviceX, t.deviceX + 20);
    EXPECT_EQ(r.picture.deviceY, t.deviceY + 10);
    EXPECT_EQ(r.originSet, 1);
    EXPECT_EQ(r.originX, 1500000000.25);
    EXPECT_EQ(r.originY, -2.5);
    EXPECT_EQ(r.targetWidth, kSide + 20);
    EXPECT_EQ(r.targetHeight, kSide + 10);
    EXPECT_EQ(vkTakeRenderTransform(&r), 0);  // told once

    // A render that fails, or has no place on its target, tells nothing.
    ASSERT_EQ(c.render(p.get(), KRect{0, 0, kSide, kSide}, KPoint{500, 0}), VK_OK);
    EXPECT_EQ(vkTakeRenderTransform(&r), 0);
    EXPECT_EQ(vkRender(nullptr, nullptr), VK_ERROR_BAD_PARAMETER);
    EXPECT_EQ(vkTakeRenderTransform(&r), 0);
    EXPECT_EQ(vkTakeRenderTransform(nullptr), 0);
}

TEST(VectorRender, BackgroundFillsOnlyTheDestinationRectangle) {
    struct Case {
        int32_t mode;
        KRect rect;
        KPoint offset;
        uint32_t inside;  // at (40, 40), between the drawing's lines
    };
    const Case cases[] = {
        {1, {10, 10, 60, 60}, {5, 5}, kWhite},
        {0, {10, 10, 60, 60}, {5, 5}, kBlack},
        {1, {-50, -50, 60, 60}, {0, 0}, kWhite},  // partly off the bitmap
    };
    for (const Case& k : cases) {
        Picture p;
        p.d.backgroundMode = k.mode;
        const int32_t red = p.addPen(pen(kRed));
        p.add(line(pt(0, 100), pt(100, 100), red));
        p.add(line(pt(0, 0), pt(100, 0), red));
        Canvas c(kSide, kSide, kBlack);
        ASSERT_EQ(c.render(p.get(), k.rect, k.offset), VK_OK);
        EXPECT_EQ(c.at(40, 40), k.inside) << k.mode;
        EXPECT_EQ(c.at(80, 80), kBlack) << "outside the rectangle, mode " << k.mode;
        EXPECT_GT(c.countAll(reddish), 0);
        const int32_t right = k.rect.right + k.offset.x, bottom = k.rect.bottom + k.offset.y;
        EXPECT_EQ(c.count(right, 0, kSide, kSide, reddish), 0) << "ink beyond the rectangle";
        EXPECT_EQ(c.count(0, bottom, kSide, kSide, reddish), 0) << "ink beyond the rectangle";
    }
}

// A target that shows a part of the picture (a viewer's zoomed view: the
// destination rectangle larger than the bitmap and moved off its corner)
// gets the pixels of the whole picture there, wherever the part lies: the
// picture is drawn in bands of rows counted from its own top, not from the
// target's, so strokes are cut at the same rows. The objects lie inside
// every part tried (dots at the corners, outside them, fix the extents), as
// objects that cross the target's edge are cut there.
TEST(VectorRender, APartOfThePictureIsThePictureCut) {
    Picture p;
    const int32_t black = p.addPen(pen(kBlack)), red = p.addPen(pen(kRed, 3)),
                  dashed = p.addPen(pen(kBlue, 1, PEN_STYLE_DASH)), fill = p.addBrush(brush(kRed));
    p.add(line(pt(-300, -300), pt(-300, -300), black));
    p.add(line(pt(300, 300), pt(300, 300), black));
    for (int i = 0; i < 6; ++i) {
        const float r = 20.0f + 9.0f * static_cast<float>(i);
        p.add(
            arc(pt(-40, 10 * static_cast<float>(i) - 30), r, r * 0.7f, 10 * i, 200 + 20 * i, red));
        p.add(ellipse(pt(50, -20), 60 - 8 * static_cast<float>(i), 45, dashed, -1));
    }
    p.add(ellipse(pt(20, 60), 25, 15, black, fill));
    constexpr int32_t kWhole = 601;  // 4.7 bands of rows
    Canvas whole(kWhole, kWhole);
    ASSERT_EQ(whole.render(p.get()), VK_OK);
    struct Part {
        int32_t left, top, width, height;  // of the target, in the whole picture's pixels
    };
    for (const Part& part : {Part{170, 171, 260, 259}, Part{180, 190, 250, 230},
                             Part{185, 215, 240, 170}, Part{150, 200, 300, 200}}) {
        Canvas c(part.width, part.height);
        const KRect rect{-part.left, -part.top, kWhole - part.left, kWhole - part.top};
        ASSERT_EQ(c.render(p.get(), rect), VK_OK);
        int differ = 0;
        for (int32_t y = 0; y < part.height; ++y)
            for (int32_t x = 0; x < part.width; ++x)
                differ += c.at(x, y) != whole.at(part.left + x, part.top + y);
        EXPECT_EQ(differ, 0) << "the part at " << part.left << ", " << part.top;
        EXPECT_GT(c.countAll(reddish), 0);
    }
}

TEST(VectorRender, PolygonsAndEllipsesAreFilledWithTheirBrush) {
    struct Case {
        const char* what;
        bool ellipse;
        int32_t brushStyle;  // -1: no brush
        uint32_t centre;
    };
    const Case cases[] = {
        {"solid polygon", false, BRUSH_STYLE_SOLID, kGreen},
        {"hollow polygon", false, BRUSH_STYLE_HOLLOW, kWhite},
        {"polygon without brush", false, -1, kWhite},
        {"solid ellipse", true, BRUSH_STYLE_SOLID, kGreen},
        {"hollow ellipse", true, BRUSH_STYLE_HOLLOW, kWhite},
    };
    for (const Case& k : cases) {
        Picture p;
        const int32_t black = p.addPen(pen(kBlack));
        const int32_t b = k.brushStyle < 0 ? -1 : p.addBrush(brush(kGreen, k.brushStyle));
        if (k.ellipse)
            p.add(ellipse(pt(50, 50), -50, 50, black, b));  // radii taken as sizes
        else
            p.add(polygon(pt(0, 0), pt(100, 0), pt(100, 100), pt(0, 100), black, b));
        Canvas c(kSide, kSide);
        ASSERT_EQ(c.render(p.get()), VK_OK);
        EXPECT_EQ(c.at(52, 52), k.centre) << k.what;
        EXPECT_TRUE(dark(c.at(52, 2))) << k.what << ": outline";
        EXPECT_TRUE(dark(c.at(52, 102))) << k.what << ": outline";
    }
}

TEST(VectorRender, ArcsRunCounterClockwiseFromStartToEnd) {
    // Quadrants of the picture: 0 top right, 1 top left, 2 bottom left,
    // 3 bottom right; the circle's centre is pixel (102, 102).
    struct Case {
        int32_t from, to;
        bool inked[4];
    };
    const Case cases[] = {
        {0, 90, {true, false, false, false}},    {90, 180, {false, true, false, false}},
        {180, 270, {false, false, true, false}}, {270, 360, {false, false, false, true}},
        {90, 0, {false, true, true, true}},      {-45, 45, {true, false, false, true}},
        {30, 30, {true, true, true, true}},  // coincident ends: the whole ellipse
    };
    for (const Case& k : cases) {
        Picture p;
        const int32_t black = p.addPen(pen(kBlack)), red = p.addPen(pen(kRed));
        // Two dots fix the extents to the whole circle.
        p.add(line(pt(-100, -100), pt(-100, -100), black));
        p.add(line(pt(100, 100), pt(100, 100), black));
        p.add(arc(pt(0, 0), 100, 100, k.from, k.to, red));
        Canvas c(205, 205);
        ASSERT_EQ(c.render(p.get()), VK_OK);
        // Away from the axes, where the round ends of the arc may spill over.
        const int inked[4] = {c.count(105, 0, 205, 100, reddish), c.count(0, 0, 100, 100, reddish),
                              c.count(0, 105, 100, 205, reddish),
                              c.count(105, 105, 205, 205, reddish)};
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(inked[q] > 0, k.inked[q])
                << "arc " << k.from << ".." << k.to << ", quadrant " << q << ": " << inked[q];
    }
}

// Inked pixels of a diagonal line with the given pen.
int inkOfDiagonal(const PenDesc& pd) {
    Picture p;
    const int32_t id = p.addPen(pd);
    p.add(line(pt(0, 0), pt(100, 100), id));
    Canvas c(kSide, kSide);
    EXPECT_EQ(c.render(p.get()), VK_OK);
    return c.countAll(notWhite);
}

TEST(VectorRender, WiderPensInkMoreAndDashesInkLess) {
    int previous = 0;
    for (int32_t width : {1, 2, 4, 8, 32}) {
        const int ink = inkOfDiagonal(pen(kBlack, width));
        EXPECT_GT(ink, previous) << "width " << width;
        previous = ink;
    }
    for (int32_t width : {1, 3}) {
        const int solid = inkOfDiagonal(pen(kBlack, width, PEN_STYLE_SOLID));
        for (int32_t style :
             {PEN_STYLE_DASH, PEN_STYLE_DOT, PEN_STYLE_DASH_DOT, PEN_STYLE_DASH_DOT_DOT}) {
            const int ink = inkOfDiagonal(pen(kBlack, width, style));
            EXPECT_LT(ink, solid * 9 / 10) << "style " << style << " width " << width;
            EXPECT_GT(ink, solid / 4) << "style " << style << " width " << width;
        }
    }
}

TEST(VectorRender, ManyTinySegmentsDrawLikeOneLine) {
    int ink[2];
    for (int chained = 0; chained < 2; ++chained) {
        Picture p;
        const int32_t red = p.addPen(pen(kRed, 2));
        if (chained) {
            for (int i = 0; i < 1000; ++i)
                p.add(line(pt(i * 0.1f, i * 0.05f), pt((i + 1) * 0.1f, (i + 1) * 0.05f), red));
        } else {
            p.add(line(pt(0, 0), pt(100, 50), red));
        }
        Canvas c(kSide, kSide);
        ASSERT_EQ(c.render(p.get()), VK_OK);
        ink[chained] = c.countAll(reddish);
        EXPECT_TRUE(reddish(c.at(kSide - 4, 28))) << "far end, chained " << chained;
    }
    EXPECT_NEAR(ink[1], ink[0], ink[0] / 50);
}

// A picture taller than a band of 128 rows is drawn band by band, each band
// given the items near it: a line just below the first band's last row inks
// that band's rows as a line 100 rows higher, wholly inside the band, inks
// its own, and one just above the second band's first row as one 100 rows
// lower; whatever the pen's route (the distance stroker, the scanline
// stroker, the outline renderer of dashes).
TEST(VectorRender, ItemsInkTheBandsTheirPenReaches) {
#if defined(_WIN32)
    GTEST_SKIP() << "GDI draws the picture whole, not in bands, and its pens in whole pixels";
#endif
    for (const PenDesc& wide :
         {pen(kRed, 5), pen(kRed, 9), pen(kRed, 14), pen(kRed, 4, PEN_STYLE_DASH)}) {
        // edge: the row of the line near the border, and how far the other is.
        for (const std::pair<float, int32_t>& edge : {std::pair{129.75f, -100}, {126.25f, 100}}) {
            Picture p;
            const int32_t thin = p.addPen(pen(kBlack)), id = p.addPen(wide);
            // Extents of 16 x span units at scale 1 in 40 x 300 pixels:
            // drawing y lands on row 149.5 + span / 2 - y, x on column x + 11.5.
            const int32_t margin = (wide.width + 1) / 2 + 1;
            const float span = float(299 - 2 * margin);
            p.add(line(pt(0, 0), pt(0, span), thin));
            const float y = 149.5f + span / 2 - edge.first;
            p.add(line(pt(4, y), pt(16, y), id));
            p.add(line(pt(4, y - float(edge.second)), pt(16, y - float(edge.second)), id));
            Canvas c(40, 300);
            ASSERT_TRUE(c.ok());
            ASSERT_EQ(c.render(p.get()), VK_OK);
            const std::string what = "width " + std::to_string(wide.width) + " style " +
                                     std::to_string(wide.style) + " near row " +
                                     std::to_string(edge.first);
            // Ink across the border, in the band the line's box is not in
            // (but for the thinnest pen, whose ink stops short of row 127).
            const int32_t across = edge.second < 0 ? 127 : 128;
            if (wide.width >= 5 || across == 128) {
                EXPECT_TRUE(notWhite(c.at(22, across))) << what;
            }
            for (int32_t row = 119; row <= 137; ++row)
                for (int32_t column : {17, 22, 26})
                    EXPECT_EQ(c.at(column, row), c.at(column, row + edge.second))
                        << what << ", column " << column << ", row " << row;
        }
    }
}

TEST(VectorRender, SinglePointIsDrawnCentred) {
    Picture p;
    const int32_t red = p.addPen(pen(kRed, 3));
    p.add(line(pt(5, 5, 9), pt(5, 5, 9), red));
    Canvas c(101, 101);
    ASSERT_EQ(c.render(p.get()), VK_OK);
    EXPECT_EQ(c.at(50, 50), kRed);
    EXPECT_EQ(c.count(0, 0, 101, 101, reddish), c.count(47, 47, 54, 54, reddish));
}

// The pixels of a render into a bitmap of `side` x `side`.
std::vector<uint8_t> pixelsOf(Drawing* d, KRect rect, KPoint offset = {0, 0}, int32_t side = 64) {
    Canvas c(side, side);
    EXPECT_EQ(c.render(d, rect, offset), VK_OK);
    return c.rows();
}

TEST(VectorRender, DegenerateDrawingsRenderWithoutHarm) {
    constexpr float kBig = 1.7e38f;
    constexpr float k2p31 = 2147483648.0f;
    struct Case {
        const char* what;
        void (*build)(Picture&);
        KRect rect;
        KPoint offset = {0, 0};
        bool untouched = false;  // the rectangle misses the bitmap
    };
    const KRect whole{0, 0, 64, 64};
    const KRect huge{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647};
    const Case cases[] = {
        {"empty drawing", [](Picture&) {}, whole},
        {"zero radii",
         [](Picture& p) {
             const int32_t id = p.addPen(pen(kRed, 4));
             p.add(ellipse(pt(1, 1), 0, 0, id, p.addBrush(brush(kGreen))));
             p.add(arc(pt(1, 1), 0, 0, 0, 90, id));
             p.add(ellipse(pt(1, 1), 0, 7, id, -1));
         },
         whole},
        {"coordinates near 2^31",
         [](Picture& p) {
             const int32_t id = p.addPen(pen(kRed, 1, PEN_STYLE_DOT));
             p.add(line(pt(-k2p31, -k2p31), pt(k2p31, k2p31), id));
             p.add(line(pt(k2p31, -k2p31), pt(k2p31 - 128, -k2p31), id));
             p.add(arc(pt(0, 0), k2p31, k2p31, 10, 200, id));
         },
         whole},
        {"coordinates near the float limit",
         [](Picture& p) {
             const int32_t id = p.addPen(pen(kRed, 32, PEN_STYLE_DASH_DOT));
             const int32_t b = p.addBrush(brush(kGreen));
             p.add(line(pt(-kBig, -kBig), pt(kBig, kBig), id));
             p.add(polygon(pt(-kBig, -kBig), pt(kBig, -kBig), pt(kBig, kBig), pt(-kBig, kBig), id,
                           b));
             p.add(ellipse(pt(0, 0), kBig, kBig, id, b));
             p.add(ellipse(pt(kBig, 0), 1, 1, id, b));
         },
         whole},
        {"tiny extents",
         [](Picture& p) {
             const int32_t id = p.addPen(pen(kRed));
             p.add(line(pt(0, 0), pt(1e-30f, 1e-30f), id));
             p.add(arc(pt(0, 0), 1e-38f, 1e-38f, 0, 90, id));
         },
         whole},
        {"dotted line over a huge rectangle",
         [](Picture& p) {
             const int32_t id = p.addPen(pen(kRed, 1, PEN_STYLE_DOT));
             p.add(line(pt(0, 0), pt(1, 1), id));
             p.add(line(pt(0, 1), pt(1, 0), id));
             p.add(ellipse(pt(0.5f, 0.5f), 0.5f, 0.5f, id, -1));
         },
         huge},
        {"inverted rectangle",
         [](Picture& p) { p.add(line(pt(0, 0), pt(1, 1), p.addPen(pen(kRed)))); },
         KRect{64, 64, 0, 0},
         {0, 0},
         true},
        {"offset beyond the 32-bit range",
         [](Picture& p) { p.add(line(pt(0, 0), pt(1, 1), p.addPen(pen(kRed)))); },
         KRect{2147483000, -2147483647 - 1, 2147483647, 2147483647},
         KPoint{2147483647, -2147483647 - 1}, true},
        {"rectangle off the bitmap",
         [](Picture& p) { p.add(line(pt(0, 0), pt(1, 1), p.addPen(pen(kRed)))); },
         KRect{-100, -100, -10, -10},
         {0, 0},
         true},
        {"one-pixel rectangle",
         [](Picture& p) { p.add(line(pt(0, 0), pt(1, 1), p.addPen(pen(kRed, 32)))); },
         KRect{3, 3, 4, 4}},
        {"pen widths out of range",
         [](Picture& p) {
             p.add(line(pt(0, 0), pt(1, 1), p.addPen(pen(kRed, 0))));
             p.add(line(pt(0, 1), pt(1, 0), p.addPen(pen(kRed, -5, 77))));
             p.add(line(pt(0, 1), pt(1, 0), p.addPen(pen(kRed, 2147483647))));
         },
         whole},
    };
    for (const Case& k : cases) {
        Picture p;
        k.build(p);
        {
            Canvas c(64, 64);
            EXPECT_EQ(c.render(p.get(), k.rect, k.offset), VK_OK) << k.what;
            if (k.untouched) {
                EXPECT_EQ(c.countAll([](uint32_t px) { return px != kBlack; }), 0) << k.what;
            }
        }
        // Prepared for views in parts, it draws the same, zoomed in too.
        TestDrawing unprepared;
        ASSERT_EQ(vkDrawingCopy(unprepared.get(), p.get()), VK_OK);
        ASSERT_EQ(vkPrepareRender(p.get(), VK_PREPARE_VIEWS), VK_OK);
        for (const KRect rect : {k.rect, KRect{-224, -224, 288, 288}})
            EXPECT_TRUE(pixelsOf(unprepared.get(), rect, k.offset) ==
                        pixelsOf(p.get(), rect, k.offset))
                << k.what;
    }
}

// ---- Drawings prepared for many views ------------------------------------
//
// A drawing prepared for views in parts (VK_PREPARE_VIEWS) draws every view
// as it does unprepared, byte for byte: the index only spares the render the
// items that cannot reach the view.

// A view: the canvas of width x height shows the picture of viewWidth x
// viewHeight with its top-left corner at (left, top), as a viewer draws it.
struct View {
    int32_t width, height;
    double left, top, viewWidth, viewHeight;  // in canvas sizes
};

// Fitted, zoomed 2x, 8x and 64x at the centre, the corners and the edges,
// partly and wholly off the picture, zoomed out, and pictures of so few rows
// that they are drawn whole, not in bands.
const View kViews[] = {
    {240, 180, 0, 0, 1, 1},           {240, 180, -0.5, -0.5, 2, 2},
    {240, 180, -3.5, -3.5, 8, 8},     {240, 180, 0, 0, 8, 8},
    {240, 180, -7, -7, 8, 8},         {240, 180, -1.2, -6.3, 8, 8},
    {240, 180, -31.5, -31.5, 64, 64}, {240, 180, -3, -60, 64, 64},
    {240, 180, -63, -20, 64, 64},     {240, 180, 0.5, 0.4, 8, 8},
    {240, 180, -7.6, -0.2, 8, 8},     {240, 180, 0.25, 0.25, 0.5, 0.5},
    {240, 180, 1.1, 0, 1, 1},         {240, 180, -4, -4, 3, 3},
    {40, 30, -2, -1.5, 5, 4},         {40, 30, 0, 0, 5, 4},
    {40, 30, -4, -2.5, 5, 4},
};

// The view's pixels, as the kernel keeps them.
std::vector<uint8_t> drawView(Drawing* d, const View& v) {
    Canvas c(v.width, v.height, 0x00808080);
    const auto at = [](double n, int32_t size) {
        return static_cast<int32_t>(std::lround(n * size));
    };
    const KRect rect{at(v.left, v.width), at(v.top, v.height),
                     at(v.left, v.width) + at(v.viewWidth, v.width),
                     at(v.top, v.height) + at(v.viewHeight, v.height)};
    EXPECT_EQ(c.render(d, rect), VK_OK);
    return c.rows();
}

// The views above, and small views zoomed 16x and 64x over the whole
// picture, each a little apart from the last, so that some edge of one of
// them meets each object's edge closely.
std::vector<View> views() {
    std::vector<View> all(std::begin(kViews), std::end(kViews));
    for (double zoom : {16.0, 64.0})
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 7; ++j)
                all.push_back(View{48, 36, -(zoom - 1) * (i + 0.37 * j) / 8.0,
                                   -(zoom - 1) * (j + 0.23 * i) / 6.0, zoom, zoom});
    return all;
}

std::vector<std::vector<uint8_t>> drawViews(Drawing* d) {
    std::vector<std::vector<uint8_t>> pictures;
    for (const View& v : views()) pictures.push_back(drawView(d, v));
    return pictures;
}

// Draws the views of `d` unprepared, prepared, and of a copy of the prepared
// drawing (a copy goes without the index); all must be the same.
void expectViewsAsUnprepared(Drawing* d, const std::string& what) {
    SCOPED_TRACE(what);
    const auto unprepared = drawViews(d);
    ASSERT_EQ(vkPrepareRender(d, VK_PREPARE_VIEWS), VK_OK);
    const auto prepared = drawViews(d);
    TestDrawing copy;
    ASSERT_EQ(vkDrawingCopy(copy.get(), d), VK_OK);
    const auto copied = drawViews(copy.get());
    for (size_t k = 0; k < unprepared.size(); ++k) {
        EXPECT_TRUE(prepared[k] == unprepared[k]) << "view " << k;
        EXPECT_TRUE(copied[k] == unprepared[k]) << "view " << k << " of the copy";
    }
}

// A crowd of small objects of every kind and pen (wide ones, dashed ones)
// over an area of 1000 x 700 units at (x, y), with z when `z` is set, and a
// few long lines and large arcs across it: objects straddle the edges of
// every view.
void addCrowd(Picture& p, float x, float y, bool z) {
    const int32_t pens[] = {p.addPen(pen(kRed)), p.addPen(pen(kBlue, 9)),
                            p.addPen(pen(kGreen, 3, PEN_STYLE_DASH)),
                            p.addPen(pen(kBlack, 1, PEN_STYLE_DOT)), p.addPen(pen(kRed, 24))};
    const int32_t brushes[] = {-1, p.addBrush(brush(kGreen)), p.addBrush(brush(kBlue))};
    uint32_t state = 12345;
    const auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    const auto at = [&](float dx, float dy) {
        return pt(x + dx, y + dy, z ? static_cast<float>(next(2000)) - 1000 : 0);
    };
    for (int i = 0; i < 1500; ++i) {
        const float cx = static_cast<float>(next(1000)), cy = static_cast<float>(next(700));
        const float size = 1 + static_cast<float>(next(i % 10 == 0 ? 200 : 20));
        const int32_t ink = pens[next(5)], fill = brushes[next(3)];
        switch (next(4)) {
            case 0: {
                DrawPoint a = at(cx, cy);
                for (uint32_t k = 0, n = 1 + next(5); k < n; ++k) {
                    const DrawPoint b = at(cx + static_cast<float>(next(40)) - 20,
                                           cy + static_cast<float>(next(40)) - 20);
                    p.add(line(a, b, ink));
                    a = b;
                }
                break;
            }
            case 1:
                p.add(polygon(at(cx, cy), at(cx + size, cy), at(cx + size, cy + size / 2),
                              at(cx, cy + size), ink, fill));
                break;
            case 2:  // radii of either sign
                p.add(ellipse(at(cx, cy), i % 3 ? size : -size, size / 3, ink, fill));
                break;
            default:
                p.add(arc(at(cx, cy), size, size * 0.6f, static_cast<int32_t>(next(360)),
                          static_cast<int32_t>(next(720)) - 360, ink));
                break;
        }
    }
    p.add(line(at(-50, -30), at(1050, 730), pens[2]));
    p.add(line(at(-50, 730), at(1050, -30), pens[4]));
    p.add(line(at(500, -30), at(500, 730), pens[0]));
    p.add(arc(at(500, 350), 480, 330, 30, 300, pens[1]));
    p.add(ellipse(at(200, 500), 150, 140, pens[3], brushes[1]));
}

TEST(VectorRender, APreparedDrawingDrawsEveryViewAsUnprepared) {
    // The fixture set, through the module, in 2D and 3D.
    ASSERT_TRUE(testsupport::builtModule().ok()) << DGN_MODULE_PATH;
    testsupport::TempDir dir;
    std::vector<fixtureset::NamedFile> files = fixtureset::files();
    // A drawing of the benchmarks' generator (a quarter of it 3D).
    bench::DrawingOptions options;
    options.elements = 6000;
    files.push_back({"generated", bench::generateDrawingBytes(options)});
    int loaded = 0;
    for (const fixtureset::NamedFile& f : files) {
        const std::string path = dir / (f.name + ".dgn");
        ASSERT_TRUE(testsupport::writeFile(path, f.bytes));
        TestDrawing d;
        LoadRequest request{};
        request.fileName = path.c_str();
        request.drawing = d.get();
        if (testsupport::builtModule().load(&request) != FLT_OK) continue;  // not a design
        ++loaded;
        expectViewsAsUnprepared(d.get(), f.name);
    }
    EXPECT_GE(loaded, static_cast<int>(files.size()) - 1);

    // Far from the origin, where single-precision coordinates are a few
    // units apart; in 3D; and painting no background.
    struct Crowd {
        const char* what;
        float x, y;
        bool z;
        int32_t backgroundMode;
    };
    for (const Crowd& c :
         {Crowd{"far from the origin", 3.1e7f, -2.2e7f, false, 1}, Crowd{"3D", -400, 250, true, 1},
          Crowd{"no background", 0, 0, false, 0}}) {
        Picture p;
        p.d.backgroundMode = c.backgroundMode;
        addCrowd(p, c.x, c.y, c.z);
        expectViewsAsUnprepared(p.get(), c.what);
    }
}

// Views zoomed so far that each shows a few units of the drawing, each
// centred on the leftmost, rightmost, lowest or highest point of one object
// (of an ellipse's or an arc's whole ellipse): each shows its object's edge,
// or nothing of it, as the unprepared drawing does.
TEST(VectorRender, APreparedDrawingDrawsTheEdgeOfEveryObject) {
    Picture p;
    const int32_t thin = p.addPen(pen(kRed)), dashed = p.addPen(pen(kBlue, 1, PEN_STYLE_DASH));
    uint32_t state = 777;
    const auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return static_cast<float>((state >> 8) % n);
    };
    std::vector<DrawPoint> edges;
    for (int i = 0; i < 320; ++i) {
        const float cx = next(2000), cy = next(1500), rx = 20 + next(100), ry = 20 + next(100);
        const float z = i % 2 ? next(100) : 0;
        const int32_t ink = i % 3 ? thin : dashed;
        const DrawPoint c = pt(cx, cy, z);
        switch (i % 4) {
            case 0:
                p.add(ellipse(c, i % 8 ? rx : -rx, i % 5 ? ry : -ry, ink, -1));
                break;
            case 1:
                p.add(arc(c, rx, ry, static_cast<int32_t>(next(360)),
                          static_cast<int32_t>(next(360)), ink));
                break;
            case 2:
                p.add(polygon(pt(cx - rx, cy, z), pt(cx, cy - ry, z), pt(cx + rx, cy, z),
                              pt(cx, cy + ry, z), ink, -1));
                break;
            default:
                p.add(line(pt(cx - rx, cy + ry / 2, z), pt(cx, cy - ry, z), ink));
                p.add(line(pt(cx, cy - ry, z), pt(cx + rx, cy, z), ink));
                p.add(line(pt(cx + rx, cy, z), pt(cx + rx / 3, cy + ry, z), ink));
                break;
        }
        for (const DrawPoint e :
             {pt(cx - rx, cy), pt(cx + rx, cy), pt(cx, cy - ry), pt(cx, cy + ry)})
            edges.push_back(e);
    }
    TestDrawing unprepared;
    ASSERT_EQ(vkDrawingCopy(unprepared.get(), p.get()), VK_OK);
    ASSERT_EQ(vkPrepareRender(p.get(), VK_PREPARE_VIEWS), VK_OK);
    constexpr int32_t kSide = 32, kZoomed = kSide * 512;
    VkPictureTransform t;
    ASSERT_EQ(vkGetPictureTransform(p.get(), kZoomed, kZoomed, &t), VK_OK);
    int differ = 0, inked = 0;
    for (const DrawPoint& e : edges) {
        const double x = t.deviceX + (e.x - t.drawX) * t.scale;
        const double y = t.deviceY - (e.y - t.drawY) * t.scale;
        const int32_t left = static_cast<int32_t>(std::lround(kSide / 2 - x));
        const int32_t top = static_cast<int32_t>(std::lround(kSide / 2 - y));
        const KRect rect{left, top, left + kZoomed, top + kZoomed};
        const std::vector<uint8_t> expected = pixelsOf(unprepared.get(), rect, {0, 0}, kSide);
        differ += pixelsOf(p.get(), rect, {0, 0}, kSide) != expected;
        inked += std::any_of(expected.begin(), expected.end(), [](uint8_t b) { return b != 0; });
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inked, static_cast<int>(edges.size()) / 2);  // most show their object's edge
}

// Objects added after the drawing was prepared are drawn too: the index no
// longer describes it, and the render walks every item again until the
// drawing is prepared anew.
TEST(VectorRender, ObjectsAddedAfterThePreparationAreDrawn) {
    Picture p, q;
    addCrowd(p, 0, 0, false);
    addCrowd(q, 0, 0, false);
    ASSERT_EQ(vkPrepareRender(p.get(), VK_PREPARE_VIEWS), VK_OK);
    const View zoomed{240, 180, -3.5, -3.5, 8, 8};
    ASSERT_TRUE(drawView(p.get(), zoomed) == drawView(q.get(), zoomed));
    // New objects in the middle, then one more segment of the last item's
    // chain (the items are as many as before).
    for (Picture* d : {&p, &q}) {
        d->add(ellipse(pt(505, 345), 12, 8, 1, 1));
        d->add(line(pt(500, 350), pt(520, 340), 0));
    }
    EXPECT_TRUE(drawView(p.get(), zoomed) == drawView(q.get(), zoomed));
    ASSERT_EQ(vkPrepareRender(p.get(), VK_PREPARE_VIEWS), VK_OK);
    EXPECT_TRUE(drawView(p.get(), zoomed) == drawView(q.get(), zoomed));
    // Far from where the chain lay when the drawing was prepared.
    for (Picture* d : {&p, &q}) d->add(line(pt(520, 340), pt(960, -10), 0));
    for (const View& v : {zoomed, View{240, 180, -7, -7, 8, 8}})
        EXPECT_TRUE(drawView(p.get(), v) == drawView(q.get(), v));
    // The filter's option, and any other, leave the drawing as it is.
    for (int32_t option : {0, 1, -1}) EXPECT_EQ(vkPrepareRender(p.get(), option), VK_OK) << option;
    EXPECT_TRUE(drawView(p.get(), zoomed) == drawView(q.get(), zoomed));
    TestDrawing empty;
    EXPECT_EQ(vkPrepareRender(empty.get(), VK_PREPARE_VIEWS), VK_OK);
    EXPECT_EQ(vkPrepareRender(nullptr, VK_PREPARE_VIEWS), VK_ERROR_BAD_PARAMETER);
}

TEST(VectorRender, WithoutARenderTargetNothingIsDrawn) {
    Picture p;
    p.add(line(pt(0, 0), pt(1, 1), p.addPen(pen(kRed))));
    EXPECT_EQ(vkPrepareRender(p.get(), 0), VK_OK);
    const KPoint origin{0, 0};
    EXPECT_LT(vkRender(p.get(), &origin), 0);
    EXPECT_LT(vkRender(nullptr, &origin), 0);
}

}  // namespace
