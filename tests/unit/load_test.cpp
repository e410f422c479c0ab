// The load: drawing result, bitmap result, row delivery and every failure.
#include <cstring>
#include <functional>

#include "dgnfilter/dgnfilter.h"
#include "tests/support/recorded_calls.h"

namespace {

using fixture::DgnFile;
using recorded::Bytes;
using recorded::Names;
namespace tk = testkernel;

// What the host's row callback saw.
struct Row {
    uint32_t callbackInfo;
    const BitmapHandle* bitmap;
    Bytes bytes;
    int32_t flags, row, rowCount;
    uint32_t userData;
};

struct Host {
    std::vector<Row> rows;
    uint32_t bytesPerLine = 0;  // of the rows it is handed
    int32_t stopAt = -1;        // row at which it answers `stopWith`
    int32_t stopWith = FLT_OK;
};
Host host;

int32_t FLT_CDECL takeRow(uint32_t callbackInfo, BitmapHandle* bitmap, const uint8_t* buffer,
                          int32_t flags, int32_t row, int32_t rowCount, uint32_t userData) {
    host.rows.push_back({callbackInfo, bitmap, Bytes(buffer, buffer + host.bytesPerLine), flags,
                         row, rowCount, userData});
    return row == host.stopAt ? host.stopWith : FLT_OK;
}

uint32_t strideOf(int32_t width) { return bitmapRowBytes(static_cast<uint32_t>(width)); }

const char kName[] = "drawing.dgn";

class Load : public recorded::RecordingTest {
  protected:
    void SetUp() override {
        recorded::RecordingTest::SetUp();
        host = Host();
        std::memset(&request, 0x5C, sizeof request);
        std::memset(&bitmap, 0x6D, sizeof bitmap);
        std::memset(&drawing, 0x7E, sizeof drawing);
        request.fileName = kName;
        request.bitmap = &bitmap;
        request.rowCallback = takeRow;
        request.userData = 0xC0FFEE;
        request.passValue1 = 0xFFFFFF9C;  // -100
        request.passValue2 = 0x01020304;
        request.callbackInfo = 0xCA11;
        request.drawing = &drawing;
        tk::addFile(kName, file.bytes());
    }
    void TearDown() override {
        EXPECT_TRUE(tk::nothingOutstanding());
        EXPECT_EQ(tk::openFiles(), 0);
        recorded::RecordingTest::TearDown();
    }
    int32_t loadBitmap(int32_t width, int32_t height, int32_t fitMode = 0) {
        request.requestedWidth = width;
        request.requestedHeight = height;
        request.fitMode = fitMode;
        host.bytesPerLine = strideOf(width > 0 ? width : 400);
        return fltLoad(&request);
    }
    // The host's bitmap differs from what the host put there only in the
    // three fields the load writes, and there only when `delivered`.
    void expectHostBitmap(bool delivered) const {
        BitmapHandle expected;
        std::memset(&expected, 0x6D, sizeof expected);
        if (delivered) {
            expected.passValue1 = request.passValue1;
            expected.passValue2 = request.passValue2;
            expected.inheritedSetting = 0;
        }
        EXPECT_EQ(recorded::bytesOf(bitmap), recorded::bytesOf(expected));
    }

