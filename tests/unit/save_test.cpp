// The save refusal.
#include "filter/save.h"

#include <cstring>
#include <memory>

#include "dgnfilter/dgnfilter.h"
#include "tests/support/recorded_calls.h"

namespace {

namespace tk = testkernel;

// The status turns on whether the four bytes are all zero. One byte is set at a time, so a check
// that skipped any of them would fail a row, and the row with 0x80 in the last byte fails a signed
// "greater than zero" test on a little-endian read.
TEST(Save, RefusedByRequiredValue) {
    struct Case {
        uint8_t required[4];  // bytes 1459 to 1462
        int32_t status;
    } cases[] = {
        {{0, 0, 0, 0}, FLT_BAD_PARAMETER}, {{1, 0, 0, 0}, FLT_BAD_FORMAT},
        {{0, 1, 0, 0}, FLT_BAD_FORMAT},    {{0, 0, 1, 0}, FLT_BAD_FORMAT},
        {{0, 0, 0, 0x80}, FLT_BAD_FORMAT}, {{0xFF, 0xFF, 0xFF, 0xFF}, FLT_BAD_FORMAT},
    };
    tk::reset();
    std::unique_ptr<SaveRequest> request(new SaveRequest);
    for (const Case& c : cases) {
        // With 0xFF around it, a read one byte off turns the all-zero row nonzero; with 0x00, it
        // loses a lone end byte.
        for (uint8_t fill : {0x00, 0xFF}) {
            // Every other byte, the neighbours of the field included, holds `fill`.
            std::memset(request.get(), fill, sizeof(SaveRequest));
            uint8_t* bytes = reinterpret_cast<uint8_t*>(request.get());
            std::memcpy(bytes + 1459, c.required, 4);
            EXPECT_EQ(fltSave(request.get()), c.status)
                << int(c.required[0]) << int(c.required[3]) << " fill " << int(fill);
        }
    }
    EXPECT_EQ(fltSave(nullptr), FLT_BAD_PARAMETER);
    // The log was reset once, before the loop, so this covers all the calls above.
    EXPECT_TRUE(tk::calls().empty());
}

TEST(Save, WriterWritesNothing) {
    tk::reset();
    EXPECT_EQ(dgn::dgnWrite(1, 0), FLT_BAD_FORMAT);
    EXPECT_EQ(dgn::dgnWrite(0xFFFFFFFF, 0xDEADBEEF), FLT_BAD_FORMAT);
    EXPECT_TRUE(tk::calls().empty());
}

}  // namespace
