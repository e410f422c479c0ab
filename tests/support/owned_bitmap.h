// A 24-bit bitmap of the raster kernel with its pixel storage, freed when it
// goes.
#ifndef DGN_TESTS_SUPPORT_OWNED_BITMAP_H
#define DGN_TESTS_SUPPORT_OWNED_BITMAP_H

#include <stdint.h>

#include <vector>

#include "dgnfilter/rasterkernel.h"

namespace testsupport {

struct OwnedBitmap {
    BitmapHandle record{};
    bool ok = false;  // prepared and allocated

    OwnedBitmap(int32_t width, int32_t height) {
        ok = rkInitBitmap(&record, width, height, 24) == RK_OK &&
             rkAllocateBitmap(&record, 1) == RK_OK;
    }
    ~OwnedBitmap() {
        if (ok) rkFreeBitmap(&record);
    }
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;

    // The bytes of kernel row `index` (row 0 is the bottom of the picture).
    std::vector<uint8_t> row(int32_t index) {
        std::vector<uint8_t> bytes(record.bytesPerLine);
        rkAccessBitmap(&record);
        rkGetRow(&record, bytes.data(), index, record.bytesPerLine);
        rkReleaseBitmap(&record);
        return bytes;
    }
};

}  // namespace testsupport

#endif