    DgnFile file = DgnFile().header().add(fixture::line2D({0, 0, 0}, {10, 5, 0})).end();
    LoadRequest request;
    BitmapHandle bitmap;
    Drawing drawing;
};

// A bitmap load of an empty drawing up to the release of its context, after
// the render.
const Names kThroughRender = {
    "rkOpen",       "rkSeek",           "vkDrawingInit",    "rkAlloc",       "rkSeek",
    "rkRead",       "vkFinish",         "rkClose",          "vkFitSize",     "rkAlloc",
    "rkInitBitmap", "rkAllocateBitmap", "rkCreateBitmapDC", "rkFillBitmap",  "vkPrepareRender",
    "vkRender",     "rkDeleteBitmapDC", "rkFree",           "vkDrawingFree", "vkDrawingInit"};

// The whole road of a bitmap load, kernel call by kernel call.
TEST_F(Load, BitmapRoad) {
    tk::reset();
    tk::addFile(kName, DgnFile().end().bytes());
    ASSERT_EQ(loadBitmap(5, 1), FLT_OK);
    Names expected = kThroughRender;
    expected.insert(expected.end(), {"rkAlloc", "rkAccessBitmap", "rkGetRow", "rkReleaseBitmap",
                                     "rkFree", "rkFreeBitmap", "rkFree"});
    EXPECT_EQ(tk::callNames(), expected);

    const tk::Call open = tk::callsOf("rkOpen")[0];
    EXPECT_EQ(open.args, (std::vector<int64_t>{0x8000, 0x100}));
    EXPECT_EQ(std::string(open.record.begin(), open.record.end()), kName);
    EXPECT_EQ(tk::callsOf("rkSeek")[0].args, (std::vector<int64_t>{open.result, 0, 0}));
    EXPECT_EQ(tk::callsOf("rkClose")[0].args[0], open.result);

    const std::vector<tk::Call> allocs = tk::callsOf("rkAlloc");
    EXPECT_EQ(recorded::allocSizes(), (std::vector<int64_t>{1024, 156, 16}));
    const int64_t own = allocs[1].result;
    const int64_t ctxDrawing = tk::callsOf("vkFinish")[0].args[0];
    EXPECT_EQ(tk::callsOf("vkFitSize")[0].args[0], ctxDrawing);
    EXPECT_EQ(tk::callsOf("rkInitBitmap")[0].args, (std::vector<int64_t>{own, 5, 1, 24}));
    EXPECT_EQ(tk::callsOf("rkAllocateBitmap")[0].args[1], 1);
    EXPECT_EQ(tk::callsOf("rkCreateBitmapDC")[0].args[0], own);
    EXPECT_EQ(tk::callsOf("rkFillBitmap")[0].args, (std::vector<int64_t>{own, 0}));
    EXPECT_EQ(tk::callsOf("vkPrepareRender")[0].args, (std::vector<int64_t>{ctxDrawing, 0}));
    // Drawn over {0, 0, width, height} from the offset {0, 0}.
    EXPECT_EQ(tk::callsOf("vkRender")[0].args,
              (std::vector<int64_t>{ctxDrawing, 0, 0, 0, 0, 5, 1}));
    EXPECT_EQ(tk::callsOf("rkDeleteBitmapDC")[0].args[0],
              tk::callsOf("rkCreateBitmapDC")[0].result);
    EXPECT_EQ(tk::callsOf("rkGetRow")[0].args[3], 16);
    EXPECT_EQ(tk::callsOf("rkGetRow")[0].args[1], allocs[2].result);
    const std::vector<tk::Call> frees = tk::callsOf("rkFree");
    EXPECT_EQ(frees[0].args[0], allocs[0].result);  // the element buffer
    EXPECT_EQ(frees[1].args[0], allocs[2].result);  // the row buffer
    EXPECT_EQ(frees[2].args[0], own);
    EXPECT_EQ(tk::callsOf("rkFreeBitmap")[0].args[0], own);
}

// A render the kernel could not complete: everything is released, in the
// order of a delivery, and no row goes out.
TEST_F(Load, FailedRenderIsPassedUp) {
    tk::reset();
    tk::addFile(kName, DgnFile().end().bytes());
    tk::failNth("vkRender", 1, VK_ERROR_NO_MEMORY);
    EXPECT_EQ(loadBitmap(5, 1), VK_ERROR_NO_MEMORY);
    Names expected = kThroughRender;
    expected.insert(expected.end(), {"rkFreeBitmap", "rkFree"});
    EXPECT_EQ(tk::callNames(), expected);
    EXPECT_TRUE(host.rows.empty());
    expectHostBitmap(false);
}

// Rows go out top first: row r carries the kernel's row height - 1 - r.
TEST_F(Load, RowsAndFlags) {
    struct Case {
        int32_t height;
        std::vector<int32_t> flags;
    } cases[] = {{1, {15}}, {2, {7, 11}}, {3, {7, 3, 11}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        SetUp();
        ASSERT_EQ(loadBitmap(5, c.height), FLT_OK);
        ASSERT_EQ(host.rows.size(), c.flags.size());
        for (int32_t r = 0; r < c.height; ++r) {
            const Row& row = host.rows[static_cast<size_t>(r)];
            EXPECT_EQ(row.row, r);
            EXPECT_EQ(row.flags, c.flags[static_cast<size_t>(r)]);
            EXPECT_EQ(row.rowCount, 1);
            EXPECT_EQ(row.callbackInfo, 0xCA11u);
            EXPECT_EQ(row.userData, 0xC0FFEEu);
            EXPECT_EQ(row.bitmap, &bitmap);
            EXPECT_EQ(row.bytes, tk::rowPattern(c.height - 1 - r, strideOf(5)));
        }
        expectHostBitmap(true);
        EXPECT_TRUE(tk::nothingOutstanding());
    }
}

// Every fit mode, 1 included, goes to the kernel with sizes defaulted to 400;
// the fitted size is the bitmap's.
TEST_F(Load, SizeAndFit) {
    for (int32_t mode : {0, 1, 2, 3, 9}) {
        SCOPED_TRACE(mode);
        SetUp();
        ASSERT_EQ(loadBitmap(0, -1, mode), FLT_OK);
        const std::vector<tk::Call> fits = tk::callsOf("vkFitSize");
        ASSERT_EQ(fits.size(), 1u);
        EXPECT_EQ(std::vector<int64_t>(fits[0].args.begin() + 1, fits[0].args.end()),
                  (std::vector<int64_t>{mode, 400, 400}));
        EXPECT_EQ(host.rows.size(), 400u);
    }
    SetUp();
    tk::setFitSize([](int32_t, int32_t* w, int32_t* h) {
        *w = 7;
        *h = 3;
    });
    request.requestedWidth = 100;
    request.requestedHeight = 100;
    host.bytesPerLine = strideOf(7);
    ASSERT_EQ(fltLoad(&request), FLT_OK);
    EXPECT_EQ(tk::callsOf("rkInitBitmap")[0].args[1], 7);
    EXPECT_EQ(tk::callsOf("rkInitBitmap")[0].args[2], 3);
    EXPECT_EQ(tk::callsOf("vkRender")[0].args[5], 7);
    EXPECT_EQ(tk::callsOf("vkRender")[0].args[6], 3);
    EXPECT_EQ(host.rows.size(), 3u);
}

// The render is told the point the picture's coordinates are counted from:
// the drawing record's origin words hold the local origin of a far drawing
// (its first point, as doubles), and stay as vkDrawingInit left them (zero)
// for a near one.
TEST_F(Load, TheRenderIsToldTheLocalOrigin) {
    struct Case {
        fixture::Point first;
        int32_t set;
        double x, y;
    };
    for (const Case& c : {Case{{1500000001, -7, 0}, 1, 1500000001.0, -7.0},
                          Case{{-3, 16777217, 0}, 1, -3.0, 16777217.0},
                          Case{{16777216, -16777216, 0}, 0, 0.0, 0.0}}) {
        SCOPED_TRACE(c.x);
        SetUp();
        tk::reset();
        tk::addFile(kName, DgnFile()
                               .header()
                               .add(fixture::line2D(c.first, {c.first.x + 10, c.first.y + 5, 0}))
                               .end()
                               .bytes());
        ASSERT_EQ(loadBitmap(5, 3), FLT_OK);
        Bytes expected(20, 0);
        std::memcpy(expected.data(), &c.set, 4);
        if (c.set != 0) {
            std::memcpy(expected.data() + 4, &c.x, 8);
            std::memcpy(expected.data() + 12, &c.y, 8);
        }
        EXPECT_EQ(tk::callsOf("vkRender")[0].record, expected);
    }
}

// The host's inherited setting reaches the filter's own bitmap before its
// storage is allocated; the host's bitmap is written only before delivery.
TEST_F(Load, HostBitmapFields) {
    bitmap.inheritedSetting = 0x00C0FFEE;
    ASSERT_EQ(loadBitmap(4, 2), FLT_OK);
    EXPECT_EQ(tk::callsOf("rkAllocateBitmap")[0].args[2], 0x00C0FFEE);
    BitmapHandle expected;
    std::memset(&expected, 0x6D, sizeof expected);
    expected.passValue1 = 0xFFFFFF9C;
    expected.passValue2 = 0x01020304;
    expected.inheritedSetting = 0;
    EXPECT_EQ(recorded::bytesOf(bitmap), recorded::bytesOf(expected));
    EXPECT_EQ(recorded::bytesOf(drawing), Bytes(sizeof drawing, 0x7E));
}

// Each row of the failure table: the status, and exactly what is released
// after the failing call, in order.
TEST_F(Load, Failures) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int32_t status;
        const char* failing;  // the last call before the releases
        Names released;       // the calls after it
        bool delivered;       // the host's bitmap got its fields
    };
    const Names destroy = {"rkFree", "vkDrawingFree", "vkDrawingInit"};
    auto join = [](std::initializer_list<Names> parts) {
        Names all;
        for (const Names& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Case cases[] = {
        {"open", [] { tk::failNth("rkOpen", 1, -1); }, FLT_OPEN_FAILED, "rkOpen", {}, false},
        {"parse: element buffer",
         [] { tk::failNth("rkAlloc", 1); },
         FLT_NO_MEMORY,
         "rkAlloc",
         {"rkClose", "vkDrawingFree", "vkDrawingInit"},
         false},
        {"parse: short file",
         [] {
             tk::addFile(kName,
                         DgnFile().header().add(fixture::line2D({}, {1, 1, 0})).truncated(120));
         },
         FLT_READ_FAILED, "rkRead", join({{"rkClose"}, destroy}), false},
        {"parse: line refused", [] { tk::failNth("vkAddLine", 1, -30); }, -30, "vkAddLine",
         join({{"rkClose"}, destroy}), false},
        {"bitmap record", [] { tk::failNth("rkAlloc", 2); }, FLT_NO_MEMORY, "rkAlloc", destroy,
         false},
        {"pixel storage", [] { tk::failNth("rkAllocateBitmap", 1, -22); }, -22, "rkAllocateBitmap",
         join({destroy, {"rkFree"}}), false},
        {"device context", [] { tk::failNth("rkCreateBitmapDC", 1); }, FLT_NO_MEMORY,
         "rkCreateBitmapDC", join({destroy, {"rkFreeBitmap", "rkFree"}}), false},
        {"row buffer", [] { tk::failNth("rkAlloc", 3); }, FLT_NO_MEMORY, "rkDeleteBitmapDC",
         join({destroy, {"rkAlloc", "rkFreeBitmap", "rkFree"}}), true},
        {"delivery stopped with 0",
         [] {
             host.stopAt = 0;
             host.stopWith = 0;
         },
         0,
         "rkGetRow",
         {"rkReleaseBitmap", "rkFree", "rkFreeBitmap", "rkFree"},
         true},
        {"delivery stopped with 2",
         [] {
             host.stopAt = 0;
             host.stopWith = 2;
         },
         2,
         "rkGetRow",
         {"rkReleaseBitmap", "rkFree", "rkFreeBitmap", "rkFree"},
         true},
        {"delivery stopped at the last row",
         [] {
             host.stopAt = 2;
             host.stopWith = -5;
         },
         -5,
         "rkAccessBitmap",
         {"rkGetRow", "rkGetRow", "rkGetRow", "rkReleaseBitmap", "rkFree", "rkFreeBitmap",
          "rkFree"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.arrange();
        EXPECT_EQ(loadBitmap(6, 3), c.status);
        EXPECT_EQ(recorded::namesAfterLast(c.failing), c.released);
        EXPECT_TRUE(tk::nothingOutstanding());
        EXPECT_EQ(tk::openFiles(), 0);
        EXPECT_EQ(host.rows.size(), static_cast<size_t>(c.delivered ? host.stopAt + 1 : 0));
        expectHostBitmap(c.delivered);
        EXPECT_EQ(recorded::bytesOf(drawing), Bytes(sizeof drawing, 0x7E));
    }
}

// Without a bitmap the drawing goes into the host's Drawing, and the copy's
// result is the load's.
TEST_F(Load, DrawingResult) {
    for (int32_t copyResult : {1, -31, 7}) {
        SCOPED_TRACE(copyResult);
        SetUp();
        request.bitmap = nullptr;
        request.rowCallback = nullptr;
        tk::setCopyResult(copyResult);
        EXPECT_EQ(fltLoad(&request), copyResult);
        const Names after = recorded::namesAfterLast("rkClose");
        EXPECT_EQ(after, (Names{"vkDrawingInit", "vkDrawingCopy", "rkFree", "vkDrawingFree",
                                "vkDrawingInit"}));
        EXPECT_EQ(tk::callsOf("vkDrawingInit")[1].args[0], recorded::addr(&drawing));
        const tk::Call copy = tk::callsOf("vkDrawingCopy")[0];
        EXPECT_EQ(copy.args[0], recorded::addr(&drawing));
        EXPECT_EQ(copy.args[1], tk::callsOf("vkFinish")[0].args[0]);
        EXPECT_EQ(tk::countOf("vkFitSize"), 0u);
        EXPECT_EQ(tk::contents(&drawing).objects.size(), copyResult == 1 ? 1u : 0u);
        EXPECT_TRUE(host.rows.empty());
        expectHostBitmap(false);
        // The host owns the copy.
        vkDrawingFree(&drawing);
    }
}

// A file that is not a DGN file is read as elements all the same.
TEST_F(Load, NoSignatureCheck) {
    tk::addFile(kName, DgnFile().word(0x0809).word(0).bytes());
    EXPECT_EQ(loadBitmap(2, 2), FLT_OK);
    EXPECT_EQ(host.rows.size(), 2u);
}

TEST_F(Load, IncompleteRequests) {
    struct Case {
        const char* what;
        std::function<void(LoadRequest&)> spoil;
    };
    const Case cases[] = {
        {"no file name", [](LoadRequest& r) { r.fileName = nullptr; }},
        {"no drawing for the drawing result",
         [](LoadRequest& r) {
             r.bitmap = nullptr;
             r.drawing = nullptr;
         }},
        {"no callback for the bitmap result", [](LoadRequest& r) { r.rowCallback = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.spoil(request);
        EXPECT_EQ(fltLoad(&request), FLT_BAD_PARAMETER);
        EXPECT_TRUE(tk::calls().empty());
    }
    EXPECT_EQ(fltLoad(nullptr), FLT_BAD_PARAMETER);
}

}  // namespace
