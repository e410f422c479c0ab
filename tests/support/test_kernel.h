// A recording stand-in for both kernels, for unit tests of the filter. It
// records every call with its arguments, counts what is outstanding (blocks,
// files, bitmaps, device contexts, drawings), serves files from memory, and can
// be told to fail the N-th call of any operation.
#ifndef DGN_TESTS_SUPPORT_TEST_KERNEL_H
#define DGN_TESTS_SUPPORT_TEST_KERNEL_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"

namespace testkernel {

using Bytes = std::vector<uint8_t>;

struct Call {
    std::string name;
    std::vector<int64_t> args;  // integer arguments; pointers as their address
    Bytes record;               // descriptor or object record handed over, byte for byte
    int64_t result = 0;
};

// What a drawing made through the test kernel holds.
struct DrawingContents {
    std::vector<PenDesc> pens;
    std::vector<BrushDesc> brushes;
    std::vector<Bytes> objects;  // object records in the order they were added
    bool finished = false;
};

// Forget everything: calls, files, failure plans, counters, settings.
void reset();

// Files: served to rkOpen by name, or opened directly as a host would.
void addFile(const std::string& name, const Bytes& bytes);
int32_t openFile(const Bytes& bytes);

const std::vector<Call>& calls();
std::vector<std::string> callNames();  // in order
std::vector<Call> callsOf(const std::string& name);
size_t countOf(const std::string& name);

// Outstanding resources.
int64_t outstandingBlocks();
int64_t openFiles();
int64_t liveBitmaps();  // pixel storages allocated and not freed
int64_t liveDeviceContexts();
int64_t liveDrawings();  // drawing stores not freed
int64_t rowAccesses();   // begun and not released
bool nothingOutstanding();

// The N-th call (1-based, counted from reset) of `name` returns `result`
// instead of doing its work. For rkAlloc the call returns null; for rkRead
// `result` is the number of bytes delivered (short read); for
// rkCreateBitmapDC, 0; for vkAddPen and vkAddBrush, -1 when result is 0.
void failNth(const std::string& name, int n, int64_t result = 0);
// Every call of `name` from the N-th on fails the same way.
void failFrom(const std::string& name, int n, int64_t result = 0);
bool failureTriggered();  // some planned failure took effect

// vkFitSize behaviour; by default the size is left alone.
void setFitSize(std::function<void(int32_t mode, int32_t* width, int32_t* height)> fit);
// Result of vkFinish and vkDrawingCopy (default 1).
void setFinishResult(int32_t result);
void setCopyResult(int32_t result);

// Contents of a drawing made through this kernel (empty when it holds nothing).
DrawingContents contents(const Drawing* drawing);

// The bytes rkGetRow gives for kernel row `row` of a bitmap with rows of
// `bytesPerLine` bytes.
Bytes rowPattern(int32_t row, uint32_t bytesPerLine);

}  // namespace testkernel

#endif
