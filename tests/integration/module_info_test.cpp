// The information query and the save refusal through the loaded module.
#include <cstring>

#include "tests/support/info_query.h"
#include "tests/support/module_test.h"
#include "tests/support/record_bytes.h"

namespace {

using moduletest::Bytes;

// Runs one information query per call of query(): the bytes become a file, the file is opened for
// the module, and the answer lands in info for the test to examine. query() never resets info, so
// a test that checks for untouched bytes must fill it first.
class ModuleInfo : public moduletest::ModuleTest {
  protected:
    // Opens the file as a host does, queries it and closes it again.
    int32_t query(const Bytes& bytes, int32_t width, int32_t height, int32_t fitMode) {
        InfoRequest request;
        std::memset(&request, 0, sizeof request);
        // Both pass values have the top bit set, so a sign or width error on the way to info would
        // show in FittedSizes.
        request.passValue1 = 0xFEEDF00D;
        request.passValue2 = 0x80000000;
        request.requestedWidth = width;
        request.requestedHeight = height;
        request.fitMode = fitMode;
        const int32_t status = testsupport::queryOpenFile(
            write("query.dgn", bytes), request, &info, [&](InfoRequest* r) {
                // The query starts at the first byte wherever the host left the file.
                rkSeek(r->fileHandle, 7, RK_SEEK_SET);
                const int32_t answer = module().info(r);
                // One open file means the module has neither closed the host's handle nor left a
                // second one open.
                EXPECT_EQ(rkOpenFileCount(), 1) << "the host's file stays open";
                return answer;
            });
        EXPECT_NE(status, FLT_OPEN_FAILED);
        return status;
    }

    FileInfo info;
};

TEST_F(ModuleInfo, FittedSizes) {
    // The drawing is 100 x 50, so width 300 in mode 2 gives height 150, and height 100 in mode 3
    // gives width 200 whatever width was asked. A width of 0 comes back as 400 even in mode 1,
    // where height 33 is kept.
    struct Case {
        int32_t width, height, fitMode;
        int32_t outWidth, outHeight;
    } cases[] = {
        {0, 0, 0, 400, 200},      // shrunk to the drawing's 2:1
        {300, -1, 2, 300, 150},   // width kept
        {500, 100, 3, 200, 100},  // height kept
        {0, 33, 1, 400, 33},      // as requested
    };
    const Bytes bytes = moduletest::redDrawing().bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fitMode);
        // With a non-zero fill, the zeros expected below can only come from the module.
        std::memset(&info, 0xEE, sizeof info);
        ASSERT_EQ(query(bytes, c.width, c.height, c.fitMode), FLT_OK);
        EXPECT_EQ(info.format, 123u);
        EXPECT_EQ(info.width, c.outWidth);
        EXPECT_EQ(info.height, c.outHeight);
        EXPECT_EQ(info.bitsPerPixel, 24u);
        // For 400 x 200 this is 1200 bytes a row and 240000 in all.
        const uint32_t stride = bitmapRowBytes(static_cast<uint32_t>(c.outWidth));
        EXPECT_EQ(info.sizeInBytes, stride * static_cast<uint32_t>(c.outHeight));
        EXPECT_STREQ(info.compression, "None");
        EXPECT_EQ(info.clearedField1, 0u);
        EXPECT_EQ(info.clearedField2, 0u);
        EXPECT_EQ(info.passValue1, 0xFEEDF00Du);
        EXPECT_EQ(info.passValue2, 0x80000000u);
        // Still the fill: the module must not write this field.
        EXPECT_EQ(info.hostReserved32, 0xEEEEEEEEu);
    }
}

TEST_F(ModuleInfo, RefusedFilesLeaveFileInfoAlone) {
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t status;
    };
    const fixture::DgnFile drawing = moduletest::redDrawing();
    // Input too short to judge is a read failure; only the eight bytes with a wrong start count as
    // a bad format.
    const Case cases[] = {
        {"not a DGN file", {'P', 'K', 3, 4, 0, 0, 0, 0}, FLT_BAD_FORMAT},
        {"empty", {}, FLT_READ_FAILED},
        {"one byte", {0x08}, FLT_READ_FAILED},
        {"ends inside an element", drawing.truncated(drawing.bytes().size() - 20), FLT_READ_FAILED},
        {"no end-of-design marker", drawing.truncated(drawing.bytes().size() - 2), FLT_READ_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(query(c.bytes, 0, 0, 0), c.status);
        // Comparing the whole record catches a partial write before the refusal.
        EXPECT_EQ(testsupport::bytesOf(info), Bytes(sizeof info, 0xEE));
    }
}

TEST_F(ModuleInfo, SaveIsRefused) {
    SaveRequest request;
    std::memset(&request, 0, sizeof request);
    EXPECT_EQ(module().save(&request), FLT_BAD_PARAMETER);
    // One non-zero element is enough to change the refusal from a bad parameter to a bad format.
    request.requiredValue[2] = 1;
    EXPECT_EQ(module().save(&request), FLT_BAD_FORMAT);
}

}  // namespace
