// Shared by the fault-point and damaged-input tests: one call of an entry point against the
// recording kernel, with every host record filled with a mark beforehand, and what the call left
// behind afterwards.
#ifndef DGN_TESTS_SUPPORT_ENTRY_POINT_RUN_H
#define DGN_TESTS_SUPPORT_ENTRY_POINT_RUN_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dgnfilter/dgnfilter.h"
#include "tests/support/framing_model.h"
#include "tests/support/record_bytes.h"
#include "tests/support/test_kernel.h"

namespace faults {

using Bytes = std::vector<uint8_t>;

enum class Entry { Info, Drawing, Bitmap };
constexpr Entry kEntries[] = {Entry::Info, Entry::Drawing, Entry::Bitmap};

inline const char* entryName(Entry e) {
    switch (e) {
        case Entry::Info:
            return "fltInfo";
        case Entry::Drawing:
            return "fltLoad drawing";
        case Entry::Bitmap:
            return "fltLoad bitmap";
    }
    return "?";
}

// Request values; the test kernel leaves the fitted size alone, so the
// bitmap is kWidth x kHeight.
constexpr int32_t kWidth = 16;
constexpr int32_t kHeight = 12;
const uint32_t kStride = bitmapRowBytes(kWidth);
constexpr uint32_t kPass1 = 0xDEADBEEFu;
constexpr uint32_t kPass2 = 0x80000001u;
constexpr uint32_t kUserData = 0x12345678u;
constexpr uint32_t kCallbackInfo = 0xCAFEF00Du;
constexpr uint8_t kInfoMark = 0xA5;
constexpr uint8_t kBitmapMark = 0x3C;
constexpr uint8_t kDrawingMark = 0x5A;
constexpr const char* kFileName = "fault.dgn";

using testsupport::bytesOf;
using testsupport::bytesOfAll;

struct RowCall {
    uint32_t callbackInfo;
    bool hostBitmap;  // the bitmap argument is the host's own
    Bytes row;
    int32_t flags, row_, rowCount;
    uint32_t userData;
    int64_t drawingsLive, contextsLive;  // while the row is delivered
};

// Where the host's row callback stops the delivery: at `row`, with `value`.
struct Stop {
    int32_t row = -1;
    int32_t value = FLT_OK;
};

// What one call left behind.
struct Observation {
    int32_t status = 0;
    bool triggered = false;
    bool failedAllocAfterRender = false;  // the failed rkAlloc came after the rendering
    FileInfo info;
    BitmapHandle hostBitmap;
    Drawing hostDrawing;
    testkernel::DrawingContents hostContents;
    std::vector<RowCall> rows;
    // Counted before the host's own resources are released.
    int64_t openFiles = 0;
    int64_t extraDrawings = 0;  // drawing stores besides the host's copy
    // Counted after the host released its file and its drawing.
    bool nothingLeft = false;
    int64_t blocks = 0, bitmaps = 0, contexts = 0, accesses = 0, drawings = 0, filesLeft = 0;
};

namespace detail {
inline Observation*& current() {
    static Observation* o = nullptr;
    return o;
}
inline Stop& stop() {
    static Stop s;
    return s;
}

inline int32_t FLT_CDECL rowCallback(uint32_t callbackInfo, BitmapHandle* bitmap,
                                     const uint8_t* rowBuffer, int32_t flags, int32_t row,
                                     int32_t rowCount, uint32_t userData) {
    Observation* o = current();
    // The buffer holds the own bitmap's bytesPerLine bytes: the test kernel's
    // row width for kWidth.
    o->rows.push_back(RowCall{callbackInfo, bitmap == &o->hostBitmap,
                              Bytes(rowBuffer, rowBuffer + kStride), flags, row, rowCount, userData,
                              testkernel::liveDrawings(), testkernel::liveDeviceContexts()});
    return row == stop().row ? stop().value : FLT_OK;
}
}  // namespace detail

// Calls `entry` on `file` with a fresh recording kernel; `plan` sets the
// failures after the kernel was reset.
inline Observation run(const Bytes& file, Entry entry, const std::function<void()>& plan,
                       Stop stop = {}) {
    Observation o;
    testkernel::reset();
    int32_t handle = -1;
    if (entry == Entry::Info)
        handle = testkernel::openFile(file);
    else
        testkernel::addFile(kFileName, file);
    if (plan) plan();
    std::memset(&o.info, kInfoMark, sizeof o.info);
    std::memset(&o.hostBitmap, kBitmapMark, sizeof o.hostBitmap);
    std::memset(&o.hostDrawing, kDrawingMark, sizeof o.hostDrawing);
    detail::current() = &o;
    detail::stop() = stop;

    if (entry == Entry::Info) {
        InfoRequest request;
        std::memset(&request, 0x11, sizeof request);
        request.fileHandle = handle;
        request.fileInfo = &o.info;
        request.passValue1 = kPass1;
        request.passValue2 = kPass2;
        request.requestedWidth = kWidth;
        request.requestedHeight = kHeight;
        request.fitMode = 0;
        o.status = fltInfo(&request);
    } else {
        LoadRequest request;
        std::memset(&request, 0x22, sizeof request);
        request.fileName = kFileName;
        request.bitmap = entry == Entry::Bitmap ? &o.hostBitmap : nullptr;
        request.rowCallback = &detail::rowCallback;
        request.userData = kUserData;
        request.passValue1 = kPass1;
        request.passValue2 = kPass2;
        request.callbackInfo = kCallbackInfo;
        request.requestedWidth = kWidth;
        request.requestedHeight = kHeight;
        request.fitMode = 0;
        request.drawing = &o.hostDrawing;
        o.status = fltLoad(&request);
    }
    detail::current() = nullptr;

    o.triggered = testkernel::failureTriggered();
    const std::vector<testkernel::Call>& calls = testkernel::calls();
    bool rendered = false;
    for (const testkernel::Call& c : calls) {
        if (c.name == "rkDeleteBitmapDC") rendered = true;
        if (c.name == "rkAlloc" && c.result == 0) {
            o.failedAllocAfterRender = rendered;
            break;
        }
    }
    o.openFiles = testkernel::openFiles();
    // The host's record holds a store when the filter initialised it and the
    // copy put one there; an untouched record still carries the mark.
    void* marked;
    std::memset(&marked, kDrawingMark, sizeof marked);
    const bool hostHolds =
        entry == Entry::Drawing && o.hostDrawing.store != nullptr && o.hostDrawing.store != marked;
    if (hostHolds) o.hostContents = testkernel::contents(&o.hostDrawing);
    o.extraDrawings = testkernel::liveDrawings() - (hostHolds ? 1 : 0);

    // The host releases what it owns: its file and the copied drawing.
    if (handle >= 0) rkClose(handle);
    if (hostHolds) {
        Drawing copy = o.hostDrawing;
        vkDrawingFree(&copy);
    }
    o.blocks = testkernel::outstandingBlocks();
    o.bitmaps = testkernel::liveBitmaps();
    o.contexts = testkernel::liveDeviceContexts();
    o.accesses = testkernel::rowAccesses();
    o.drawings = testkernel::liveDrawings();
    o.filesLeft = testkernel::openFiles();
    o.nothingLeft = testkernel::nothingOutstanding() && o.filesLeft == 0;
    return o;
}

using testsupport::elementStarts;
using testsupport::framingStatus;

// Checks what every run must leave behind: nothing held but what the host owns.
inline void expectNothingLeft(const Observation& o, Entry entry) {
    EXPECT_EQ(o.openFiles, entry == Entry::Info ? 1 : 0) << "files open after the call";
    EXPECT_EQ(o.extraDrawings, 0) << "drawing stores left besides the host's";
    EXPECT_EQ(o.blocks, 0) << "blocks outstanding";
    EXPECT_EQ(o.bitmaps, 0) << "pixel storages outstanding";
    EXPECT_EQ(o.contexts, 0) << "device contexts live";
    EXPECT_EQ(o.accesses, 0) << "row accesses not released";
    EXPECT_EQ(o.drawings, 0) << "drawing stores live";
    EXPECT_EQ(o.filesLeft, 0) << "files open";
}

// FileInfo as a successful query writes it; every other byte keeps its mark.
inline void expectInfoWritten(const FileInfo& info) {
    FileInfo want;
    std::memset(&want, kInfoMark, sizeof want);
    want.format = DGN_FORMAT_CODE;
    want.width = kWidth;
    want.height = kHeight;
    want.bitsPerPixel = 24;
    want.sizeInBytes = kStride * kHeight;
    std::memcpy(want.compression, "None", 5);
    want.clearedField1 = 0;
    want.clearedField2 = 0;
    want.passValue1 = kPass1;
    want.passValue2 = kPass2;
    EXPECT_EQ(bytesOf(info), bytesOf(want)) << "FileInfo after a successful query";
}

inline void expectUntouched(const FileInfo& info) {
    EXPECT_EQ(bytesOf(info), Bytes(sizeof(FileInfo), kInfoMark)) << "FileInfo written";
}

// The host's bitmap: untouched, or with the pass values and the cleared
// setting that precede the delivery.
inline void expectHostBitmap(const BitmapHandle& b, bool delivered) {
    BitmapHandle want;
    std::memset(&want, kBitmapMark, sizeof want);
    if (delivered) {
        want.passValue1 = kPass1;
        want.passValue2 = kPass2;
        want.inheritedSetting = 0;
    }
    EXPECT_EQ(bytesOf(b), bytesOf(want))
        << (delivered ? "host bitmap before delivery" : "host bitmap touched");
}

// The rows the callback received: rows 0 to count - 1 of a kHeight-row bitmap,
// each the kernel's row height - 1 - r, after the drawing and the device
// context were released.
inline void expectRows(const Observation& o, size_t count) {
    ASSERT_EQ(o.rows.size(), count) << "rows delivered";
    for (size_t r = 0; r < count; ++r) {
        const RowCall& c = o.rows[r];
        SCOPED_TRACE(::testing::Message() << "row " << r);
        EXPECT_EQ(c.callbackInfo, kCallbackInfo);
        EXPECT_TRUE(c.hostBitmap);
        EXPECT_EQ(c.row_, static_cast<int32_t>(r));
        EXPECT_EQ(c.rowCount, 1);
        EXPECT_EQ(c.userData, kUserData);
        EXPECT_EQ(c.flags, 3 | (r == 0 ? 4 : 0) | (r + 1 == size_t{kHeight} ? 8 : 0));
        EXPECT_EQ(c.row, testkernel::rowPattern(kHeight - 1 - static_cast<int32_t>(r), kStride));
        EXPECT_EQ(c.drawingsLive, 0);
        EXPECT_EQ(c.contextsLive, 0);
    }
}

inline void expectSameContents(const testkernel::DrawingContents& got,
                               const testkernel::DrawingContents& want) {
    EXPECT_EQ(bytesOfAll(got.pens), bytesOfAll(want.pens)) << "pens";
    EXPECT_EQ(bytesOfAll(got.brushes), bytesOfAll(want.brushes)) << "brushes";
    EXPECT_EQ(got.objects, want.objects) << "objects";
}

}  // namespace faults

#endif
