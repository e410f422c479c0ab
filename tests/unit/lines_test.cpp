// Lines and multi-point elements into line and polygon objects.
#include "convert/lines.h"

#include <gtest/gtest.h>

#include <vector>

#include "convert/ellipses.h"
#include "dgn/element.h"
#include "dgnfilter/status.h"
#include "tests/support/converter_setup.h"

namespace {

using converttest::Bytes;
using converttest::ConvertTest;
using converttest::lineRecord;
using converttest::polygonRecord;
using converttest::pt;
using fixture::Point;
using testkernel::countOf;

// Feeds line and multi-point elements to their converters and checks which line and polygon
// records reach the kernel, with which pens and brushes, and which status comes back. line() and
// multi() load an element into the shared context and convert it; tests that need damaged bytes
// call load() and the converters themselves. The element's length and vertex count decide between
// 2D, 3D and skipping, and the type and count decide between separate segments and one polygon.
// Recorded calls pile up within a test until restart().
class Lines : public ConvertTest {
  protected:
    int32_t line(const fixture::Element& e) {
        load(e);
        return dgn::dgnConvertLine(&ctx);
    }
    int32_t multi(const fixture::Element& e) {
        load(e);
        return dgn::dgnConvertMultiPoint(&ctx);
    }
    // Looks at every kernel call since the test began or restart() last ran, so it also proves
    // that no pen or brush was requested. It cannot be used after a conversion that drew something
    // unless restart() comes between.
    void expectNothing() { EXPECT_EQ(testkernel::callNames(), std::vector<std::string>{}); }
};

// The fifth vertex deliberately differs from the first, so a polygon that used it would show. The
// z values differ too, which tells a 2D reading from a 3D one.
const std::vector<Point> kSquare = {{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}, {-5, -5, 5}};

TEST_F(Lines, LineIn2DAnd3D) {
    const uint16_t sym = fixture::symbology(3, 1, 1);
    EXPECT_EQ(line(fixture::line2D({1, -2}, {-7, 100000}).withSymbology(sym)), FLT_OK);
    EXPECT_EQ(ctx.reader.elementLength, 52);
    EXPECT_EQ(line(fixture::line3D({1, 2, 3}, {4, 5, -6}).withSymbology(sym)), FLT_OK);
    EXPECT_EQ(ctx.reader.elementLength, 60);
    EXPECT_EQ(records("vkAddLine"), (std::vector<Bytes>{lineRecord(pt(1, -2), pt(-7, 100000), 0),
                                                        lineRecord(pt(1, 2, 3), pt(4, 5, -6), 0)}));
    // The two lines share one symbology, so the second takes the pen made for the first.
    EXPECT_EQ(countOf("vkAddPen"), 1u);
    EXPECT_EQ(drawn().pens.at(0).color, 0x000000FFu);
}

TEST_F(Lines, CoordinatesGoToTheNearestFloat) {
    // 16777217 and 16777219 lie halfway between two floats and go to the one with the even
    // significand, 16777216 and 16777220. INT32_MAX has no float of its own and becomes
    // 2147483648.
    EXPECT_EQ(line(fixture::line3D({16777217, -7, 16777219}, {INT32_MAX, INT32_MIN, 3})), FLT_OK);
    EXPECT_EQ(records("vkAddLine"),
              (std::vector<Bytes>{lineRecord(pt(16777216.0f, -7.0f, 16777220.0f),
                                             pt(2147483648.0f, -2147483648.0f, 3.0f), 0)}));
}

TEST_F(Lines, LinesSkippedWithoutAPenRequest) {
    // Bit 15 drops a line altogether, whereas a shape with the same bit is still drawn, with a
    // hollow brush.
    const fixture::Element skipped[] = {
        fixture::line2D({1, 2}, {3, 4}).withExtraWords(2),             // 56 bytes
        fixture::line2D({1, 2}, {3, 4}).withProperties(0x8000),        // bit 15
        fixture::line3D({1, 2, 3}, {3, 4, 5}).withProperties(0x8000),  // bit 15
        fixture::other(3, 0),                                          // header only
    };
    for (const fixture::Element& e : skipped) {
        EXPECT_EQ(line(e), FLT_OK);
        expectNothing();
    }
}

TEST_F(Lines, PenFailureAddsNothing) {
    testkernel::failNth("vkAddPen", 1);
    EXPECT_EQ(line(fixture::line2D({1, 2}, {3, 4})), FLT_NO_MEMORY);
    EXPECT_EQ(countOf("vkAddLine"), 0u);
    restart();
    testkernel::failNth("vkAddPen", 1);
    EXPECT_EQ(multi(fixture::lineString({{1, 2}, {3, 4}})), FLT_NO_MEMORY);
    // The pen is requested before the first segment, so a refusal leaves no part of the line
    // string behind.
    EXPECT_EQ(testkernel::callNames(), std::vector<std::string>{"vkAddPen"});
}

TEST_F(Lines, VertexCountBelowTwoIsSkipped) {
    for (int16_t n : {1, 0, -1, -32768}) {
        SCOPED_TRACE(n);
        fixture::Element e = fixture::lineString({{1, 2}, {3, 4}});
        // The vertex count is a signed 16-bit value, low byte first, at the start of the body.
        // Here the length still belongs to two vertices, so count and length disagree.
        e.body[0] = static_cast<uint8_t>(n);
        e.body[1] = static_cast<uint8_t>(static_cast<uint16_t>(n) >> 8);
        EXPECT_EQ(multi(e), FLT_OK);
        // With a length that fits the count, too.
        e.body.resize(2 + 8 * (n > 0 ? n : 0));
        EXPECT_EQ(multi(e), FLT_OK);
        expectNothing();
    }
}

TEST_F(Lines, FormFollowsTheLengthForTheVertexCount) {
    // 62 bytes: three 2D vertices, or two 3D ones.
    EXPECT_EQ(multi(fixture::lineString({{1, 2, 9}, {3, 4, 9}, {5, 6, 9}})), FLT_OK);
    EXPECT_EQ(ctx.reader.elementLength, 62);
    EXPECT_EQ(multi(fixture::lineString({{1, 2, 3}, {4, 5, 6}}, true)), FLT_OK);
    EXPECT_EQ(ctx.reader.elementLength, 62);
    EXPECT_EQ(records("vkAddLine"), (std::vector<Bytes>{lineRecord(pt(1, 2), pt(3, 4), 0),
                                                        lineRecord(pt(3, 4), pt(5, 6), 0),
                                                        lineRecord(pt(1, 2, 3), pt(4, 5, 6), 0)}));
    EXPECT_EQ(countOf("vkAddPen"), 1u);

    // Extra words after the vertices, no attribute bit: skipped.
    restart();
    // The lengths become 58 and 64 bytes, while two vertices need exactly 54 or 62.
    EXPECT_EQ(multi(fixture::lineString({{1, 2}, {3, 4}}).withExtraWords(2)), FLT_OK);
    EXPECT_EQ(multi(fixture::lineString({{1, 2}, {3, 4}}, true).withExtraWords(1)), FLT_OK);
    expectNothing();
}

TEST_F(Lines, SegmentCountsByTypeAndVertexCount) {
    struct Case {
        int type;
        int n;
    };
    // Type 6 is listed without 4 and 5 vertices, the counts that make a polygon. Type 21 has both
    // counts here and still gives segments, so the count alone does not decide.
    const Case cases[] = {{4, 2}, {4, 5}, {6, 3}, {6, 6}, {11, 6}, {21, 4}, {21, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", n " << c.n);
        restart();
        std::vector<Point> v;
        for (int i = 0; i < c.n; ++i) v.push_back({i, i * i, 0});
        EXPECT_EQ(multi(fixture::multiPoint(c.type, v, false)), FLT_OK);
        std::vector<Bytes> expected;
        // n vertices give n - 1 segments and none leads back to the start: three vertices give (0,
        // 0) to (1, 1) and (1, 1) to (2, 4). One pen serves them all.
        for (int i = 0; i + 1 < c.n; ++i) {
            expected.push_back(lineRecord(pt(float(i), float(i * i)),
                                          pt(float(i + 1), float((i + 1) * (i + 1))), 0));
        }
        EXPECT_EQ(records("vkAddLine"), expected);
        EXPECT_EQ(countOf("vkAddPen"), 1u);
        EXPECT_EQ(countOf("vkAddBrush") + countOf("vkAddPolygon"), 0u);
    }
}

TEST_F(Lines, FiveVertexShapeIsAPolygonOfItsFirstFourVertices) {
    const uint16_t sym = fixture::symbology(3, 4, 2);
    EXPECT_EQ(multi(fixture::shape(kSquare).withSymbology(sym)), FLT_OK);
    EXPECT_EQ(ctx.reader.elementLength, 78);
    // The fifth vertex (-5, -5) is left out, and with four corners at hand nothing needs to be
    // copied.
    EXPECT_EQ(records("vkAddPolygon"),
              std::vector<Bytes>{polygonRecord(pt(0, 0), pt(10, 0), pt(10, 10), pt(0, 10), 0, 0)});
    EXPECT_EQ(countOf("vkCopyPoint") + countOf("vkAddLine"), 0u);
    ASSERT_EQ(drawn().brushes.size(), 1u);
    EXPECT_EQ(converttest::bytesOf(drawn().brushes[0]),
              converttest::bytesOf(BrushDesc{20, 1, 0, 0x000000FF, 1}));
    EXPECT_EQ(drawn().pens.at(0).style, 1);
}

TEST_F(Lines, FourVertexShapeCopiesItsThirdCorner) {
    const std::vector<Point> four(kSquare.begin(), kSquare.begin() + 4);
    EXPECT_EQ(multi(fixture::shape(four, true).withProperties(0x8000)), FLT_OK);
    EXPECT_EQ(ctx.reader.elementLength, 86);
    // A polygon record has four corners. With four vertices the last one, (0, 10, 4), is not used
    // as a corner; the third is repeated instead, which makes the polygon a triangle.
    EXPECT_EQ(records("vkAddPolygon"),
              std::vector<Bytes>{
                  polygonRecord(pt(0, 0, 1), pt(10, 0, 2), pt(10, 10, 3), pt(10, 10, 3), 0, 0)});
    const std::vector<testkernel::Call> copies = testkernel::callsOf("vkCopyPoint");
    ASSERT_EQ(copies.size(), 1u);
    // The recorded arguments are addresses, destination first. A difference of one DrawPoint means
    // the corner is copied into the slot right after it.
    EXPECT_EQ(copies[0].args[0] - copies[0].args[1], int64_t{sizeof(DrawPoint)});  // 3 <- 2
    EXPECT_EQ(testkernel::callNames(),
              (std::vector<std::string>{"vkAddPen", "vkAddBrush", "vkCopyPoint", "vkAddPolygon"}));
    EXPECT_EQ(drawn().brushes.at(0).style, 1);  // bit 15: hollow, still drawn
}

TEST_F(Lines, PolygonRequestsBothBeforeFailing) {
    for (const char* failing : {"vkAddPen", "vkAddBrush"}) {
        SCOPED_TRACE(failing);
        restart();
        testkernel::failNth(failing, 1);
        EXPECT_EQ(multi(fixture::shape(kSquare)), FLT_NO_MEMORY);
        // The brush is requested even after the pen was refused, and vkAddPolygon is reached in
        // neither case.
        EXPECT_EQ(testkernel::callNames(), (std::vector<std::string>{"vkAddPen", "vkAddBrush"}));
    }
}

TEST_F(Lines, FailingSegmentStopsTheElement) {
    // The second of three segments fails, so the third is never tried. The first stays in the
    // drawing: nothing already added is taken back.
    testkernel::failNth("vkAddLine", 2, 7);
    EXPECT_EQ(multi(fixture::lineString({{0, 0}, {1, 1}, {2, 2}, {3, 3}})), 7);
    EXPECT_EQ(countOf("vkAddLine"), 2u);
    EXPECT_EQ(drawn().objects, std::vector<Bytes>{lineRecord(pt(0, 0), pt(1, 1), 0)});

    restart();
    testkernel::failNth("vkAddPolygon", 1, -5);
    EXPECT_EQ(multi(fixture::shape(kSquare)), -5);
    // No line was added since restart(), so the next vkAddLine is call number 1. A result of 0 is
    // a failure as well and is passed on unchanged.
    testkernel::failNth("vkAddLine", 1, 0);
    EXPECT_EQ(line(fixture::line2D({1, 2}, {3, 4})), 0);
}

// Elements with attribute linkages are measured up to their attribute data.
TEST_F(Lines, AttributeLinkages) {
    fixture::Element withLinkage = fixture::lineString({{1, 2}, {3, 4}, {5, 6}}).withLinkage(16);
    Bytes bytes = withLinkage.encode();
    ASSERT_EQ(bytes.size(), 78u);
    // The index counts 16-bit words from byte 32, so the geometry ends at 32 + 2 * 15 = 62, the
    // length for three 2D vertices.
    ASSERT_EQ(dgn::dgnWord(bytes.data(), dgn::kAttributeIndexOffset), 15);
    load(bytes);
    EXPECT_EQ(dgn::dgnGeometryLength(element(), 78), 62);
    EXPECT_EQ(dgn::dgnConvertMultiPoint(&ctx), FLT_OK);
    EXPECT_EQ(records("vkAddLine"), (std::vector<Bytes>{lineRecord(pt(1, 2), pt(3, 4), 0),
                                                        lineRecord(pt(3, 4), pt(5, 6), 0)}));

    restart();
    Bytes noBit = bytes;
    // Without the attribute bit the index is ignored and all 78 bytes count as geometry. Three
    // vertices need 62 or 74 bytes, so the element is skipped.
    noBit[dgn::kPropertiesOffset + 1] &= static_cast<uint8_t>(~0x08);
    load(noBit);
    EXPECT_EQ(dgn::dgnConvertMultiPoint(&ctx), FLT_OK);
    // Index 24 would end the geometry at byte 80 of 78, and index 1 at byte 34, inside the 36-byte
    // header. An index out of range is disregarded and the full length is used, which again does
    // not fit three vertices.
    for (uint16_t index :
         {uint16_t{24}, uint16_t{0xFFFF}, uint16_t{1}}) {  // past the end, before the body
        Bytes moved = bytes;
        moved[dgn::kAttributeIndexOffset] = static_cast<uint8_t>(index);
        moved[dgn::kAttributeIndexOffset + 1] = static_cast<uint8_t>(index >> 8);
        load(moved);
        EXPECT_EQ(dgn::dgnGeometryLength(element(), 78), 78);
        EXPECT_EQ(dgn::dgnConvertMultiPoint(&ctx), FLT_OK);
    }
    // A linkage that starts where the body starts leaves no vertex count.
    fixture::Element early = fixture::lineString({{1, 2}, {3, 4}}).withLinkage(4);
    // 32 + 2 * 2 = 36 is exactly where the body starts, so the index is in range but the geometry
    // is empty. The count must not be read from the bytes that follow, though they are there.
    early.attributeIndex = 2;
    EXPECT_EQ(multi(early), FLT_OK);
    expectNothing();

    EXPECT_EQ(line(fixture::line2D({1, 2}, {3, 4}).withLinkage(20)), FLT_OK);
    // 32 + 2 * 10 = 52 is the 2D line length, and index 23 below gives 78, the length of a 2D
    // shape with five vertices.
    EXPECT_EQ(dgn::dgnWord(element(), dgn::kAttributeIndexOffset), 10);
    EXPECT_EQ(multi(fixture::shape(kSquare).withLinkage(8)), FLT_OK);
    EXPECT_EQ(dgn::dgnWord(element(), dgn::kAttributeIndexOffset), 23);
    EXPECT_EQ(records("vkAddLine"), std::vector<Bytes>{lineRecord(pt(1, 2), pt(3, 4), 0)});
    EXPECT_EQ(countOf("vkAddPolygon"), 1u);
}

// Nothing is read beyond the element (the sanitizer build checks the reads).
TEST_F(Lines, ShortElementsAreSkipped) {
    // The lengths stop before, inside and just after the header. 37 bytes hold half a vertex
    // count, 38 the count without a vertex, and 45 end within the first vertex.
    for (size_t length : {size_t{0}, size_t{2}, size_t{4}, size_t{30}, size_t{34}, size_t{36},
                          size_t{37}, size_t{38}, size_t{45}}) {
        SCOPED_TRACE(length);
        for (int type : {3, 4, 6, 15, 16}) {
            Bytes e = fixture::shape(kSquare).encode();
            e[1] = static_cast<uint8_t>(type);
            // Index 0 would put the end of the geometry at byte 32, before the body, so the
            // converters cannot rely on it. The bytes are set before resize(), since a shortened
            // element may not reach this far.
            e[dgn::kPropertiesOffset + 1] = 0x08;  // attribute bit, index 0
            e.resize(length);
            load(e);
            EXPECT_EQ(dgn::dgnConvertLine(&ctx), FLT_OK);
            EXPECT_EQ(dgn::dgnConvertMultiPoint(&ctx), FLT_OK);
            EXPECT_EQ(dgn::dgnConvertEllipse(&ctx), FLT_OK);
            EXPECT_EQ(dgn::dgnConvertArc(&ctx), FLT_OK);
        }
    }
    // There is no restart() in the loops, so this one check covers all four converters over each
    // length and type.
    expectNothing();
}

}  // namespace
