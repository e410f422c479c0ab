// The vector toolkit's device geometry on its own.
#include <gtest/gtest.h>

#include "toolkit/vector/render/geometry.h"

namespace {

using vk::Box;
using vk::clipSegment;
using vk::DevicePoint;

bool inside(DevicePoint p, const Box& b) {
    return p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY;
}

TEST(VectorGeometry, SegmentsAreCutToTheBox) {
    const Box box{-3, -3, 3, 19};
    struct Case {
        const char* what;
        DevicePoint a, b;
        bool kept;
        DevicePoint cutA, cutB;
    };
    const Case cases[] = {
        {"inside", {0, 0}, {1, 2}, true, {0, 0}, {1, 2}},
        {"across", {-10, 0}, {10, 0}, true, {-3, 0}, {3, 0}},
        {"out and in", {0, 30}, {0, 10}, true, {0, 19}, {0, 10}},
        {"beside", {-10, -10}, {-10, 10}, false, {}, {}},
        {"past a corner", {2, -10}, {10, -2}, false, {}, {}},
    };
    for (const Case& k : cases) {
        DevicePoint a = k.a, b = k.b;
        ASSERT_EQ(clipSegment(a, b, box), k.kept) << k.what;
        if (!k.kept) continue;
        EXPECT_DOUBLE_EQ(a.x, k.cutA.x) << k.what;
        EXPECT_DOUBLE_EQ(a.y, k.cutA.y) << k.what;
        EXPECT_DOUBLE_EQ(b.x, k.cutB.x) << k.what;
        EXPECT_DOUBLE_EQ(b.y, k.cutB.y) << k.what;
    }
}

TEST(VectorGeometry, CutsOfFarOffSegmentsStayOnTheBox) {
    // An outline segment of an ellipse some 10^37 pixels across, found by
    // the fuzzer: computed in the ends' scale, the cut lay 2^32 pixels out,
    // which the outline renderer's integer coordinates cannot hold.
    const Box box{-3, -3, 3, 19};
    DevicePoint a{2.3349716732453689e+25, 2.6734170432973769e-13};
    DevicePoint b{-4.4083635662257521e+37, 9.4123866523077027e-06};
    if (clipSegment(a, b, box)) {
        EXPECT_TRUE(inside(a, box)) << a.x << ", " << a.y;
        EXPECT_TRUE(inside(b, box)) << b.x << ", " << b.y;
    }
}

}  // namespace
