// The colour table: the built-in colours and the loader of colour-table elements.
#ifndef DGN_CONVERT_COLOR_TABLE_H
#define DGN_CONVERT_COLOR_TABLE_H

#include <stdint.h>

namespace dgn {

struct ConversionContext;

// 256 entries of blue, green, red, reserved.
struct ColorTable {
    uint8_t entries[256][4];
};

extern const ColorTable DefaultColorTable;

// Replaces every colour of the context's table with those of the colour-table
// element in its reader, when the element is exactly 806 bytes long.
int32_t dgnLoadColorTable(ConversionContext* ctx);

}  // namespace dgn

#endif
