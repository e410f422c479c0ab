// The built-in colours and the loading of colour-table elements.
#include "convert/color_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "convert/symbology.h"
#include "dgn/element.h"
#include "dgnfilter/status.h"
#include "tests/support/converter_setup.h"

namespace {

using converttest::Bytes;
using converttest::ConvertTest;

// Blue, green, red, reserved of the built-in table.
std::array<uint8_t, 4> defaultEntry(int i) {
    // Entries without a case of their own, such as 0, 6, 8 and everything from 10 up, are expected
    // to be black. Entry 4 is blue 0, green 255, red 255, which is yellow.
    switch (i) {
        case 1:
            return {255, 0, 0, 0};
        case 2:
            return {0, 255, 0, 0};
        case 3:
            return {0, 0, 255, 0};
        case 4:
            return {0, 255, 255, 0};
        case 5:
            return {255, 0, 255, 0};
        case 7:
            return {255, 255, 0, 0};
        case 9:
            return {63, 63, 63, 0};
        default:
            return {0, 0, 0, 0};
    }
}

void expectDefaults(const dgn::ColorTable& table) {
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        const std::array<uint8_t, 4> expected = defaultEntry(i);
        EXPECT_EQ(0, std::memcmp(table.entries[i], expected.data(), 4));
    }
}

// Red equals the index, so an entry stored in the wrong slot shows up; entry 2, for example, is
// red 2, green 253, blue 88.
std::array<fixture::Rgb, 256> distinctColors() {
    std::array<fixture::Rgb, 256> colors;
    for (int i = 0; i < 256; ++i) {
        colors[i] = fixture::Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                 static_cast<uint8_t>(i ^ 0x5A)};
    }
    // Three unequal channels with easy values, so that the pen colour checked later reveals any
    // swap of red and blue.
    colors[1] = fixture::Rgb{10, 20, 30};
    return colors;
}

TEST(ColorTable, DefaultsAreTheBuiltInColours) { expectDefaults(dgn::DefaultColorTable); }

using ColorTableLoad = ConvertTest;

TEST_F(ColorTableLoad, ReplacesAllEntriesAndLeavesTheDefaultsAlone) {
    const std::array<fixture::Rgb, 256> colors = distinctColors();
    load(fixture::colorTable(colors));
    ASSERT_EQ(ctx.reader.elementLength, dgn::kColorTableLength);
    // Snapshot of the raw element, compared after the load to show that the loader only reads it.
    const Bytes before(element(), element() + ctx.reader.elementLength);

    EXPECT_EQ(dgn::dgnLoadColorTable(&ctx), FLT_OK);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        // The table keeps blue first and a zero reserved byte, the reverse of the red, green, blue
        // order of the pen value's low bytes.
        const uint8_t expected[4] = {colors[i].blue, colors[i].green, colors[i].red, 0};
        EXPECT_EQ(0, std::memcmp(ctx.colorTable.entries[i], expected, 4));
    }
    EXPECT_EQ(Bytes(element(), element() + ctx.reader.elementLength), before);

    // Triplet 1 = red 10, green 20, blue 30 reaches pens as 0x001E140A.
    const uint8_t symbology[2] = {0x00, 0x01};
    // The second symbology byte picks entry 1; 30, 20 and 10 are 0x1E, 0x14 and 0x0A, with red
    // lowest.
    dgn::dgnGetPen(&ctx, symbology);
    ASSERT_EQ(testkernel::countOf("vkAddPen"), 1u);
    EXPECT_EQ(drawn().pens.at(0).color, 0x001E140Au);

    // The built-in table is untouched, and a fresh copy of it has the defaults.
    expectDefaults(dgn::DefaultColorTable);
    dgn::ConversionContext next{};
    next.colorTable = dgn::DefaultColorTable;
    expectDefaults(next.colorTable);
}

// A table element of another length is not an error: the load still returns FLT_OK and the context
// keeps its default colours.
TEST_F(ColorTableLoad, OtherLengthsChangeNothing) {
    Bytes table = fixture::colorTable(distinctColors()).encode();
    for (size_t length : {size_t{804}, size_t{808}, size_t{36}, size_t{4}}) {
        SCOPED_TRACE(length);
        Bytes e = table;
        e.resize(length, 0x77);
        // Bytes 2 and 3 hold the count of 16-bit words after the first four bytes, low byte first,
        // and must match the resized buffer. Length 804 gives 400, or 0x190, stored as 0x90, 0x01.
        e[2] = static_cast<uint8_t>((length - 4) / 2);
        e[3] = static_cast<uint8_t>((length - 4) / 2 >> 8);
        load(e);
        EXPECT_EQ(dgn::dgnLoadColorTable(&ctx), FLT_OK);
        expectDefaults(ctx.colorTable);
    }
}

}  // namespace
