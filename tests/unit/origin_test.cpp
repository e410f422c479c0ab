// Pictures of drawings far from the file's origin: with localOrigin set, the
// first point decides whether every coordinate is taken relative to it.
#include <gtest/gtest.h>

#include <vector>

#include "convert/ellipses.h"
#include "convert/lines.h"
#include "dgn/element.h"
#include "dgnfilter/status.h"
#include "tests/support/converter_setup.h"

namespace {

using converttest::Bytes;
using converttest::ConvertTest;
using converttest::ellipseRecord;
using converttest::lineRecord;
using converttest::pt;
using fixture::Element;

constexpr int32_t kFar = 1500000000;  // a float's step is 128 out here

class LocalOrigin : public ConvertTest {
  protected:
    // Converts the elements in turn into one drawing, with localOrigin as given.
    void convert(const std::vector<Element>& elements, int32_t localOrigin = 1) {
        restart();
        ctx.localOrigin = localOrigin;
        for (const Element& e : elements) {
            load(e);
            int32_t status = FLT_OK;
            switch (e.type) {
                case dgn::kTypeLine:
                    status = dgn::dgnConvertLine(&ctx);
                    break;
                case dgn::kTypeEllipse:
                    status = dgn::dgnConvertEllipse(&ctx);
                    break;
                case dgn::kTypeArc:
                    status = dgn::dgnConvertArc(&ctx);
                    break;
                default:
                    status = dgn::dgnConvertMultiPoint(&ctx);
                    break;
            }
            ASSERT_EQ(status, FLT_OK);
        }
    }
    static std::vector<Bytes> lines() { return records("vkAddLine"); }
};

TEST_F(LocalOrigin, TheFirstPointDecides) {
    const Element farLine = fixture::line2D({kFar + 1, 7}, {kFar + 151, 157});
    const Element nearLine = fixture::line2D({0, 0}, {-16777216, 16777216});

    // Without localOrigin (the drawing result) far coordinates narrow as they are.
    convert({farLine, nearLine}, 0);
    EXPECT_EQ(ctx.origin.state, dgn::kOriginNone);
    EXPECT_EQ(lines(),
              (std::vector<Bytes>{lineRecord(pt(1500000000.0f, 7), pt(1500000128.0f, 157), 0),
                                  lineRecord(pt(0, 0), pt(-16777216, 16777216), 0)}));

    // A first point within 2^24 along x and y: no origin, however far the rest.
    convert({nearLine, farLine});
    EXPECT_EQ(ctx.origin.state, dgn::kOriginNone);
    EXPECT_EQ(lines(),
              (std::vector<Bytes>{lineRecord(pt(0, 0), pt(-16777216, 16777216), 0),
                                  lineRecord(pt(1500000000.0f, 7), pt(1500000128.0f, 157), 0)}));

    // A first point beyond it along x, or along y alone: that point is the
    // origin of every later one, near ones too.
    convert({farLine, nearLine});
    EXPECT_EQ(ctx.origin.state, dgn::kOriginSet);
    EXPECT_EQ(lines(), (std::vector<Bytes>{
                           lineRecord(pt(0, 0), pt(150, 150), 0),
                           lineRecord(pt(-1500000000.0f, -7), pt(-1516777216.0f, 16777209), 0)}));
    convert({fixture::line2D({5, -16777217}, {6, -16777218})});
    EXPECT_EQ(lines(), (std::vector<Bytes>{lineRecord(pt(0, 0), pt(1, -1), 0)}));

    // Reals beyond the longs' range are no drawing's place: no origin, so
    // that nothing moves out of a float's range (an arc's ends would).
    convert({fixture::arc2D(0, 90, 1.7e38, 1.7e38, -1.7e38, 0), fixture::line2D({0, 0}, {1, 1})});
    EXPECT_EQ(ctx.origin.state, dgn::kOriginNone);
    EXPECT_EQ(lines(), (std::vector<Bytes>{lineRecord(pt(0, 0), pt(1, 1), 0)}));
    convert({fixture::line2D({-2147483647 - 1, 0}, {0, 0})});
    EXPECT_EQ(ctx.origin.state, dgn::kOriginSet);

    // z does not decide and is not moved: pictures are top views.
    convert({fixture::line3D({1, 2, kFar}, {kFar + 3, 4, kFar + 1})});
    EXPECT_EQ(ctx.origin.state, dgn::kOriginNone);
    convert({fixture::line3D({kFar, 2, 3}, {kFar + 3, 4, -kFar})});
    EXPECT_EQ(lines(), (std::vector<Bytes>{lineRecord(pt(0, 0, 3), pt(3, 2, -1500000000.0f), 0)}));
}

// Vertices, polygon corners, ellipse and arc centres alike; an arc's end
// points are computed from its centre as the drawing keeps it.
TEST_F(LocalOrigin, EveryKindOfPoint) {
    const std::vector<fixture::Point> square = {{0, 0}, {150, 0}, {150, 150}, {0, 150}, {0, 0}};
    auto moved = [](std::vector<fixture::Point> v, int32_t by) {
        for (fixture::Point& p : v) p.x += by, p.y += by;
        return v;
    };
    const double far = kFar;  // a whole multiple of 128: exact in a file's reals
    struct Result {
        std::vector<Bytes> lines, polygons, ellipses;
    } results[2];
    for (int k = 0; k < 2; ++k) {
        const int32_t by = k == 0 ? 0 : kFar;
        const double at = k == 0 ? 0.0 : far;
        convert({fixture::lineString(moved(square, by)), fixture::shape(moved(square, by)),
                 fixture::ellipse2D(50, 50, at + 128.0, at + 128.0),
                 fixture::arc2D(0, 90, 100, 100, at, at + 256.0)});
        results[k] = {records("vkAddLine"), records("vkAddPolygon"), records("vkAddEllipse")};
    }
    EXPECT_EQ(results[1].lines, results[0].lines);
    EXPECT_EQ(results[1].polygons, results[0].polygons);
    EXPECT_EQ(results[1].ellipses, results[0].ellipses);
    EXPECT_EQ(results[0].lines.size(), 4u);
    // Centres relative to the first vertex, (kFar, kFar).
    EXPECT_EQ(results[1].ellipses.at(1),
              ellipseRecord(false, pt(0, 256), pt(100, 100), pt(100, 256), pt(0, 356), 0, -1));

    // An ellipse first: its decoded centre is the origin.
    convert(
        {fixture::ellipse2D(10, 20, far, far + 1024), fixture::line2D({kFar + 5, kFar}, {0, 0})});
    EXPECT_EQ(
        records("vkAddEllipse"),
        (std::vector<Bytes>{ellipseRecord(true, pt(0, 0), pt(10, 20), pt(0, 0), pt(0, 0), 0, 0)}));
    EXPECT_EQ(
        lines(),
        (std::vector<Bytes>{lineRecord(pt(5, -1024), pt(-1500000000.0f, -1500001024.0f), 0)}));
}

// Every vertex of a line string after its first, in both forms: relative to
// the origin that the first one decides, x and y move and z stays; without
// one, each narrows as it stands (one beyond 2^24 to its nearest float).
TEST_F(LocalOrigin, LineStringsOfBothFormsMoveEveryVertex) {
    const std::vector<fixture::Point> path = {
        {0, 0, 5}, {151, 7, -3}, {-20, 300, 33554433}, {9, -16777217, 0}};
    for (const bool is3D : {false, true}) {
        std::vector<Bytes> got[2];
        for (int k = 0; k < 2; ++k) {
            std::vector<fixture::Point> v = path;
            for (fixture::Point& p : v) p.x += k * kFar, p.y += k * kFar;
            convert({fixture::lineString(v, is3D)});
            EXPECT_EQ(ctx.origin.state, k == 0 ? dgn::kOriginNone : dgn::kOriginSet);
            got[k] = lines();
        }
        const float z = is3D ? 33554432.0f : 0.0f;
        EXPECT_EQ(got[0], (std::vector<Bytes>{
                              lineRecord(pt(0, 0, is3D ? 5 : 0), pt(151, 7, is3D ? -3 : 0), 0),
                              lineRecord(pt(151, 7, is3D ? -3 : 0), pt(-20, 300, z), 0),
                              lineRecord(pt(-20, 300, z), pt(9, -16777216.0f, 0), 0)}))
            << (is3D ? "3D" : "2D");
        EXPECT_EQ(got[1], got[0]) << (is3D ? "3D" : "2D");
    }
}

// Relative to an origin, the reals of ellipses and arcs are decoded from all
// their bytes, so that far centres off the 128-unit steps of four bytes keep
// their place; the first point decides from the four bytes as always, and
// without an origin the reals are read from four bytes as always.
TEST_F(LocalOrigin, FarRealsAreDecodedWhole) {
    const double far = kFar;
    const Element corner = fixture::line2D({kFar, kFar}, {kFar + 10, kFar + 10});
    const Element flat = fixture::ellipse2D(50.5, 25.25, far + 333.0, far - 77.0);
    const Element solid = fixture::ellipse3D(40.0, 30.0, far - 1001.0, far + 5.0, 9.0);

    convert({corner, flat, solid});
    EXPECT_EQ(records("vkAddEllipse"),
              (std::vector<Bytes>{
                  ellipseRecord(true, pt(333, -77), pt(50.5f, 25.25f), pt(0, 0), pt(0, 0), 0, 0),
                  ellipseRecord(true, pt(-1001, 5, 9), pt(40, 30), pt(0, 0), pt(0, 0), 0, 0)}));

    // An ellipse first: the origin is its centre as four bytes give it,
    // (kFar + 256, kFar - 128), and the centre lies where it is from there.
    convert({flat, corner});
    EXPECT_EQ(records("vkAddEllipse"),
              (std::vector<Bytes>{
                  ellipseRecord(true, pt(77, 51), pt(50.5f, 25.25f), pt(0, 0), pt(0, 0), 0, 0)}));
    EXPECT_EQ(lines(), (std::vector<Bytes>{lineRecord(pt(-256, 128), pt(-246, 138), 0)}));

    // The drawing result: four bytes, the value truncated to 24 bits.
    convert({corner, flat}, 0);
    EXPECT_EQ(records("vkAddEllipse"),
              (std::vector<Bytes>{ellipseRecord(true, pt(1500000256.0f, 1499999872.0f),
                                                pt(50.5f, 25.25f), pt(0, 0), pt(0, 0), 0, 0)}));
}

}  // namespace
