// Calls across the module's boundary under the conventions a host relies on:
// the exports, found by name, through stdcall function pointers (the callee
// removes its arguments), and the row callback as a caller-cleans (cdecl) host
// function. The stack pointer is measured around each call in assembly, so
// that neither side's compiler can hide a difference: an export that left its
// argument behind, or a module that did not remove the callback's seven
// arguments after each row, shows up here.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "tests/support/dgn_fixture.h"
#include "tests/support/info_query.h"
#include "tests/support/module_loader.h"
#include "tests/support/temp_dir.h"

namespace {

static_assert(sizeof(void*) == 4, "the 32-bit build");

// Calls `fn` with one (three) 32-bit arguments pushed right to left, from a
// stack aligned to 16 bytes at the call, and does not clean up after it.
// `left` receives the bytes that the call left on the stack: 0 when the
// callee removed its arguments, 4 per argument when it did not.
uint32_t callMeasured(const void* fn, uint32_t a, int32_t* left) {
    uint32_t result;
    int32_t moved;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl $12, %%esp\n\t"
        "movl %%esp, %%edi\n\t"
        "pushl %[a]\n\t"
        "call *%[fn]\n\t"
        "movl %%esp, %%edx\n\t"
        "subl %%edi, %%edx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=d"(moved)
        : [fn] "r"(fn), [a] "r"(a)
        : "ecx", "esi", "edi", "memory", "cc");
    *left = -moved;
    return result;
}

uint32_t callMeasured(const void* fn, uint32_t a, uint32_t b, uint32_t c, int32_t* left) {
    // In memory behind a register: operands relative to the stack pointer
    // would move with it.
    const uint32_t args[3] = {a, b, c};
    uint32_t result;
    int32_t moved;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl $4, %%esp\n\t"
        "movl %%esp, %%edi\n\t"
        "pushl 8(%[args])\n\t"
        "pushl 4(%[args])\n\t"
        "pushl (%[args])\n\t"
        "call *%[fn]\n\t"
        "movl %%esp, %%edx\n\t"
        "subl %%edi, %%edx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=d"(moved)
        : [fn] "r"(fn), [args] "r"(args)
        : "ecx", "esi", "edi", "memory", "cc");
    *left = -moved;
    return result;
}

