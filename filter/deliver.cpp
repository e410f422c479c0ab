/*
 * Copies a finished bitmap to the host, one row per callback, through a single buffer reused for
 * every row. The first status other than FLT_OK stops the loop and is returned after the bitmap is
 * released and the buffer freed.
 */
#include "filter/deliver.h"

#include "dgnfilter/rasterkernel.h"

namespace dgn {

int32_t fltDeliverRows(uint32_t callbackInfo, BitmapHandle* hostBitmap, BitmapHandle* own,
                       RowCallback rowCallback, uint32_t userData) {
    const uint32_t bytesPerLine = own->bytesPerLine;
    uint8_t* buffer = static_cast<uint8_t*>(rkAlloc(bytesPerLine));
    if (buffer == nullptr) return FLT_NO_MEMORY;
    rkAccessBitmap(own);

    // The kernel's row 0 is the bottom of the picture: the host gets the top
    // row first.
    const int32_t height = own->height;
    int32_t result = FLT_OK;
    for (int32_t r = 0; r < height; ++r) {
        // With height 3, r = 0, 1, 2 reads kernel rows 2, 1, 0.
        rkGetRow(own, buffer, height - 1 - r, bytesPerLine);
        int32_t flags = FLT_ROW_FLAGS;
        if (r == 0) flags |= FLT_ROW_FIRST;
        if (r == height - 1) flags |= FLT_ROW_LAST;
        result = rowCallback(callbackInfo, hostBitmap, buffer, flags, r, 1, userData);
        if (result != FLT_OK) break;
    }

    rkReleaseBitmap(own);
    rkFree(buffer);
    return result;
}

}  // namespace dgn
