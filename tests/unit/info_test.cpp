// The information query.
#include <cstring>
#include <functional>

#include "dgnfilter/dgnfilter.h"
#include "tests/support/recorded_calls.h"

namespace {

using fixture::DgnFile;
using recorded::Bytes;
namespace tk = testkernel;

class Info : public recorded::RecordingTest {
  protected:
    void SetUp() override {
        recorded::RecordingTest::SetUp();
        std::memset(&request, 0x5C, sizeof request);
        std::memset(&info, 0xAB, sizeof info);
        request.fileInfo = &info;
        request.passValue1 = 0x11223344;
        request.passValue2 = 0xFFFFFFF6;  // -10
    }
    void TearDown() override {
        // Nothing of the parse survives the query, whatever its result.
        EXPECT_TRUE(tk::nothingOutstanding());
        recorded::RecordingTest::TearDown();
    }
    int32_t query(const Bytes& bytes, int32_t width, int32_t height, int32_t fitMode) {
        request.fileHandle = tk::openFile(bytes);
        request.requestedWidth = width;
        request.requestedHeight = height;
        request.fitMode = fitMode;
        return fltInfo(&request);
    }
    // Every byte of FileInfo that the query does not own is as the host left it.
    void expectHostBytesKept() const {
        const Bytes now = recorded::bytesOf(info);
        const std::pair<size_t, size_t> kept[] = {{4, 20}, {32, 36}, {45, 60}, {68, 76}};
        for (auto [from, to] : kept)
            for (size_t i = from; i < to; ++i) EXPECT_EQ(now[i], 0xAB) << "byte " << i;
    }

    InfoRequest request;
    FileInfo info;
    const Bytes dgn = DgnFile().header().end().bytes();
};

TEST_F(Info, FillsFileInfo) {
    ASSERT_EQ(query(dgn, 0, 0, 1), FLT_OK);
    EXPECT_EQ(info.format, 123u);
    EXPECT_EQ(info.width, 400);
    EXPECT_EQ(info.height, 400);
    EXPECT_EQ(info.bitsPerPixel, 24u);
    EXPECT_EQ(info.sizeInBytes, 480000u);
    EXPECT_EQ(std::memcmp(info.compression, "None", 5), 0);
    EXPECT_EQ(info.clearedField1, 0u);
    EXPECT_EQ(info.clearedField2, 0u);
    EXPECT_EQ(info.passValue1, 0x11223344u);
    EXPECT_EQ(info.passValue2, 0xFFFFFFF6u);
    expectHostBytesKept();
    EXPECT_EQ(tk::countOf("vkFitSize"), 0u);
    // The host's file is positioned at its start first, and left open.
    ASSERT_FALSE(tk::calls().empty());
    EXPECT_EQ(tk::calls()[0].name, "rkSeek");
    EXPECT_EQ(tk::calls()[0].args, (std::vector<int64_t>{request.fileHandle, 0, 0}));
    EXPECT_EQ(tk::countOf("rkClose"), 0u);
}

// Fit mode 1: the requested size, 0 or less standing for 400 on each side alone.
TEST_F(Info, RequestedSize) {
    struct Case {
        int32_t width, height;
        int32_t outWidth, outHeight;
        uint32_t bytes;
    } cases[] = {
        {0, 0, 400, 400, 480000}, {-5, 10, 400, 10, 12000}, {10, -5, 10, 400, 12800},
        {3, 2, 3, 2, 24},         {1, 1, 1, 1, 4},          {400, 1, 400, 1, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        tk::reset();
        ASSERT_EQ(query(dgn, c.width, c.height, 1), FLT_OK);
        EXPECT_EQ(info.width, c.outWidth);
        EXPECT_EQ(info.height, c.outHeight);
        EXPECT_EQ(info.sizeInBytes, c.bytes);
        EXPECT_EQ(tk::countOf("vkFitSize"), 0u);
    }
}

// Any other fit mode goes to the kernel with the finished drawing and the
// defaulted size; its answer is reported as it stands.
TEST_F(Info, FittedSize) {
    for (int32_t mode : {0, 2, 3, -1, 7}) {
        SCOPED_TRACE(mode);
        tk::reset();
        tk::setFitSize([](int32_t, int32_t* w, int32_t* h) {
            *w = *w / 2 + 1;
            *h = *h + 3;
        });
        ASSERT_EQ(query(dgn, -1, 20, mode), FLT_OK);
        const std::vector<tk::Call> fits = tk::callsOf("vkFitSize");
        ASSERT_EQ(fits.size(), 1u);
        const int64_t drawing = tk::callsOf("vkFinish").at(0).args[0];
        EXPECT_EQ(fits[0].args, (std::vector<int64_t>{drawing, mode, 400, 20}));
        // Fitted while the drawing still lives.
        EXPECT_LT(recorded::indexOf("vkFitSize"), recorded::indexOf("vkDrawingFree"));
        EXPECT_EQ(info.width, 201);
        EXPECT_EQ(info.height, 23);
        EXPECT_EQ(info.sizeInBytes, 604u * 23u);
    }
}

// The byte count is 32-bit: the row length is divided as an unsigned value and
// the product wraps.
TEST_F(Info, ByteCountIn32Bits) {
    tk::setFitSize([](int32_t, int32_t* w, int32_t* h) {
        *w = 100000000;
        *h = 20;
    });
    ASSERT_EQ(query(dgn, 0, 0, 0), FLT_OK);
    EXPECT_EQ(info.sizeInBytes, 1705032704u);  // 300000000 * 20 modulo 2^32
}

// A failed query leaves FileInfo exactly as the host left it and releases what
// the parse made.
TEST_F(Info, FailuresLeaveFileInfoAlone) {
    const fixture::Element line = fixture::line2D({1, 2, 0}, {3, 4, 0});
    const auto none = [] {};
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t status;
        std::function<void()> arrange;  // kernel failures to plan
    };
    const Case cases[] = {
        {"bad signature", DgnFile().word(0x0809).word(0).bytes(), FLT_BAD_FORMAT, none},
        {"empty file", {}, FLT_READ_FAILED, none},
        {"short element", DgnFile().header().add(line).add(line).end().truncated(180),
         FLT_READ_FAILED, none},
        {"no element buffer", dgn, FLT_NO_MEMORY, [] { tk::failNth("rkAlloc", 1); }},
        {"line refused", DgnFile().header().add(line).add(line).end().bytes(), 2,
         [] { tk::failNth("vkAddLine", 2, 2); }},
        {"finish refused", dgn, -31, [] { tk::setFinishResult(-31); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tk::reset();
        std::memset(&info, 0xAB, sizeof info);
        c.arrange();
        EXPECT_EQ(query(c.bytes, 0, 0, 0), c.status);
        const Bytes untouched(sizeof info, 0xAB);
        EXPECT_EQ(recorded::bytesOf(info), untouched);
        EXPECT_EQ(tk::countOf("vkFitSize"), 0u);
        EXPECT_TRUE(tk::nothingOutstanding());
    }
}

TEST(InfoRequestCheck, MissingFileInfo) {
    tk::reset();
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    EXPECT_EQ(fltInfo(&request), FLT_BAD_PARAMETER);
    EXPECT_EQ(fltInfo(nullptr), FLT_BAD_PARAMETER);
    EXPECT_TRUE(tk::calls().empty());
}

}  // namespace
