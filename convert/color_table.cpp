#include "convert/color_table.h"

#include "convert/context.h"
#include "dgn/element.h"
#include "dgnfilter/status.h"

namespace dgn {

// Blue, green, red, reserved; every entry not listed is black.
const ColorTable DefaultColorTable = {{
    {0, 0, 0, 0},      // 0 black
    {255, 0, 0, 0},    // 1 blue
    {0, 255, 0, 0},    // 2 green
    {0, 0, 255, 0},    // 3 red
    {0, 255, 255, 0},  // 4 yellow
    {255, 0, 255, 0},  // 5 magenta
    {0, 0, 0, 0},      // 6 black
    {255, 255, 0, 0},  // 7 cyan
    {0, 0, 0, 0},      // 8 black
    {63, 63, 63, 0},   // 9 dark grey
}};

int32_t dgnLoadColorTable(ConversionContext* ctx) {
    const ElementReader& reader = ctx->reader;
    if (reader.elementLength != kColorTableLength || reader.buffer == nullptr) return FLT_OK;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* rgb = reader.buffer + kColorTripletsOffset + 3 * i;
        uint8_t* entry = ctx->colorTable.entries[i];
        entry[0] = rgb[2];  // blue
        entry[1] = rgb[1];  // green
        entry[2] = rgb[0];  // red
    }
    return FLT_OK;
}

}  // namespace dgn
