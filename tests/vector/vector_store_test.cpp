// The drawing store: records in and out, validation, copies, extents, size
// fitting and the degree functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "tests/support/vector_drawings.h"
#include "toolkit/vector/vector_toolkit.h"

using namespace vt;

namespace {

// A quiet NaN compares unequal even to itself, so a coordinate holding it can't be caught by an
// ordinary range comparison. The refusal cases put it into one coordinate at a time.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares representations, not values: 0.0f and -0.0f differ here though they are equal as
// floats, and a NaN matches itself if its bits match. Header and reserved words count too, so a
// record has to come back whole.
bool sameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// One of each record kind, after a pen and a brush.
void fillSample(Drawing* d) {
    // Ids are handed out in the order of adding, so the dotted pen becomes 0, the solid one 1 and
    // the brush 0. The records below name these ids and must therefore come after them.
    const PenDesc dotted = pen(kRed, 3, PEN_STYLE_DOT), solid = pen(kBlue);
    const BrushDesc green = brush(kGreen);
    // An ASSERT that fails in a helper returns only from the helper. The calling test carries on,
    // which is why the callers check the counts themselves or read the records afterwards.
    ASSERT_EQ(vkAddPen(d, &dotted), 0);
    ASSERT_EQ(vkAddPen(d, &solid), 1);
    ASSERT_EQ(vkAddBrush(d, &green), 0);
    const LineObject l = line(pt(1, 2, 3), pt(4, 5, 6), 1);
    const PolygonObject p = polygon(pt(0, 0), pt(10, 0), pt(10, 10, 7), pt(0, 10), 0, 0);
    // Uses pen 1 and brush 0, while the polygon uses pen 0, so that mixed-up ids would show when
    // the records are read back.
    const EllipseObject e = ellipse(pt(50, 60, 1), 5, 4, 1, 0);
    const EllipseObject a = arc(pt(-20, -30), 10, 10, 0, 90, 0);
    ASSERT_EQ(vkAddLine(d, &l), VK_OK);
    ASSERT_EQ(vkAddPolygon(d, &p), VK_OK);
    ASSERT_EQ(vkAddEllipse(d, &e), VK_OK);
    ASSERT_EQ(vkAddEllipse(d, &a), VK_OK);
}

// Reads back what fillSample stored and compares it with records built afresh from the same
// arguments. The values are written twice, here and in fillSample, and have to be changed
// together.
TEST(VectorStore, EveryRecordKindReadsBackAsAdded) {
    TestDrawing d;
    fillSample(d.get());
    ASSERT_EQ(vkPenCount(d.get()), 2);
    ASSERT_EQ(vkBrushCount(d.get()), 1);
    ASSERT_EQ(vkObjectCount(d.get()), 4);

    PenDesc p;
    ASSERT_EQ(vkGetPen(d.get(), 0, &p), VK_OK);
    const PenDesc wantPen = pen(kRed, 3, PEN_STYLE_DOT);
    EXPECT_TRUE(sameBytes(&p, &wantPen, sizeof p));
    BrushDesc b;
    ASSERT_EQ(vkGetBrush(d.get(), 0, &b), VK_OK);
    const BrushDesc wantBrush = brush(kGreen);
    EXPECT_TRUE(sameBytes(&b, &wantBrush, sizeof b));

    VkObject o;
    ASSERT_EQ(vkGetObject(d.get(), 0, &o), VK_OK);
    const LineObject l = line(pt(1, 2, 3), pt(4, 5, 6), 1);
    EXPECT_TRUE(sameBytes(&o.line, &l, sizeof l));
    ASSERT_EQ(vkGetObject(d.get(), 1, &o), VK_OK);
    const PolygonObject poly = polygon(pt(0, 0), pt(10, 0), pt(10, 10, 7), pt(0, 10), 0, 0);
    EXPECT_TRUE(sameBytes(&o.polygon, &poly, sizeof poly));
    ASSERT_EQ(vkGetObject(d.get(), 2, &o), VK_OK);
    EllipseObject e = ellipse(pt(50, 60, 1), 5, 4, 1, 0);
    // The expected record is adjusted because reading back a whole ellipse gives its center, here
    // (50, 60, 1), in both end points. The arc below keeps its own.
    e.start = e.end = e.center;  // a whole ellipse has no end points of its own
    EXPECT_TRUE(sameBytes(&o.ellipse, &e, sizeof e));
    ASSERT_EQ(vkGetObject(d.get(), 3, &o), VK_OK);
    const EllipseObject a = arc(pt(-20, -30), 10, 10, 0, 90, 0);
    EXPECT_TRUE(sameBytes(&o.ellipse, &a, sizeof a));

    // Both sides of the valid range: -1, and the count itself. With four objects the valid indexes
    // are 0 to 3, so 4 is the first one past the end; pens and brushes follow with 2 and 1.
    for (int32_t bad : {-1, 4}) EXPECT_LT(vkGetObject(d.get(), bad, &o), 0) << bad;
    for (int32_t bad : {-1, 2}) EXPECT_LT(vkGetPen(d.get(), bad, &p), 0) << bad;
    for (int32_t bad : {-1, 1}) EXPECT_LT(vkGetBrush(d.get(), bad, &b), 0) << bad;
}

// Each segment must come back as its own object, with its own index and exact bytes, however its
// end points relate to those of its neighbours. The comparison by bytes matters here, since
// several joints differ only in the sign of a zero z.
TEST(VectorStore, SegmentsOfLineStringsReadBackOneByOne) {
    TestDrawing d;
    const PenDesc p0 = pen(kRed), p1 = pen(kBlue);
    ASSERT_EQ(vkAddPen(d.get(), &p0), 0);
    ASSERT_EQ(vkAddPen(d.get(), &p1), 1);
    // A connected string, a jump, a change of pen at a shared vertex, and a
    // z that differs at the joint; a flat string that rises and goes on in
    // 3D, a z of -0 at either end, and flat again.
    const LineObject lines[] = {
        line(pt(0, 0), pt(1, 0), 0),        line(pt(1, 0), pt(1, 1), 0),
        line(pt(1, 1), pt(2, 2), 0),        line(pt(5, 5), pt(6, 6), 0),
        line(pt(6, 6), pt(7, 7), 1),        line(pt(7, 7, 1), pt(8, 8), 1),
        line(pt(-0.0f, 0), pt(0, 0), 1),    line(pt(0, 0), pt(3, 3, 2), 1),
        line(pt(3, 3, 2), pt(4, 4, 0), 1),  line(pt(4, 4, 0), pt(5, 5, -0.0f), 1),
        line(pt(5, 5, -0.0f), pt(6, 6), 1), line(pt(6, 6), pt(7, 6), 1),
        line(pt(7, 6, -0.0f), pt(8, 6), 1),
    };
    const int n = static_cast<int>(sizeof lines / sizeof lines[0]);
    for (const LineObject& l : lines) ASSERT_EQ(vkAddLine(d.get(), &l), VK_OK);
    ASSERT_EQ(vkObjectCount(d.get()), n);
    // In order, backwards, and jumping about.
    std::vector<int> order;
    for (int i = 0; i < n; ++i) order.push_back(i);
    for (int i = n - 1; i >= 0; --i) order.push_back(i);
    // 5 and 13 share no factor, so this visits each of the 13 indexes once, out of sequence: 0, 5,
    // 10, 2, 7, 12, 4 and so on. If the number of segments became a multiple of 5, some would no
    // longer be visited in this pass.
    for (int i = 0; i < n; ++i) order.push_back((i * 5) % n);
    for (int i : order) {
        VkObject o;
        ASSERT_EQ(vkGetObject(d.get(), i, &o), VK_OK);
        // The bytes are compared because EXPECT_EQ on the floats would take -0 for 0 and miss a
        // lost sign.
        EXPECT_TRUE(sameBytes(&o.line, &lines[i], sizeof(LineObject))) << "segment " << i;
    }
}

// Big drawings: the arrays grow through every size, from the heap into
// blocks of their own, and read back and copy exactly.
TEST(VectorStore, BigDrawingsReadBackAndCopyExactly) {
    TestDrawing d;
    const PenDesc p0 = pen(kRed), p1 = pen(kBlue);
    ASSERT_EQ(vkAddPen(d.get(), &p0), 0);
    ASSERT_EQ(vkAddPen(d.get(), &p1), 1);
    // All whole numbers up to 300000 are exact in a float, which holds them up to 16777216, so x =
    // i keeps neighbouring segments distinct.
    constexpr int kSegments = 300000;
    // Works out segment i from its index alone, so the reading loop can rebuild the expected
    // record without keeping 300000 of them.
    auto segment = [](int i) {
        // Chains of 50 segments, flat and 3D in turn, the pen changing with them.
        const int chain = i / 50;
        // Both ends of a segment get the same z, but it changes from one segment to the next in
        // the odd chains: segment 50 lies at z 1 and segment 51 at z 2. There the ends meet in x
        // and y but not in z.
        const float z = chain % 2 ? static_cast<float>(i % 7) : 0.0f;
        return line(pt(static_cast<float>(i), static_cast<float>(i % 13), z),
                    pt(static_cast<float>(i + 1), static_cast<float>((i + 1) % 13), z),
                    chain % 3 == 0 ? 0 : 1);
    };
    for (int i = 0; i < kSegments; ++i) {
        const LineObject l = segment(i);
        ASSERT_EQ(vkAddLine(d.get(), &l), VK_OK) << i;
        // Adds a polygon after segments 0, 1000, 2000 and so on up to 299000, which makes 300
        // polygons that break into the run of lines. The index arithmetic in the reading loop
        // depends on this spacing.
        if (i % 1000 == 0) {
            const PolygonObject q = polygon(pt(0, 0), pt(1, 0), pt(1, 1, 2), pt(0, 1), 0, VK_NO_ID);
            ASSERT_EQ(vkAddPolygon(d.get(), &q), VK_OK);
        }
    }
    // 300000 segments and 300 polygons, 300300 objects in all.
    ASSERT_EQ(vkObjectCount(d.get()), kSegments + kSegments / 1000);
    Drawing copy;
    vkDrawingInit(&copy);
    ASSERT_EQ(vkDrawingCopy(&copy, d.get()), VK_OK);
    // The two read in turn, each from where its own last read left off.
    const Drawing* drawings[] = {d.get(), &copy};
    for (int i = 0; i < kSegments; ++i) {
        // Reads only a sample: every 997th segment, the three from each multiple of 1000 on, which
        // lie around a polygon, and the last one.
        if (i % 997 != 0 && i % 1000 > 2 && i != kSegments - 1) continue;
        // Adds the number of polygons stored before segment i, which is i / 1000 rounded up.
        // Segment 1000 has one before it and sits at 1001; its own polygon takes 1002, so segment
        // 1001 sits at 1003.
        const int index = i + (i + 999) / 1000;  // a polygon follows every 1000th
        const LineObject expected = segment(i);
        for (const Drawing* from : drawings) {
            VkObject o;
            ASSERT_EQ(vkGetObject(from, index, &o), VK_OK);
            ASSERT_TRUE(sameBytes(&o.line, &expected, sizeof(LineObject))) << "segment " << i;
        }
    }
    EXPECT_EQ(vkDrawingFree(&copy), VK_OK);
}

// Runs a table of spoiled records against one drawing and checks the status of each, then that the
// counts have not moved. A second table does the same to a drawing that has no store.
TEST(VectorStore, RefusedRecordsAddNothing) {
    TestDrawing d;
    const PenDesc p = pen(kRed);
    const BrushDesc b = brush(kGreen);
    ASSERT_EQ(vkAddPen(d.get(), &p), 0);
    ASSERT_EQ(vkAddBrush(d.get(), &b), 0);

    // These records are acceptable as they stand. Each case copies one and changes a single field,
    // so the status can be put down to that field alone.
    const LineObject goodLine = line(pt(0, 0), pt(1, 1), 0);
    const PolygonObject goodPolygon = polygon(pt(0, 0), pt(1, 0), pt(1, 1), pt(0, 1), 0, 0);
    const EllipseObject goodArc = arc(pt(0, 0), 1, 1, 0, 90, 0);
    struct Case {
        const char* what;
        std::function<int32_t()> add;
        int32_t status;
    };
    // The statuses fall into groups: a wrong size or kind is VK_ERROR_BAD_RECORD, while an unknown
    // id, a coordinate that is not finite or a null pointer is VK_ERROR_BAD_PARAMETER. The
    // functions that add pens and brushes return an id, so they report a refusal as VK_NO_ID.
    const Case cases[] = {
        {"line size",
         [&] {
             LineObject l = goodLine;
             l.header.size = 51;
             return vkAddLine(d.get(), &l);
         },
         VK_ERROR_BAD_RECORD},
        {"line kind",
         [&] {
             LineObject l = goodLine;
             l.header.kind = OBJECT_KIND_POLYGON;
             return vkAddLine(d.get(), &l);
         },
         VK_ERROR_BAD_RECORD},
        {"missing pen",
         [&] {
             LineObject l = goodLine;
             // Only pen 0 exists, so 1 is the first id past the end.
             l.penId = 1;
             return vkAddLine(d.get(), &l);
         },
         VK_ERROR_BAD_PARAMETER},
        {"pen -1",
         [&] {
             LineObject l = goodLine;
             // A pen is required. The -1 that a polygon or an ellipse may carry as its brush is
             // refused here.
             l.penId = -1;
             return vkAddLine(d.get(), &l);
         },
         VK_ERROR_BAD_PARAMETER},
        {"NaN x",
         [&] {
             LineObject l = goodLine;
             l.end.x = kNaN;
             return vkAddLine(d.get(), &l);
         },
         VK_ERROR_BAD_PARAMETER},
        {"infinite z",
         [&] {
             LineObject l = goodLine;
             // z plays no part in the extents, yet it has to be finite like x and y.
             l.start.z = -kInf;
             return vkAddLine(d.get(), &l);
         },
         VK_ERROR_BAD_PARAMETER},
        {"polygon size",
         [&] {
             PolygonObject q = goodPolygon;
             q.header.size = 92;
             return vkAddPolygon(d.get(), &q);
         },
         VK_ERROR_BAD_RECORD},
        {"missing brush",
         [&] {
             PolygonObject q = goodPolygon;
             q.brushId = 1;
             return vkAddPolygon(d.get(), &q);
         },
         VK_ERROR_BAD_PARAMETER},
        {"brush -2",
         [&] {
             PolygonObject q = goodPolygon;
             // -1 is accepted as a brush id, as the square and whole ellipses below use it, so -2
             // is the first negative value to be refused.
             q.brushId = -2;
             return vkAddPolygon(d.get(), &q);
         },
         VK_ERROR_BAD_PARAMETER},
        {"corner NaN",
         [&] {
             PolygonObject q = goodPolygon;
             // Spoils the last of the four corners, so a check that stops early would let it
             // through.
             q.corners[3].y = kNaN;
             return vkAddPolygon(d.get(), &q);
         },
         VK_ERROR_BAD_PARAMETER},
        {"ellipse kind",
         [&] {
             EllipseObject e = goodArc;
             e.header.kind = OBJECT_KIND_LINE;
             return vkAddEllipse(d.get(), &e);
         },
         VK_ERROR_BAD_RECORD},
        {"arc end NaN",
         [&] {
             EllipseObject e = goodArc;
             // An arc's end points are read, so NaN is refused in them. The whole ellipse further
             // down shows the opposite case.
             e.end.x = kNaN;
             return vkAddEllipse(d.get(), &e);
         },
         VK_ERROR_BAD_PARAMETER},
        {"radius inf",
         [&] {
             EllipseObject e = goodArc;
             e.radii.y = kInf;
             return vkAddEllipse(d.get(), &e);
         },
         VK_ERROR_BAD_PARAMETER},
        {"null record", [&] { return vkAddLine(d.get(), nullptr); }, VK_ERROR_BAD_PARAMETER},
        {"null drawing", [&] { return vkAddLine(nullptr, &goodLine); }, VK_ERROR_BAD_PARAMETER},
        {"pen size",
         [&] {
             PenDesc q = p;
             q.size = 23;
             return vkAddPen(d.get(), &q);
         },
         VK_NO_ID},
        {"brush size",
         [&] {
             BrushDesc q = b;
             q.size = 24;
             return vkAddBrush(d.get(), &q);
         },
         VK_NO_ID},
        {"null pen", [&] { return vkAddPen(d.get(), nullptr); }, VK_NO_ID},
    };
    // The lambdas capture by reference and run only here, one after another on the same drawing.
    // If a case were wrongly accepted, the counts below would show it as well as its status.
    for (const Case& c : cases) EXPECT_EQ(c.add(), c.status) << c.what;
    // No object was stored, and the pen and brush counts still show just the two records added at
    // the start.
    EXPECT_EQ(vkObjectCount(d.get()), 0);
    EXPECT_EQ(vkPenCount(d.get()), 1);
    EXPECT_EQ(vkBrushCount(d.get()), 1);

    // The end points of a whole ellipse are not read, whatever they hold.
    EllipseObject whole = ellipse(pt(0, 0), 1, 1, 0, -1);
    // The same value that gets an arc refused. The ellipse is still added, because its end points
    // have no meaning.
    whole.start.x = kNaN;
    EXPECT_EQ(vkAddEllipse(d.get(), &whole), VK_OK);
    // An empty drawing has no pens yet, and gets no store from a refusal: a
    // well-formed object names a pen that is not there, a malformed one is
    // refused for its record.
    TestDrawing empty;
    LineObject shortLine = goodLine;
    shortLine.header.size = 48;
    PolygonObject square = polygon(pt(0, 0), pt(1, 0), pt(1, 1), pt(0, 1), 0, -1);
    // Right size and contents for a polygon but the kind of an ellipse, so only the check of the
    // kind can refuse it.
    PolygonObject mislabelled = square;
    mislabelled.header.kind = OBJECT_KIND_ELLIPSE;
    EllipseObject round = ellipse(pt(0, 0), 1, 1, 0, -1);
    EllipseObject longEllipse = round;
    longEllipse.header.size = 96;
    const Case emptyCases[] = {
        {"line", [&] { return vkAddLine(empty.get(), &goodLine); }, VK_ERROR_BAD_PARAMETER},
        {"short line", [&] { return vkAddLine(empty.get(), &shortLine); }, VK_ERROR_BAD_RECORD},
        {"polygon", [&] { return vkAddPolygon(empty.get(), &square); }, VK_ERROR_BAD_PARAMETER},
        {"polygon of another kind", [&] { return vkAddPolygon(empty.get(), &mislabelled); },
         VK_ERROR_BAD_RECORD},
        {"ellipse", [&] { return vkAddEllipse(empty.get(), &round); }, VK_ERROR_BAD_PARAMETER},
        {"long ellipse", [&] { return vkAddEllipse(empty.get(), &longEllipse); },
         VK_ERROR_BAD_RECORD},
    };
    for (const Case& c : emptyCases) EXPECT_EQ(c.add(), c.status) << "empty drawing, " << c.what;
    // None of the six refusals may have allocated anything, so the handle is still null.
    EXPECT_EQ(empty.d.store, nullptr);
}

// The next segment of an open chain takes a short way of its own: what it
// refuses is refused as anywhere else, leaves the chain as it was, and the
// chain then goes on; a copy goes on with a chain of its own. The extents
// keep the first of two zeros that compare equal.
TEST(VectorStore, SegmentsAtAChainsEndAreCheckedAsAnyOther) {
    // Runs everything twice, since a chain at z 0 and one at z 2 have to behave alike.
    for (const float z : {0.0f, 2.0f}) {
        SCOPED_TRACE(z == 0 ? "flat chain" : "3D chain");
        TestDrawing d;
        const PenDesc p = pen(kRed);
        ASSERT_EQ(vkAddPen(d.get(), &p), 0);
        // The signs of the zeros are chosen for the extents below: y starts at -0 and x at +0, and
        // later points bring the opposite sign.
        const LineObject first = line(pt(0, -0.0f, z), pt(-0.0f, 1, z), 0);
        ASSERT_EQ(vkAddLine(d.get(), &first), VK_OK);
        // Starts with the very bits first ends with, -0 included, so it continues the chain. The
        // cases spoil only its header, its pen or its end, which leaves the start still joined.
        const LineObject next = line(pt(-0.0f, 1, z), pt(0, 0, z), 0);
        struct Case {
            const char* what;
            std::function<void(LineObject&)> spoil;
            int32_t status;
        };
        const Case cases[] = {
            {"size", [](LineObject& l) { l.header.size = 56; }, VK_ERROR_BAD_RECORD},
            {"kind", [](LineObject& l) { l.header.kind = OBJECT_KIND_ELLIPSE; },
             VK_ERROR_BAD_RECORD},
            {"missing pen", [](LineObject& l) { l.penId = 1; }, VK_ERROR_BAD_PARAMETER},
            {"NaN x", [](LineObject& l) { l.end.x = kNaN; }, VK_ERROR_BAD_PARAMETER},
            {"infinite x", [](LineObject& l) { l.end.x = -kInf; }, VK_ERROR_BAD_PARAMETER},
            {"NaN y", [](LineObject& l) { l.end.y = -kNaN; }, VK_ERROR_BAD_PARAMETER},
            {"infinite y", [](LineObject& l) { l.end.y = kInf; }, VK_ERROR_BAD_PARAMETER},
            {"NaN z", [](LineObject& l) { l.end.z = kNaN; }, VK_ERROR_BAD_PARAMETER},
            {"infinite z", [](LineObject& l) { l.end.z = kInf; }, VK_ERROR_BAD_PARAMETER},
        };
        for (const Case& c : cases) {
            // A fresh copy for each case, so the faults don't add up and next stays good for the
            // real add after the loop.
            LineObject l = next;
            c.spoil(l);
            EXPECT_EQ(vkAddLine(d.get(), &l), c.status) << c.what;
            // Only first is stored. Checked after each case, so the one that slipped through is
            // named.
            EXPECT_EQ(vkObjectCount(d.get()), 1) << c.what;
        }
        // The chain must still accept its proper continuation after nine refusals.
        ASSERT_EQ(vkAddLine(d.get(), &next), VK_OK);
        Drawing copy;
        vkDrawingInit(&copy);
        ASSERT_EQ(vkDrawingCopy(&copy, d.get()), VK_OK);
        // Both drawings are now extended from the same point (0, 0, z), in different directions.
        // If the copy shared its chain with the source, one of the two new segments would show up
        // in the other drawing.
        const LineObject last = line(pt(0, 0, z), pt(3, -2, z), 0);
        ASSERT_EQ(vkAddLine(&copy, &last), VK_OK);
        const LineObject other = line(pt(0, 0, z), pt(0, 5, z), 0);
        ASSERT_EQ(vkAddLine(d.get(), &other), VK_OK);
        const LineObject made[] = {first, next, last};
        ASSERT_EQ(vkObjectCount(&copy), 3);
        for (int i = 0; i < 3; ++i) {
            VkObject o;
            ASSERT_EQ(vkGetObject(&copy, i, &o), VK_OK);
            EXPECT_TRUE(sameBytes(&o.line, &made[i], sizeof(LineObject))) << "segment " << i;
        }
        VkObject o;
        ASSERT_EQ(vkGetObject(d.get(), 2, &o), VK_OK);
        EXPECT_TRUE(sameBytes(&o.line, &other, sizeof(LineObject)));
        // The first drawing has the points (0, -0), (-0, 1), (0, 0) and (0, 5). Its smallest and
        // largest x are both the +0 met first, and its smallest y is the -0 met first. The copy
        // ends at (3, -2) instead, which gives 0, -2, 3, 1.
        struct Expected {
            Drawing* drawing;
            double minX, minY, maxX, maxY;
        };
        for (const Expected& x :
             {Expected{d.get(), 0.0, -0.0, 0.0, 5}, Expected{&copy, 0, -2, 3, 1}}) {
            ASSERT_EQ(vkFinish(x.drawing), VK_OK);
            VkExtents e;
            ASSERT_EQ(vkGetExtents(x.drawing, &e), VK_OK);
            EXPECT_EQ(e.minX, x.minX);
            // EXPECT_EQ holds for 0.0 against -0.0, so the sign has to be checked on its own.
            EXPECT_EQ(std::signbit(e.minX), std::signbit(x.minX));
            EXPECT_EQ(std::signbit(e.maxX), std::signbit(x.maxX));
            EXPECT_EQ(e.minY, x.minY);
            EXPECT_EQ(std::signbit(e.minY), std::signbit(x.minY));
            EXPECT_EQ(e.maxX, x.maxX);
            EXPECT_EQ(e.maxY, x.maxY);
        }
        EXPECT_EQ(vkDrawingFree(&copy), VK_OK);
    }
}

// Passes a handle that is not a drawing, then null pointers, to the functions and expects each to
// answer with an error instead of crashing.
TEST(VectorStore, BadHandlesAreStatuses) {
    Drawing garbage;
    vkDrawingInit(&garbage);
    // Makes the handle nonzero but no store that was ever handed out. A null handle would not do,
    // since that is an ordinary empty drawing.
    std::memset(&garbage.store, 0x5A, sizeof garbage.store);
    const PenDesc p = pen(kRed);
    const LineObject l = line(pt(0, 0), pt(1, 1), 0);
    VkExtents e;
    int32_t w = 10, h = 10;
    EXPECT_EQ(vkAddPen(&garbage, &p), VK_NO_ID);
    EXPECT_LT(vkAddLine(&garbage, &l), 0);
    EXPECT_LT(vkObjectCount(&garbage), 0);
    EXPECT_LT(vkGetExtents(&garbage, &e), 0);
    EXPECT_LT(vkFinish(&garbage), 0);
    EXPECT_LT(vkFitSize(&garbage, 0, &w, &h), 0);
    EXPECT_LT(vkRender(&garbage, nullptr), 0);
    // Reports the bad handle and still clears it, so the drawing is empty afterwards.
    EXPECT_LT(vkDrawingFree(&garbage), 0);
    EXPECT_EQ(garbage.store, nullptr);
    EXPECT_LT(vkDrawingInit(nullptr), 0);
    EXPECT_LT(vkDrawingFree(nullptr), 0);
    EXPECT_LT(vkFinish(nullptr), 0);
    // A negative status, not 0, which would look like a drawing without pens.
    EXPECT_LT(vkPenCount(nullptr), 0);
}

// Follows the count of live drawings through copying, replacing and freeing. It is compared with
// the value at the start, not with zero, so drawings alive elsewhere don't matter.
TEST(VectorStore, CopiesAreDeepAndEverythingIsReleased) {
    const int64_t before = vkLiveDrawings();
    {
        Drawing source, copy;
        vkDrawingInit(&source);
        vkDrawingInit(&copy);
        EXPECT_EQ(vkDrawingFree(&source), VK_OK);  // empty: nothing to release
        fillSample(&source);
        // These fields lie in the Drawing record itself and not behind its store, so the copy has
        // to carry them over separately.
        source.backgroundMode = 1;
        source.backgroundColor = 0x00123456;
        source.destinationRect = KRect{1, 2, 3, 4};
        source.reserved64[0] = 99;  // not one of the record's own words

        ASSERT_EQ(vkDrawingCopy(&copy, &source), VK_OK);
        // Equal handles would mean a shared store, and freeing the source would then take the
        // copy's objects with it.
        EXPECT_NE(copy.store, source.store);
        EXPECT_EQ(copy.backgroundMode, 1);
        EXPECT_EQ(copy.backgroundColor, 0x00123456u);
        EXPECT_EQ(copy.destinationRect.bottom, 4);
        EXPECT_EQ(copy.reserved64[0], 0);

        // Copying again over a destination that holds a drawing replaces it.
        ASSERT_EQ(vkDrawingCopy(&copy, &source), VK_OK);
        // One for the source and one for the copy. Had the second copy kept the store it replaced,
        // this would be before + 3.
        EXPECT_EQ(vkLiveDrawings(), before + 2);
        // Copying a drawing onto itself has to succeed without releasing the store it is reading
        // from.
        EXPECT_EQ(vkDrawingCopy(&source, &source), VK_OK);

        ASSERT_EQ(vkDrawingFree(&source), VK_OK);
        EXPECT_EQ(source.store, nullptr);
        EXPECT_EQ(vkDrawingFree(&source), VK_OK);  // freed twice
        // A freed drawing counts as empty and answers 0, unlike a bad handle, which gives a
        // negative status.
        EXPECT_EQ(vkObjectCount(&source), 0);
        ASSERT_EQ(vkObjectCount(&copy), 4);
        VkObject o;
        // Object 3 is the arc fillSample added last. Reading it after the source is gone shows
        // that the copy holds its own records.
        ASSERT_EQ(vkGetObject(&copy, 3, &o), VK_OK);
        EXPECT_EQ(o.ellipse.fullEllipse, 0u);
        EXPECT_EQ(o.ellipse.penId, 0);

        // An empty source empties the destination.
        ASSERT_EQ(vkDrawingCopy(&copy, &source), VK_OK);
        EXPECT_EQ(vkObjectCount(&copy), 0);
        EXPECT_EQ(vkDrawingFree(&copy), VK_OK);
        EXPECT_LT(vkDrawingCopy(nullptr, &source), 0);
    }
    // The number is back where it started, so no store made in the block is left over.
    EXPECT_EQ(vkLiveDrawings(), before);
}

// Each case adds its objects to a new drawing, finishes it and compares the box in the order minX,
// minY, maxX, maxY.
TEST(VectorStore, ExtentsCoverObjectsInXAndY) {
    struct Case {
        const char* what;
        std::function<void(Drawing*)> add;
        double minX, minY, maxX, maxY;
    };
    const Case cases[] = {
        {"line, z ignored",
         [](Drawing* d) {
             // z of 1e9 at either end must leave the box at -1, -4, 3, 8.
             LineObject l = line(pt(3, -4, 1e9f), pt(-1, 8, -1e9f), 0);
             vkAddLine(d, &l);
         },
         -1, -4, 3, 8},
        {"ellipse, negative radii",
         [](Drawing* d) {
             // Radii count by their size: 10 less and plus 5 gives 5 to 15, and 20 less and plus 2
             // gives 18 to 22.
             EllipseObject e = ellipse(pt(10, 20), -5, -2, 0, -1);
             vkAddEllipse(d, &e);
         },
         5, 18, 15, 22},
        {"arc 0..90",
         [](Drawing* d) {
             EllipseObject e = arc(pt(0, 0), 100, 100, 0, 90, 0);
             vkAddEllipse(d, &e);
         },
         0, 0, 100, 100},
        {"arc 90..270",
         [](Drawing* d) {
             // The sweep runs from (0, 50) through (-100, 0) at 180 degrees to (0, -50). The two
             // ends alone would give a box of no width, so the axis points passed on the way have
             // to count.
             EllipseObject e = arc(pt(0, 0), 100, 50, 90, 270, 0);
             vkAddEllipse(d, &e);
         },
         -100, -50, 0, 50},
        {"arc 270..90 through 0",
         [](Drawing* d) {
             // The start angle is greater than the end angle, so the sweep passes 0 degrees and
             // takes in (100, 0), but not (-100, 0).
             EllipseObject e = arc(pt(0, 0), 100, 50, 270, 90, 0);
             vkAddEllipse(d, &e);
         },
         0, -50, 100, 50},
        {"arc 45..135",
         [](Drawing* d) {
             // The ends lie at about (70.7, 70.7) and (-70.7, 70.7) and set x and the smallest y.
             // The largest y, 100, comes from the point at 90 degrees between them.
             EllipseObject e = arc(pt(0, 0), 100, 100, 45, 135, 0);
             vkAddEllipse(d, &e);
         },
         -100 * std::sqrt(0.5), 100 * std::sqrt(0.5), 100 * std::sqrt(0.5), 100},
        {"arc with coincident ends is whole",
         [](Drawing* d) {
             // Both angles are 30, so the ends coincide and the sweep is a full turn: 5 less and
             // plus 10 in x, 5 less and plus 20 in y.
             EllipseObject e = arc(pt(5, 5), 10, 20, 30, 30, 0);
             vkAddEllipse(d, &e);
         },
         -5, -15, 15, 25},
        {"polygon and line together",
         [](Drawing* d) {
             // The box is the union of both: the line gives the left side -5 and the top value 9,
             // the square gives 0 and 2.
             PolygonObject q = polygon(pt(0, 0), pt(2, 0), pt(2, 2), pt(0, 2), 0, -1);
             LineObject l = line(pt(-5, 1), pt(1, 9), 0);
             vkAddPolygon(d, &q);
             vkAddLine(d, &l);
         },
         -5, 0, 2, 9},
    };
    for (const Case& c : cases) {
        TestDrawing d;
        const PenDesc p = pen(kBlack);
        // The objects name pen 0 and would be refused without it. The case functions ignore the
        // statuses, so a refusal would show up only as wrong or invalid extents.
        vkAddPen(d.get(), &p);
        c.add(d.get());
        ASSERT_EQ(vkFinish(d.get()), VK_OK);
        VkExtents e;
        ASSERT_EQ(vkGetExtents(d.get(), &e), VK_OK);
        EXPECT_EQ(e.valid, 1) << c.what;
        // The end points of an arc are stored as floats, so the box is compared within a
        // tolerance.
        EXPECT_NEAR(e.minX, c.minX, 1e-3) << c.what;
        EXPECT_NEAR(e.minY, c.minY, 1e-3) << c.what;
        EXPECT_NEAR(e.maxX, c.maxX, 1e-3) << c.what;
        EXPECT_NEAR(e.maxY, c.maxY, 1e-3) << c.what;
    }
    TestDrawing empty;
    // Filled with ones, valid included, so the 0 below can only come from the call.
    VkExtents e{1, 1, 1, 1, 1};
    ASSERT_EQ(vkGetExtents(empty.get(), &e), VK_OK);
    EXPECT_EQ(e.valid, 0);
    EXPECT_LT(vkGetExtents(empty.get(), nullptr), 0);
}

// A drawing whose extents are a box of the given size.
void boxDrawing(Drawing* d, float w, float h) {
    const PenDesc p = pen(kBlack);
    vkAddPen(d, &p);
    // A diagonal from the origin spans exactly w by h. A zero side is allowed and makes the
    // degenerate boxes of the table.
    const LineObject l = line(pt(0, 0), pt(w, h), 0);
    vkAddLine(d, &l);
}

TEST(VectorStore, FitSizeModes) {
    struct Case {
        float extentW, extentH;
        int32_t mode, w, h, wantW, wantH;
    };
    // Keeping the width ignores the given height: 300 * 100 / 200 = 150. The aspect mode takes the
    // smaller scale, so 1000 by 100 gives min(5, 1) = 1 and a size of 200 by 100. The modes 7 and
    // -1 give the same results as the aspect mode.
    const Case cases[] = {
        {200, 100, VK_FIT_NONE, 300, 300, 300, 300},
        {200, 100, VK_FIT_KEEP_WIDTH, 300, 50, 300, 150},
        {200, 100, VK_FIT_KEEP_HEIGHT, 77, 50, 100, 50},
        {200, 100, VK_FIT_ASPECT, 400, 400, 400, 200},
        {200, 100, VK_FIT_ASPECT, 100, 400, 100, 50},
        {200, 100, VK_FIT_ASPECT, 1000, 100, 200, 100},
        {200, 100, 7, 1000, 100, 200, 100},
        {200, 100, -1, 400, 400, 400, 200},
        {3, 2, VK_FIT_KEEP_WIDTH, 5, 1, 5, 3},                     // 3.33 rounds to 3
        {3, 2, VK_FIT_KEEP_HEIGHT, 1, 5, 8, 5},                    // 7.5 rounds to 8
        {1000, 1, VK_FIT_KEEP_WIDTH, 100, 100, 100, 1},            // at least 1
        {1, 1e30f, VK_FIT_KEEP_WIDTH, 100, 100, 100, 2147483647},  // clamped
        {200, 100, VK_FIT_KEEP_WIDTH, 0, 7, 1, 1},                 // sides of at least 1
        {100, 0, VK_FIT_ASPECT, 123, 45, 123, 45},                 // degenerate: left alone
        {0, 100, VK_FIT_KEEP_WIDTH, 123, 45, 123, 45},
        {0, 0, VK_FIT_KEEP_HEIGHT, 123, 45, 123, 45},
    };
    for (const Case& c : cases) {
        TestDrawing d;
        boxDrawing(d.get(), c.extentW, c.extentH);
        // The sizes go in and come out through the same variables, so they are set anew for each
        // case.
        int32_t w = c.w, h = c.h;
        ASSERT_EQ(vkFitSize(d.get(), c.mode, &w, &h), VK_OK);
        EXPECT_EQ(w, c.wantW) << c.extentW << "x" << c.extentH << " mode " << c.mode;
        EXPECT_EQ(h, c.wantH) << c.extentW << "x" << c.extentH << " mode " << c.mode;
    }
    TestDrawing empty;
    // Without extents there is no ratio to fit to, so the call succeeds and leaves both values as
    // they are.
    int32_t w = 123, h = 45;
    EXPECT_EQ(vkFitSize(empty.get(), VK_FIT_ASPECT, &w, &h), VK_OK);
    EXPECT_EQ(w, 123);
    EXPECT_EQ(h, 45);
    EXPECT_LT(vkFitSize(empty.get(), VK_FIT_ASPECT, nullptr, &h), 0);
    EXPECT_LT(vkFitSize(empty.get(), VK_FIT_ASPECT, &w, nullptr), 0);
    EXPECT_LT(vkFitSize(nullptr, VK_FIT_ASPECT, &w, &h), 0);
}

// Quarter turns must come out exact, other angles close. Angles outside 0 to 359 are first brought
// into that range, so -90 counts as 270 and 450 as 90.
TEST(VectorStore, SineAndCosineOfWholeDegrees) {
    struct Case {
        int32_t degrees;
        double sine, cosine;
    };
    // Compared for equality. A plain library sine of 180 degrees in radians gives about 1.2e-16
    // and not 0, because pi itself is rounded, so these angles need exact results of their own.
    const Case exact[] = {
        {0, 0, 1},    {90, 1, 0},  {180, 0, -1}, {270, -1, 0},       {360, 0, 1}, {-90, -1, 0},
        {-270, 1, 0}, {450, 1, 0}, {-720, 0, 1}, {2147483520, 0, 1},  // 360 * 5965232
    };
    for (const Case& c : exact) {
        EXPECT_EQ(vkSinDeg(c.degrees), c.sine) << c.degrees;
        EXPECT_EQ(vkCosDeg(c.degrees), c.cosine) << c.degrees;
    }
    const double rad = 3.14159265358979323846 / 180;
    // INT32_MAX reduces to 127 degrees, INT32_MIN to 232.
    const int32_t other[][2] = {{30, 30}, {-30, 330}, {2147483647, 127}, {-2147483647 - 1, 232}};
    // The first number is passed to the function and the second is the same angle within one turn,
    // for the library to work out. The smallest value is written as a subtraction because
    // 2147483648 does not fit an int.
    for (const auto& c : other) {
        EXPECT_NEAR(vkSinDeg(c[0]), std::sin(c[1] * rad), 1e-12) << c[0];
        EXPECT_NEAR(vkCosDeg(c[0]), std::cos(c[1] * rad), 1e-12) << c[0];
    }
}

TEST(VectorStore, CopyPointCopiesTheWholeRecord) {
    // The destination starts zeroed and all four members of the source are nonzero, so a member
    // that was not copied would show, the last one included.
    DrawPoint from{1.5f, -2.5f, 3.5f, 0xDEADBEEF}, to{};
    EXPECT_EQ(vkCopyPoint(&to, &from), VK_OK);
    EXPECT_TRUE(sameBytes(&to, &from, sizeof to));
    EXPECT_LT(vkCopyPoint(nullptr, &from), 0);
    EXPECT_LT(vkCopyPoint(&to, nullptr), 0);
}

}  // namespace
