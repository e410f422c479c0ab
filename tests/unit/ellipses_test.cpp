// Ellipses and arcs into ellipse objects.
#include "convert/ellipses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dgn/decode.h"
#include "dgn/element.h"
#include "dgnfilter/status.h"
#include "tests/support/converter_setup.h"

namespace {

using converttest::Bytes;
using converttest::bytesOf;
using converttest::ConvertTest;
using converttest::ellipseRecord;
using converttest::pt;
using testkernel::countOf;
using Names = std::vector<std::string>;

// Builds ellipse and arc elements, converts them, and checks the returned status, the kernel calls
// made and the bytes of the stored records. ellipse() and arc() each load one element into the
// shared converter context and run the matching converter on it, while the test kernel notes what
// it is asked for. Pens, brushes and the call record carry over from one conversion to the next
// within a test, so counts add up until restart() begins afresh.
class Ellipses : public ConvertTest {
  protected:
    int32_t ellipse(const fixture::Element& e) {
        load(e);
        return dgn::dgnConvertEllipse(&ctx);
    }
    int32_t arc(const fixture::Element& e) {
        load(e);
        return dgn::dgnConvertArc(&ctx);
    }
    // The angles handed to vkCosDeg and vkSinDeg, in call order.
    static std::vector<int64_t> angles() {
        std::vector<int64_t> out;
        for (const testkernel::Call& c : testkernel::calls()) {
            // The converter takes both cosine and sine of an angle, so each one is listed twice:
            // an arc from 0 to 90 gives 0, 0, 90, 90.
            if (c.name == "vkCosDeg" || c.name == "vkSinDeg") out.push_back(c.args.at(0));
        }
        return out;
    }
};

// File units in one degree. An int32_t therefore reaches about 5965 degrees either way, which is
// why the angle cases span many turns.
constexpr int32_t kDegree = 360000;

TEST_F(Ellipses, WholeEllipseIn2DAnd3D) {
    const uint16_t sym = fixture::symbology(3, 2, 1);
    EXPECT_EQ(ellipse(fixture::ellipse2D(1000.0, 500.0, 250.0, -125.0).withSymbology(sym)), FLT_OK);
    EXPECT_EQ(ctx.reader.elementLength, 72);
    EXPECT_EQ(ellipse(fixture::ellipse3D(7.5, 0.25, 10.0, 20.0, 30.0).withSymbology(sym)), FLT_OK);
    EXPECT_EQ(ctx.reader.elementLength, 92);
    const DrawPoint none = pt(0, 0);
    EXPECT_EQ(records("vkAddEllipse"),
              (std::vector<Bytes>{
                  ellipseRecord(true, pt(250, -125), pt(1000, 500), none, none, 0, 0),
                  ellipseRecord(true, pt(10, 20, 30), pt(7.5f, 0.25f), none, none, 0, 0)}));
    EXPECT_EQ(bytesOf(drawn().pens.at(0)), bytesOf(PenDesc{24, 1, 2, 3, 0, 0x000000FF}));
    EXPECT_EQ(bytesOf(drawn().brushes.at(0)), bytesOf(BrushDesc{20, 1, 0, 0x000000FF, 1}));
    // Both ellipses carry the same symbology, so the second reuses the pen and brush of the first
    // and its record holds index 0 for both.
    EXPECT_EQ(countOf("vkAddPen") + countOf("vkAddBrush"), 2u);
    // The 2D origin is left decoded in the buffer.
    EXPECT_EQ(ellipse(fixture::ellipse2D(1.0, 1.0, 250.0, -125.0)), FLT_OK);
    // Offsets 56 and 64 are the last two doubles of the 72-byte element. The conversion rewrites
    // them in place, so the buffer has to be loaded again before the element can be converted
    // again.
    EXPECT_EQ(dgn::dgnReadNativeDouble(element() + 56), 250.0);
    EXPECT_EQ(dgn::dgnReadNativeDouble(element() + 64), -125.0);
}

TEST_F(Ellipses, ArcIn2DAnd3D) {
    EXPECT_EQ(arc(fixture::arc2D(0, 90, 100.0, 50.0, 0.0, 0.0)), FLT_OK);
    EXPECT_EQ(ctx.reader.elementLength, 80);
    EXPECT_EQ(arc(fixture::arc3D(0, 90, 100.0, 100.0, 1.0, 2.0, 3.0).withSymbology(0x0309)),
              FLT_OK);
    EXPECT_EQ(ctx.reader.elementLength, 100);
    // An end point is the centre plus each radius times cosine or sine. For the 3D arc with centre
    // (1, 2, 3) and radius 100, 0 degrees gives (101, 2, 3) and 90 degrees gives (1, 102, 3). The
    // second arc has another symbology and so gets pen 1; an arc has no brush, hence -1.
    EXPECT_EQ(
        records("vkAddEllipse"),
        (std::vector<Bytes>{
            ellipseRecord(false, pt(0, 0), pt(100, 50), pt(100, 0), pt(0, 50), 0, -1),
            ellipseRecord(false, pt(1, 2, 3), pt(100, 100), pt(101, 2, 3), pt(1, 102, 3), 1, -1)}));
    EXPECT_EQ(countOf("vkAddBrush"), 0u);
    // Both end points are worked out before the pen is requested, start angle first.
    EXPECT_EQ(testkernel::callNames(),
              (Names{"vkCosDeg", "vkSinDeg", "vkCosDeg", "vkSinDeg", "vkAddPen", "vkAddEllipse",
                     "vkCosDeg", "vkSinDeg", "vkCosDeg", "vkSinDeg", "vkAddPen", "vkAddEllipse"}));
}

// A length has to fit the converter's own element type: 80 bytes suits a 2D arc but not an
// ellipse, and 92 suits a 3D ellipse but not an arc. A skipped element returns FLT_OK and makes no
// kernel call, not even for a pen.
TEST_F(Ellipses, OtherLengthsAreSkipped) {
    EXPECT_EQ(ellipse(fixture::ellipse2D(1, 1, 0, 0).withExtraWords(1)), FLT_OK);  // 74
    EXPECT_EQ(ellipse(fixture::ellipse2D(1, 1, 0, 0).withExtraWords(4)), FLT_OK);  // 80
    EXPECT_EQ(ellipse(fixture::ellipse3D(1, 1, 0, 0, 0).withExtraWords(1)), FLT_OK);
    EXPECT_EQ(arc(fixture::arc2D(0, 90, 1, 1, 0, 0).withExtraWords(6)), FLT_OK);  // 92
    EXPECT_EQ(arc(fixture::arc3D(0, 90, 1, 1, 0, 0, 0).withExtraWords(1)), FLT_OK);
    EXPECT_EQ(arc(fixture::ellipse3D(1, 1, 0, 0, 0)), FLT_OK);  // 92
    EXPECT_EQ(testkernel::callNames(), Names{});
}

TEST_F(Ellipses, ArcAnglesInWholeDegrees) {
    struct Case {
        int32_t start, sweep;  // file units
        int32_t s, e;          // degrees handed to the kernel
    };
    // Start and sweep are each cut to whole degrees before they are added: 10 degrees with a sweep
    // of -180000 units (half a degree) stays 10, where adding first would give 9.5 and then 9. A
    // negative sweep swaps the two ends. Each end then moves by full turns only until it lies in 0
    // to 360 inclusive, so 720 becomes 360 but -720 becomes 0. For INT32_MAX, 5965 - 16 * 360 =
    // 205 and 11930 - 33 * 360 = 50.
    const Case cases[] = {
        {0, 90 * kDegree, 0, 90},
        {90 * kDegree, -90 * kDegree, 0, 90},  // reversed
        {350 * kDegree, 20 * kDegree, 350, 10},
        {-30 * kDegree, 0, 330, 330},
        {720 * kDegree, 0, 360, 360},
        {-720 * kDegree, 0, 0, 0},
        {360 * kDegree, 0, 360, 360},
        {361 * kDegree, 0, 1, 1},
        {-1 * kDegree, 0, 359, 359},
        {-360 * kDegree, 0, 0, 0},
        {-361 * kDegree, 0, 359, 359},
        {32399999, 0, 89, 89},
        {-32399999, 0, 271, 271},  // truncation toward zero: -89
        {10 * kDegree, -180000, 10, 10},
        {0, 360 * kDegree, 0, 360},
        {10 * kDegree, -30 * kDegree, 340, 10},  // reversed across 0
        {350 * kDegree, -400 * kDegree, 310, 350},
        {INT32_MIN, INT32_MIN, 310, 155},  // -5965 and -11930 degrees
        {INT32_MAX, INT32_MAX, 205, 50},   // 5965 and 11930 degrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.sweep);
        restart();
        EXPECT_EQ(arc(fixture::arc2DUnits(c.start, c.sweep, 100.0, 100.0, 0.0, 0.0)), FLT_OK);
        EXPECT_EQ(angles(), (std::vector<int64_t>{c.s, c.s, c.e, c.e}));
        EXPECT_EQ(countOf("vkAddEllipse"), 1u);
    }
}

TEST_F(Ellipses, ArcEndPoints) {
    struct Case {
        int32_t start, sweep;
        DrawPoint from, to;
    };
    // The reversed quarter gives the same record as the forward one, because the ends are swapped.
    // A full turn has equal end points and is still recorded as an arc, not as a whole ellipse.
    const Case cases[] = {
        {0, 90 * kDegree, pt(100, 0), pt(0, 100)},
        {90 * kDegree, -90 * kDegree, pt(100, 0), pt(0, 100)},
        {180 * kDegree, 90 * kDegree, pt(-100, 0), pt(0, -100)},
        {0, 360 * kDegree, pt(100, 0), pt(100, 0)},
        {270 * kDegree, -180000, pt(0, -100), pt(0, -100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.sweep);
        restart();
        EXPECT_EQ(arc(fixture::arc2DUnits(c.start, c.sweep, 100.0, 100.0, 0.0, 0.0)), FLT_OK);
        EXPECT_EQ(
            records("vkAddEllipse"),
            std::vector<Bytes>{ellipseRecord(false, pt(0, 0), pt(100, 100), c.from, c.to, 0, -1)});
    }
}

// End points are summed in double from the float centre and radius, then rounded once.
TEST_F(Ellipses, ArcEndPointsRoundOnce) {
    const double cos60 = vkCosDeg(60);
    // Floats near 8388608 are 1 apart. With a cosine a hair above 0.5 the double sum lies just
    // over 8388608.5 and rounds to 8388609; rounding the product first gives 8388608, and adding
    // 0.5f then ties back to 8388608. A cosine of exactly 0.5 would give 8388608 both ways, which
    // the assertion below rules out.
    const float once = static_cast<float>(0.5 + 16777216.0 * cos60);
    ASSERT_NE(once, 0.5f + static_cast<float>(16777216.0 * cos60));  // the case tells them apart
    restart();
    EXPECT_EQ(arc(fixture::arc2D(60, 0, 16777216.0, 1.0, 0.5, 0.0)), FLT_OK);
    EllipseObject drawnArc;
    ASSERT_EQ(drawn().objects.size(), 1u);
    std::memcpy(&drawnArc, drawn().objects[0].data(), sizeof drawnArc);
    // The sweep is 0, so both ends lie at 60 degrees and must round alike.
    EXPECT_EQ(drawnArc.start.x, once);
    EXPECT_EQ(drawnArc.end.x, once);
}

TEST_F(Ellipses, FailuresAddNothing) {
    struct Case {
        bool isArc;
        const char* failing;
        int64_t result;
        int32_t status;
        Names calls;  // kernel calls other than trigonometry
    };
    // An ellipse requests its brush even when the pen was refused, and either refusal becomes
    // FLT_NO_MEMORY. The result of a failed vkAddEllipse is returned as it is, positive or
    // negative.
    const Case cases[] = {
        {false, "vkAddPen", 0, FLT_NO_MEMORY, {"vkAddPen", "vkAddBrush"}},
        {false, "vkAddBrush", 0, FLT_NO_MEMORY, {"vkAddPen", "vkAddBrush"}},
        {false, "vkAddEllipse", 5, 5, {"vkAddPen", "vkAddBrush", "vkAddEllipse"}},
        {true, "vkAddPen", 0, FLT_NO_MEMORY, {"vkAddPen"}},
        {true, "vkAddEllipse", -3, -3, {"vkAddPen", "vkAddEllipse"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.isArc ? "arc, " : "ellipse, ") << c.failing);
        restart();
        testkernel::failNth(c.failing, 1, c.result);
        EXPECT_EQ(c.isArc ? arc(fixture::arc2D(0, 90, 1, 1, 0, 0))
                          : ellipse(fixture::ellipse2D(1, 1, 0, 0)),
                  c.status);
        Names names;
        for (const std::string& n : testkernel::callNames()) {
            // Arcs make trigonometry calls and ellipses need not, so these are left out to let one
            // table serve both.
            if (n != "vkCosDeg" && n != "vkSinDeg") names.push_back(n);
        }
        EXPECT_EQ(names, c.calls);
        EXPECT_TRUE(drawn().objects.empty());
    }
}

TEST_F(Ellipses, AttributeLinkages) {
    // 80 and 92 bytes in all, geometry 72 and 80.
    EXPECT_EQ(ellipse(fixture::ellipse2D(2, 1, 3, 4).withLinkage(8)), FLT_OK);
    // The totals of 80 and 92 bytes are lengths that OtherLengthsAreSkipped sees refused for these
    // converters. They pass here because only the part before the linkage is measured.
    EXPECT_EQ(arc(fixture::arc2D(0, 90, 2, 1, 3, 4).withLinkage(12)), FLT_OK);
    EXPECT_EQ(countOf("vkAddEllipse"), 2u);
    // The same without the attribute bit.
    fixture::Element e = fixture::ellipse2D(2, 1, 3, 4).withLinkage(8);
    Bytes bytes = e.encode();
    // Clearing the high byte of the properties removes the attribute bit. All 80 bytes then count
    // as geometry, which is no ellipse length, so the count below stays at 2.
    bytes[dgn::kPropertiesOffset + 1] = 0;
    load(bytes);
    EXPECT_EQ(dgn::dgnConvertEllipse(&ctx), FLT_OK);
    EXPECT_EQ(countOf("vkAddEllipse"), 2u);
}

}  // namespace
