// Pens and brushes from symbology, through the one-entry caches.
#include "convert/symbology.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/converter_setup.h"

namespace {

using converttest::bytesOf;
using converttest::ConvertTest;
using testkernel::countOf;

class Symbology : public ConvertTest {
  protected:
    // Stores the word low byte first, as the converter reads it: 0x0309 becomes 09 03.
    int32_t pen(uint16_t symbology) {
        const uint8_t word[2] = {static_cast<uint8_t>(symbology),
                                 static_cast<uint8_t>(symbology >> 8)};
        return dgn::dgnGetPen(&ctx, word);
    }
    // graphicGroup, attributeIndex, properties, symbology.
    int32_t brush(uint16_t properties, uint16_t symbology) {
        // The first two words are filler; the expected brushes depend only on the last two.
        const uint8_t words[8] = {0xEE,
                                  0xEE,
                                  0xEE,
                                  0xEE,
                                  static_cast<uint8_t>(properties),
                                  static_cast<uint8_t>(properties >> 8),
                                  static_cast<uint8_t>(symbology),
                                  static_cast<uint8_t>(symbology >> 8)};
        return dgn::dgnGetBrush(&ctx, words);
    }
    // Needs at least one recorded pen, because back() on an empty container is undefined.
    PenDesc lastPen() const { return drawn().pens.back(); }
    BrushDesc lastBrush() const { return drawn().brushes.back(); }
};

// Bit 15 of the properties word: set gives brush style 1, clear gives style 0.
constexpr uint16_t kHollow = 0x8000;

// A matching descriptor alone must not count as a hit: before the first kernel call there is no id
// to return, so both requests have to go through.
TEST_F(Symbology, FirstRequestsAlwaysCallTheKernel) {
    // Both descriptors equal the initial cache contents.
    EXPECT_EQ(pen(0), 0);
    EXPECT_EQ(brush(kHollow, 0), 0);
    ASSERT_EQ(countOf("vkAddPen"), 1u);
    ASSERT_EQ(countOf("vkAddBrush"), 1u);
    EXPECT_EQ(bytesOf(lastPen()), bytesOf(PenDesc{24, 1, 0, 1, 0, 0}));
    EXPECT_EQ(bytesOf(lastBrush()), bytesOf(BrushDesc{20, 1, 1, 0, 1}));
    // The kernel is handed the cache fields themselves.
    EXPECT_EQ(testkernel::callsOf("vkAddPen")[0].args[1],
              static_cast<int64_t>(reinterpret_cast<uintptr_t>(&ctx.cachedPen)));
    EXPECT_EQ(testkernel::callsOf("vkAddBrush")[0].args[1],
              static_cast<int64_t>(reinterpret_cast<uintptr_t>(&ctx.cachedBrush)));
}

// The low three bits are the style, the next five the weight and the high byte the colour index.
// 0x0309 is thus style 1, weight 1, colour 3, which gives pen style 2, width 2 (weight plus one)
// and red, 0x000000FF, with red in the lowest byte.
TEST_F(Symbology, PenDescriptorFromSymbology) {
    struct Case {
        uint16_t symbology;
        int32_t style, width;
        uint32_t color;
    };
    const Case cases[] = {
        {0x0309, 2, 2, 0x000000FF},
        {fixture::symbology(1, 0, 0), 0, 1, 0x00FF0000},
        {fixture::symbology(9, 31, 0), 0, 32, 0x003F3F3F},
        {fixture::symbology(4, 5, 2), 1, 6, 0x0000FFFF},
        {fixture::symbology(5, 0, 3), 1, 1, 0x00FF00FF},
        {fixture::symbology(7, 0, 4), 3, 1, 0x00FFFF00},
        {fixture::symbology(2, 0, 5), 1, 1, 0x0000FF00},
        {fixture::symbology(200, 0, 6), 4, 1, 0},
        {fixture::symbology(255, 0, 7), 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbology);
        pen(c.symbology);
        EXPECT_EQ(bytesOf(lastPen()), bytesOf(PenDesc{24, 1, c.style, c.width, 0, c.color}));
    }
    // Neighbouring cases differ in their descriptors, so none is answered from the cache.
    EXPECT_EQ(countOf("vkAddPen"), sizeof cases / sizeof cases[0]);
}

TEST_F(Symbology, OneEntryCacheComparesTheComposedDescriptor) {
    // The two differ only in colour index, so the colour alone has to cause the miss.
    const uint16_t a = fixture::symbology(3, 2, 1), b = fixture::symbology(1, 2, 1);
    EXPECT_EQ(pen(a), 0);
    EXPECT_EQ(pen(a), 0);
    EXPECT_EQ(countOf("vkAddPen"), 1u);
    EXPECT_EQ(pen(b), 1);
    EXPECT_EQ(pen(a), 2);  // no search among older pens
    EXPECT_EQ(countOf("vkAddPen"), 3u);

    // Indices 0 and 6 are both black: one pen.
    EXPECT_EQ(pen(fixture::symbology(0)), 3);
    EXPECT_EQ(pen(fixture::symbology(6)), 3);
    EXPECT_EQ(countOf("vkAddPen"), 4u);

    // A new colour for the same index makes a new pen.
    ctx.colorTable.entries[6][1] = 0x80;
    // The symbology word is unchanged, but its composed colour goes from black to 0x00008000, so a
    // cache keyed on the word or the index would wrongly return pen 3.
    EXPECT_EQ(pen(fixture::symbology(6)), 4);
    EXPECT_EQ(lastPen().color, 0x00008000u);
}

TEST_F(Symbology, BrushStyleAndColour) {
    const uint16_t red = fixture::symbology(3), blue = fixture::symbology(1);
    EXPECT_EQ(brush(0, red), 0);
    EXPECT_EQ(bytesOf(lastBrush()), bytesOf(BrushDesc{20, 1, 0, 0x000000FF, 1}));
    // Only the colour index of the symbology reaches the brush, so this composes the same
    // descriptor and returns brush 0.
    EXPECT_EQ(brush(0, fixture::symbology(3, 7, 7)), 0);  // weight and style do not matter
    // Hollow keeps the cached colour, whatever the element's index.
    EXPECT_EQ(brush(kHollow, blue), 1);
    EXPECT_EQ(bytesOf(lastBrush()), bytesOf(BrushDesc{20, 1, 1, 0x000000FF, 1}));
    // Another property bit and another colour index still compose the hollow brush with the cached
    // red, so it is a hit.
    EXPECT_EQ(brush(kHollow | 0x0800, fixture::symbology(9)), 1);
    // Going back to solid takes the element's own colour again, so style and colour both change.
    EXPECT_EQ(brush(0, blue), 2);
    EXPECT_EQ(bytesOf(lastBrush()), bytesOf(BrushDesc{20, 1, 0, 0x00FF0000, 1}));
    EXPECT_EQ(countOf("vkAddBrush"), 3u);
}

// A failed add leaves -1 as the cached id, so an identical request must retry instead of returning
// the failure from the cache. The failed call counts too, hence two calls for each kind.
TEST_F(Symbology, RequestAfterAFailureCallsTheKernelAgain) {
    testkernel::failNth("vkAddPen", 1);
    testkernel::failNth("vkAddBrush", 1);
    EXPECT_EQ(pen(0x0309), -1);
    EXPECT_EQ(ctx.cachedPenId, -1);
    EXPECT_EQ(pen(0x0309), 0);
    EXPECT_EQ(brush(0, 0x0309), -1);
    EXPECT_EQ(brush(0, 0x0309), 0);
    EXPECT_EQ(countOf("vkAddPen"), 2u);
    EXPECT_EQ(countOf("vkAddBrush"), 2u);
    // The retry's pen is now cached, and the brush requests in between did not disturb it, so the
    // count stays at two.
    EXPECT_EQ(pen(0x0309), 0);
    EXPECT_EQ(countOf("vkAddPen"), 2u);
}

}  // namespace