uint32_t pointer(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

extern "C" __attribute__((noinline)) int32_t __cdecl cdeclProbe(int32_t x) { return x + 1; }
extern "C" __attribute__((noinline)) int32_t __stdcall stdcallProbe(int32_t x) { return x + 2; }

// A small drawing on disk: one red line, one filled square.
std::string writeDrawing(const testsupport::TempDir& dir) {
    const std::string path = dir / "callconv.dgn";
    fixture::DgnFile file;
    file.header();
    file.add(fixture::line2D({0, 0}, {1000, 1000}).withSymbology(fixture::symbology(3)));
    file.add(fixture::shape({{0, 0}, {500, 0}, {500, 500}, {0, 500}, {0, 0}})
                 .withSymbology(fixture::symbology(2, 1)));
    file.end();
    EXPECT_TRUE(file.write(path));
    return path;
}

// The exports as addresses, to be called through the measure.
class CallingConvention : public testing::Test {
  protected:
    void SetUp() override {
        module_ = testsupport::openLibrary(testsupport::besideProgram("dgnfilter.dll").c_str());
        ASSERT_NE(module_, nullptr) << testsupport::loaderError();
        info_ = testsupport::findSymbol(module_, "fltInfo");
        load_ = testsupport::findSymbol(module_, "fltLoad");
        save_ = testsupport::findSymbol(module_, "fltSave");
        main_ = testsupport::findSymbol(module_, "DllMain");
        ASSERT_TRUE(info_ && load_ && save_ && main_);
        path_ = writeDrawing(dir_);
    }
    void TearDown() override {
        if (module_ != nullptr) testsupport::closeLibrary(module_);
    }

    testsupport::TempDir dir_;
    void* module_ = nullptr;
    const void* info_ = nullptr;
    const void* load_ = nullptr;
    const void* save_ = nullptr;
    const void* main_ = nullptr;
    std::string path_;
};

TEST_F(CallingConvention, TheMeasureTellsTheConventionsApart) {
    int32_t left = -1;
    EXPECT_EQ(callMeasured(reinterpret_cast<const void*>(&cdeclProbe), 40, &left), 41u);
    EXPECT_EQ(left, 4);
    EXPECT_EQ(callMeasured(reinterpret_cast<const void*>(&stdcallProbe), 40, &left), 42u);
    EXPECT_EQ(left, 0);
}

TEST_F(CallingConvention, ExportsRemoveTheirArgumentsFromTheStack) {
    int32_t left = -1;

    // DllMain: three arguments, answers every notification.
    EXPECT_EQ(callMeasured(main_, pointer(module_), DLL_THREAD_ATTACH, 0, &left), 1u);
    EXPECT_EQ(left, 0) << "DllMain";

    // fltSave refuses, either way.
    SaveRequest save{};
    EXPECT_EQ(static_cast<int32_t>(callMeasured(save_, pointer(&save), &left)), FLT_BAD_PARAMETER);
    EXPECT_EQ(left, 0) << "fltSave, no required value";
    const uint32_t required = 7;
    memcpy(save.requiredValue, &required, sizeof required);
    EXPECT_EQ(static_cast<int32_t>(callMeasured(save_, pointer(&save), &left)), FLT_BAD_FORMAT);
    EXPECT_EQ(left, 0) << "fltSave";

    // fltInfo on a file the host opened through the raster kernel.
    FileInfo fileInfo{};
    InfoRequest info{};
    info.requestedWidth = 30;
    info.requestedHeight = 20;
    info.fitMode = VK_FIT_NONE;
    const int32_t queried = testsupport::queryOpenFile(path_, info, &fileInfo, [&](InfoRequest* r) {
        return static_cast<int32_t>(callMeasured(info_, pointer(r), &left));
    });
    EXPECT_EQ(queried, FLT_OK);
    EXPECT_EQ(left, 0) << "fltInfo";
    EXPECT_EQ(fileInfo.width, 30);
    EXPECT_EQ(fileInfo.height, 20);
    EXPECT_STREQ(fileInfo.compression, "None");

    // fltLoad with the drawing result.
    Drawing drawing{};
    LoadRequest load{};
    load.fileName = path_.c_str();
    load.drawing = &drawing;
    EXPECT_EQ(static_cast<int32_t>(callMeasured(load_, pointer(&load), &left)), FLT_OK);
    EXPECT_EQ(left, 0) << "fltLoad";
    EXPECT_EQ(vkObjectCount(&drawing), 2);
    vkDrawingFree(&drawing);
}

// What the row callback saw of each call.
struct RowCall {
    uint32_t callbackInfo;
    BitmapHandle* bitmap;
    int32_t flags;
    int32_t row;
    int32_t rowCount;
    uint32_t userData;
    uint32_t stack;  // the callback's stack pointer
};

std::vector<RowCall>* gRows = nullptr;

extern "C" __attribute__((noinline))
int32_t __cdecl recordRow(uint32_t callbackInfo, BitmapHandle* bitmap, const uint8_t* rowBuffer,
                          int32_t flags, int32_t row, int32_t rowCount, uint32_t userData) {
    uint32_t stack;
    __asm__ volatile("movl %%esp, %0" : "=r"(stack));
    if (rowBuffer == nullptr) return 0;
    gRows->push_back(RowCall{callbackInfo, bitmap, flags, row, rowCount, userData, stack});
    return FLT_OK;
}

TEST_F(CallingConvention, TheModuleRemovesTheRowCallbacksArguments) {
    const RowCallback callback = &recordRow;  // the host's type says cdecl
    std::vector<RowCall> rows;
    gRows = &rows;
    BitmapHandle host{};
    LoadRequest load{};
    load.fileName = path_.c_str();
    load.bitmap = &host;
    load.rowCallback = callback;
    load.userData = 0xC0FFEE;
    load.callbackInfo = 0x5EED;
    load.requestedWidth = 16;
    load.requestedHeight = 5;
    load.fitMode = VK_FIT_NONE;
    int32_t left = -1;
    EXPECT_EQ(static_cast<int32_t>(callMeasured(load_, pointer(&load), &left)), FLT_OK);
    EXPECT_EQ(left, 0) << "fltLoad";
    gRows = nullptr;

    ASSERT_EQ(rows.size(), 5u);
    const int32_t flags[] = {7, 3, 3, 3, 11};
    for (int32_t r = 0; r < 5; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(rows[r].callbackInfo, 0x5EEDu);
        EXPECT_EQ(rows[r].bitmap, &host);
        EXPECT_EQ(rows[r].flags, flags[r]);
        EXPECT_EQ(rows[r].row, r);
        EXPECT_EQ(rows[r].rowCount, 1);
        EXPECT_EQ(rows[r].userData, 0xC0FFEEu);
        // Every row is called from the same stack depth: the module removed
        // the seven arguments (28 bytes) of each call before the next one.
        EXPECT_EQ(rows[r].stack, rows[0].stack);
    }
}

}  // namespace
