// What a whole file becomes through the loaded module and the real kernels:
// every interpreted element type, in 2D and 3D, with and without attribute
// linkages and the complex bit, among elements that are deleted, not drawn or
// of types that are skipped; and colour tables taking effect where they stand.
#include <array>
#include <cstring>
#include <functional>
#include <iterator>

#include "tests/support/info_query.h"
#include "tests/support/module_test.h"

namespace {

using fixture::Element;
using fixture::Point;
using fixture::symbology;

// Built-in colours as pens and brushes carry them (0x00BBGGRR).
constexpr uint32_t kBlue = 0x00FF0000, kRed = 0x000000FF, kYellow = 0x0000FFFF,
                   kMagenta = 0x00FF00FF, kGreen = 0x0000FF00, kGrey = 0x003F3F3F,
                   kCyan = 0x00FFFF00;

// One element of each drawn kind, each passed through `decorate` first, and
// elements that draw nothing.
fixture::Bytes everyType(bool is3D, const std::function<Element(Element)>& decorate) {
    fixture::DgnFile f;
    f.header();
    auto add = [&](Element e) { f.add(decorate(std::move(e))); };
    const Point a{-1000, -500, 10}, b{4000, 2500, -20};
    add((is3D ? fixture::line3D(a, b) : fixture::line2D(a, b)).withSymbology(symbology(1)));
    add(fixture::lineString({{0, 0, 0}, {100, 200, 5}, {300, -50, 7}}, is3D)
            .withSymbology(symbology(1)));
    add(fixture::shape({{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}, {0, 0, 1}}, is3D)
            .withSymbology(symbology(3, 1, 2)));
    add(fixture::shape({{20, 0, 1}, {30, 0, 2}, {30, 10, 3}, {20, 0, 1}}, is3D)
            .withSymbology(symbology(3, 1, 2))
            .withProperties(0x8000));
    add(fixture::shape({{40, 0, 0}, {50, 0, 0}, {40, 0, 0}}, is3D)
            .withSymbology(symbology(4, 2, 3)));
    add(fixture::multiPoint(11, {{0, 0, 0}, {1, 1, 1}, {2, 0, 2}, {3, 1, 3}}, is3D)
            .withSymbology(symbology(5, 0, 4)));
    add(fixture::multiPoint(21, {{0, 0, 0}, {5, 5, 5}, {9, 0, 9}}, is3D)
            .withSymbology(symbology(2, 4, 5)));
    add((is3D ? fixture::ellipse3D(1000.0, 500.0, 250.0, -125.0, 30.0)
              : fixture::ellipse2D(1000.0, 500.0, 250.0, -125.0))
            .withSymbology(symbology(7, 1, 0)));
    add((is3D ? fixture::ellipse3D(50.0, 50.0, -300.0, 300.0, 0.0)
              : fixture::ellipse2D(50.0, 50.0, -300.0, 300.0))
            .withSymbology(symbology(7, 1, 0))
            .withProperties(0x8000));
    add((is3D ? fixture::arc3D(0.0, 90.0, 100.0, 50.0, 0.0, 0.0, 5.0)
              : fixture::arc2D(0.0, 90.0, 100.0, 50.0, 0.0, 0.0))
            .withSymbology(symbology(9, 31, 6)));
    // Nothing of these is drawn.
    add(fixture::line2D({1, 2}, {3, 4}).withProperties(0x8000));
    add(fixture::line2D({5, 6}, {7, 8}).withSymbology(symbology(3)).asDeleted());
    add(fixture::ellipse2D(10.0, 10.0, 0.0, 0.0).asDeleted());
    add(fixture::lineString({{1, 1, 1}}, is3D));
    f.add(fixture::other(17, 40));  // text
    f.add(fixture::other(2, 12));   // cell header
    f.end();
    return f.bytes();
}

class ModuleContents : public moduletest::ModuleTest {
  protected:
    // The drawing result of a load of `bytes`, after a query of the same file
    // has accepted it.
    int32_t load(const fixture::Bytes& bytes, Drawing* drawing) {
        const std::string path = write("contents.dgn", bytes);
        InfoRequest info{};
        FileInfo fileInfo{};
        info.fitMode = 1;
        EXPECT_EQ(testsupport::queryOpenFile(path, info, &fileInfo, module().info), FLT_OK);
        LoadRequest request{};
        request.fileName = path.c_str();
        request.drawing = drawing;
        return module().load(&request);
    }
};

struct Expected {
    uint32_t kind;
    int32_t pen;
    int32_t brush;  // -2: a line, which has none
};

TEST_F(ModuleContents, EveryElementTypeInEveryForm) {
    using Decorate = std::function<Element(Element)>;
    const std::pair<const char*, Decorate> forms[] = {
        {"plain", [](Element e) { return e; }},
        {"with linkages", [](Element e) { return e.withLinkage(16); }},
        {"complex", [](Element e) { return e.asComplex(); }},
    };
    const Expected expected[] = {
        {OBJECT_KIND_LINE, 0, -2},                                  // line
        {OBJECT_KIND_LINE, 0, -2},   {OBJECT_KIND_LINE, 0, -2},     // line string
        {OBJECT_KIND_POLYGON, 1, 0},                                // solid shape
        {OBJECT_KIND_POLYGON, 1, 1},                                // hollow shape
        {OBJECT_KIND_LINE, 2, -2},   {OBJECT_KIND_LINE, 2, -2},     // 3-vertex shape
        {OBJECT_KIND_LINE, 3, -2},   {OBJECT_KIND_LINE, 3, -2},     // curve
        {OBJECT_KIND_LINE, 3, -2},   {OBJECT_KIND_LINE, 4, -2},     // B-spline poles
        {OBJECT_KIND_LINE, 4, -2},   {OBJECT_KIND_ELLIPSE, 5, 2},   // ellipse
        {OBJECT_KIND_ELLIPSE, 5, 3}, {OBJECT_KIND_ELLIPSE, 6, -1},  // hollow ellipse, arc
    };
    const PenDesc pens[] = {{24, 1, 0, 1, 0, kBlue},   {24, 1, 1, 2, 0, kRed},
                            {24, 1, 1, 3, 0, kYellow}, {24, 1, 3, 1, 0, kMagenta},
                            {24, 1, 1, 5, 0, kGreen},  {24, 1, 0, 2, 0, kCyan},
                            {24, 1, 4, 32, 0, kGrey}};
    const BrushDesc brushes[] = {
        {20, 1, 0, kRed, 1}, {20, 1, 1, kRed, 1}, {20, 1, 0, kCyan, 1}, {20, 1, 1, kCyan, 1}};
    for (bool is3D : {false, true}) {
        for (const auto& [name, decorate] : forms) {
            SCOPED_TRACE(std::string(name) + (is3D ? ", 3D" : ", 2D"));
            Drawing drawing;
            ASSERT_EQ(load(everyType(is3D, decorate), &drawing), FLT_OK);
            ASSERT_EQ(vkObjectCount(&drawing), static_cast<int32_t>(std::size(expected)));
            for (int32_t i = 0; i < vkObjectCount(&drawing); ++i) {
                SCOPED_TRACE("object " + std::to_string(i));
                VkObject o;
                ASSERT_EQ(vkGetObject(&drawing, i, &o), VK_OK);
                const Expected& x = expected[i];
                EXPECT_EQ(o.header.kind, x.kind);
                if (x.kind == OBJECT_KIND_LINE) {
                    EXPECT_EQ(o.line.penId, x.pen);
                }
                if (x.kind == OBJECT_KIND_POLYGON) {
                    EXPECT_EQ(o.polygon.penId, x.pen);
                    EXPECT_EQ(o.polygon.brushId, x.brush);
                }
                if (x.kind == OBJECT_KIND_ELLIPSE) {
                    EXPECT_EQ(o.ellipse.penId, x.pen);
                    EXPECT_EQ(o.ellipse.brushId, x.brush);
                }
            }
            // Content of a few objects: the 3D line keeps its z, the arc its
            // end points.
            VkObject o;
            ASSERT_EQ(vkGetObject(&drawing, 0, &o), VK_OK);
            EXPECT_EQ(o.line.start.x, -1000.0f);
            EXPECT_EQ(o.line.end.y, 2500.0f);
            EXPECT_EQ(o.line.start.z, is3D ? 10.0f : 0.0f);
            ASSERT_EQ(vkGetObject(&drawing, 14, &o), VK_OK);
            EXPECT_EQ(o.ellipse.fullEllipse, 0u);
            EXPECT_FLOAT_EQ(o.ellipse.start.x, 100.0f);
            EXPECT_FLOAT_EQ(o.ellipse.end.y, 50.0f);
            EXPECT_EQ(o.ellipse.center.z, is3D ? 5.0f : 0.0f);

            ASSERT_EQ(vkPenCount(&drawing), static_cast<int32_t>(std::size(pens)));
            for (int32_t i = 0; i < vkPenCount(&drawing); ++i) {
                PenDesc p;
                ASSERT_EQ(vkGetPen(&drawing, i, &p), VK_OK);
                EXPECT_EQ(std::memcmp(&p, &pens[i], sizeof p), 0) << "pen " << i;
            }
            ASSERT_EQ(vkBrushCount(&drawing), static_cast<int32_t>(std::size(brushes)));
            for (int32_t i = 0; i < vkBrushCount(&drawing); ++i) {
                BrushDesc br;
                ASSERT_EQ(vkGetBrush(&drawing, i, &br), VK_OK);
                EXPECT_EQ(std::memcmp(&br, &brushes[i], sizeof br), 0) << "brush " << i;
            }
            vkDrawingFree(&drawing);
        }
    }
}

// Each colour table takes effect from where it stands; tables on another level,
// deleted or of the wrong length change nothing; the next load starts from the
// built-in colours again.
TEST_F(ModuleContents, ColourTablesTakeEffectWhereTheyStand) {
    auto table = [](uint8_t red) {
        std::array<fixture::Rgb, 256> colors{};
        for (auto& c : colors) c = fixture::Rgb{red, 20, 30};
        return fixture::colorTable(colors);
    };
    auto line = [] { return fixture::line2D({0, 0}, {10, 10}).withSymbology(symbology(1)); };
    Element shortTable = table(70);
    shortTable.body.resize(shortTable.body.size() - 2);
    fixture::DgnFile f;
    f.header().add(line()).add(table(10)).add(line());
    f.add(table(40).withLevel(2)).add(table(50).asDeleted()).add(shortTable).add(line());
    f.add(table(90)).add(line()).end();

    Drawing drawing;
    ASSERT_EQ(load(f.bytes(), &drawing), FLT_OK);
    const uint32_t colors[] = {kBlue, 0x001E140A, 0x001E145A};
    ASSERT_EQ(vkPenCount(&drawing), 3);
    for (int32_t i = 0; i < 3; ++i) {
        PenDesc p;
        ASSERT_EQ(vkGetPen(&drawing, i, &p), VK_OK);
        EXPECT_EQ(p.color, colors[i]) << "pen " << i;
    }
    ASSERT_EQ(vkObjectCount(&drawing), 4);
    VkObject o;
    ASSERT_EQ(vkGetObject(&drawing, 2, &o), VK_OK);
    EXPECT_EQ(o.line.penId, 1);  // the skipped tables left the first one in force
    vkDrawingFree(&drawing);

    ASSERT_EQ(load(fixture::DgnFile().header().add(line()).end().bytes(), &drawing), FLT_OK);
    PenDesc p;
    ASSERT_EQ(vkGetPen(&drawing, 0, &p), VK_OK);
    EXPECT_EQ(p.color, kBlue);
    vkDrawingFree(&drawing);
}

}  // namespace
