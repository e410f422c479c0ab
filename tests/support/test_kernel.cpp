/*
 * Stands in for the raster and vector kernels in tests: it notes kernel calls in one list, keeps
 * files, blocks, bitmaps, device contexts and drawings in memory, and returns failures on request.
 * Tests set files, planned failures and results through the testkernel functions, run the code
 * under test against the extern "C" entry points, then read back the calls and what is still held.
 * Both sides meet in a single State, which has no lock, so calls must come from one thread at a
 * time. Checks for leftovers belong before reset(), which frees and forgets everything.
 */
#include "tests/support/test_kernel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "tests/support/record_bytes.h"

namespace testkernel {
namespace {

// A failure planned for one function: `result` is given on call `n`, and on later calls too when
// `from` is set.
struct Plan {
    int n = 0;
    bool from = false;
    int64_t result = 0;
};

// A closed file keeps its place in State::files with `open` false, so a handle is not used again
// before the next reset.
struct File {
    Bytes bytes;
    int64_t position = 0;
    bool open = false;
};

// What a Drawing's `store` pointer leads to. It is made by the first successful add, or by a copy
// into the drawing, so a drawing that received nothing has none.
struct Store {
    DrawingContents contents;
};

struct State {
    std::vector<Call> calls;
    std::map<std::string, Bytes> namedFiles;
    std::vector<File> files;
    std::map<std::string, Plan> plans;
    // Calls per function since the last reset, kept also for functions without a plan; only
    // functions that ask planned() are counted.
    std::map<std::string, int> counts;
    bool triggered = false;
    std::set<void*> blocks;
    // Keyed by the record's address; the value stays empty because no pixels are kept and rows
    // come from rowPattern.
    std::map<const BitmapHandle*, Bytes> bitmaps;
    std::set<DeviceContext> dcs;
    // Starts above 0, since 0 is what a failed rkCreateBitmapDC returns.
    DeviceContext nextDc = 0x1000;
    std::set<Store*> stores;
    // Accesses minus releases over all bitmaps together; an extra release makes it negative, which
    // nothingOutstanding also reports.
    int64_t accesses = 0;
    std::function<void(int32_t, int32_t*, int32_t*)> fit;
    int32_t finishResult = 1;
    int32_t copyResult = 1;
};

State& state() {
    static State s;
    return s;
}

int64_t addr(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// The reference points into the call list and dies with the next record(), so a caller must finish
// with it before another kernel call is noted. The result starts at 0 and stays so for entry
// points that do not set it.
Call& record(const std::string& name, std::vector<int64_t> args, Bytes bytes = {}) {
    State& s = state();
    s.calls.push_back(Call{name, std::move(args), std::move(bytes), 0});
    return s.calls.back();
}

// Whether this call of `name` is planned to fail; counts the call.
bool planned(const std::string& name, int64_t* result) {
    State& s = state();
    int count = ++s.counts[name];
    auto it = s.plans.find(name);
    if (it == s.plans.end()) return false;
    const Plan& p = it->second;
    // With n = 2, failNth hits the second call alone, while failFrom hits the second, third and so
    // on.
    if (count == p.n || (p.from && count > p.n)) {
        *result = p.result;
        s.triggered = true;
        return true;
    }
    return false;
}

// Null for a handle out of range or already closed. The pointer is good only until another file is
// opened, which may move the vector.
File* file(int32_t handle) {
    State& s = state();
    if (handle < 0 || handle >= static_cast<int32_t>(s.files.size())) return nullptr;
    File* f = &s.files[static_cast<size_t>(handle)];
    return f->open ? f : nullptr;
}

Store* store(const Drawing* d) { return static_cast<Store*>(d->store); }

Store* ensureStore(Drawing* d) {
    if (!d->store) {
        Store* s = new Store;
        state().stores.insert(s);
        d->store = s;
    }
    return store(d);
}

// Copies the bytes, so two opens of one name have separate positions.
int32_t openBytes(const Bytes& bytes) {
    State& s = state();
    s.files.push_back(File{bytes, 0, true});
    return static_cast<int32_t>(s.files.size() - 1);
}

// Keeps the object's bytes twice, in the call and in the drawing. A planned failure returns before
// ensureStore, so a failed first add leaves no live drawing behind.
template <typename T>
int32_t addObject(const char* name, Drawing* d, const T* object) {
    Call& c = record(name, {addr(d)}, testsupport::bytesOf(*object));
    int64_t r = 0;
    if (planned(name, &r)) return static_cast<int32_t>(c.result = r);
    ensureStore(d)->contents.objects.push_back(testsupport::bytesOf(*object));
    return static_cast<int32_t>(c.result = 1);
}

// A pen or a brush: its index in the drawing's list, or -1 (or the planned
// result) when planned to fail.
template <typename T>
int32_t addDescriptor(const char* name, Drawing* d, const T* desc,
                      std::vector<T> DrawingContents::*list) {
    Call& c = record(name, {addr(d), addr(desc)}, testsupport::bytesOf(*desc));
    int64_t r = 0;
    // 0 is a valid index, the first one, so a planned result of 0 becomes -1 to be seen as a
    // failure.
    if (planned(name, &r)) return static_cast<int32_t>(c.result = r ? r : -1);
    std::vector<T>& all = ensureStore(d)->contents.*list;
    all.push_back(*desc);
    return static_cast<int32_t>(c.result = static_cast<int64_t>(all.size() - 1));
}

}  // namespace

// Blocks and stores are raw pointers owned by the state, so they are freed before the assignment
// drops the sets. Drawings and blocks from before must not be used afterwards.
void reset() {
    State& s = state();
    for (void* b : s.blocks) std::free(b);
    for (Store* st : s.stores) delete st;
    s = State();
}

void addFile(const std::string& name, const Bytes& bytes) { state().namedFiles[name] = bytes; }
// Gives a handle without noting an rkOpen call or counting towards its plan.
int32_t openFile(const Bytes& bytes) { return openBytes(bytes); }

const std::vector<Call>& calls() { return state().calls; }

std::vector<std::string> callNames() {
    std::vector<std::string> names;
    for (const Call& c : state().calls) names.push_back(c.name);
    return names;
}

std::vector<Call> callsOf(const std::string& name) {
    std::vector<Call> out;
    for (const Call& c : state().calls)
        if (c.name == name) out.push_back(c);
    return out;
}

size_t countOf(const std::string& name) { return callsOf(name).size(); }

int64_t outstandingBlocks() { return static_cast<int64_t>(state().blocks.size()); }

int64_t openFiles() {
    int64_t n = 0;
    for (const File& f : state().files) n += f.open ? 1 : 0;
    return n;
}

int64_t liveBitmaps() { return static_cast<int64_t>(state().bitmaps.size()); }
int64_t liveDeviceContexts() { return static_cast<int64_t>(state().dcs.size()); }
int64_t liveDrawings() { return static_cast<int64_t>(state().stores.size()); }
int64_t rowAccesses() { return state().accesses; }

// Open files are not part of this; openFiles() tells of them separately.
bool nothingOutstanding() {
    return outstandingBlocks() == 0 && liveBitmaps() == 0 && liveDeviceContexts() == 0 &&
           liveDrawings() == 0 && rowAccesses() == 0;
}

// `n` counts from the last reset, not from here: after two calls, n = 3 fails the next one. A name
// holds one plan, a new one replacing the old, and it acts only on functions that ask planned(),
// so one for rkSeek or vkFinish does nothing.
void failNth(const std::string& name, int n, int64_t result) {
    state().plans[name] = Plan{n, false, result};
}

void failFrom(const std::string& name, int n, int64_t result) {
    state().plans[name] = Plan{n, true, result};
}

// Lets a test tell whether its planned failure was reached at all; it stays true until reset.
bool failureTriggered() { return state().triggered; }

void setFitSize(std::function<void(int32_t, int32_t*, int32_t*)> fit) {
    state().fit = std::move(fit);
}

void setFinishResult(int32_t result) { state().finishResult = result; }
void setCopyResult(int32_t result) { state().copyResult = result; }

// A copy, which later calls do not change; empty when the drawing has no store.
DrawingContents contents(const Drawing* drawing) {
    const Store* s = store(drawing);
    return s ? s->contents : DrawingContents{};
}

// Makes each row recognisable: the row number in the first four bytes, then row * 7 + i modulo
// 256. In row 2, bytes 4 and 5 are 18 and 19. Rows shorter than four bytes have the pattern only.
Bytes rowPattern(int32_t row, uint32_t bytesPerLine) {
    Bytes b(bytesPerLine);
    for (uint32_t i = 0; i < bytesPerLine; ++i) b[i] = static_cast<uint8_t>(row * 7 + i);
    if (bytesPerLine >= 4) std::memcpy(b.data(), &row, 4);
    return b;
}

}  // namespace testkernel

using namespace testkernel;

extern "C" {

int32_t KERNEL_CALL rkOpen(const char* name, int32_t flags, int32_t permission) {
    Call& c = record("rkOpen", {flags, permission});
    // The name's characters without the closing null; the arguments hold only flags and
    // permission.
    c.record.assign(name, name + std::strlen(name));
    int64_t r = 0;
    if (planned("rkOpen", &r)) return static_cast<int32_t>(c.result = r);
    auto it = state().namedFiles.find(name);
    if (it == state().namedFiles.end()) return static_cast<int32_t>(c.result = -1);
    return static_cast<int32_t>(c.result = openBytes(it->second));
}

int32_t KERNEL_CALL rkClose(int32_t handle) {
    Call& c = record("rkClose", {handle});
    File* f = file(handle);
    if (!f) return static_cast<int32_t>(c.result = -1);
    f->open = false;
    return static_cast<int32_t>(c.result = 0);
}

int32_t KERNEL_CALL rkSeek(int32_t handle, int32_t offset, int32_t origin) {
    Call& c = record("rkSeek", {handle, offset, origin});
    File* f = file(handle);
    if (!f) return static_cast<int32_t>(c.result = -1);
    // Any origin but RK_SEEK_CUR counts from the start of the file. A target past the end is
    // accepted, and reads there give 0 bytes.
    int64_t target = origin == RK_SEEK_CUR ? f->position + offset : offset;
    if (target < 0) return static_cast<int32_t>(c.result = -1);
    f->position = target;
    return static_cast<int32_t>(c.result = target);
}

int32_t KERNEL_CALL rkRead(int32_t handle, void* destination, int32_t count) {
    Call& c = record("rkRead", {handle, addr(destination), count});
    File* f = file(handle);
    if (!f || count < 0) return static_cast<int32_t>(c.result = -1);
    int64_t available = static_cast<int64_t>(f->bytes.size()) - f->position;
    int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, available));
    int64_t r = 0;
    // The planned result is a cap on the bytes, making a short read, not an error code. At
    // position 90 of 100 bytes, a request for 20 gives 10, or 4 with a planned 4; a negative plan
    // gives 0.
    if (planned("rkRead", &r)) n = std::max<int64_t>(0, std::min<int64_t>(n, r));
    if (n > 0) std::memcpy(destination, f->bytes.data() + f->position, static_cast<size_t>(n));
    f->position += n;
    return static_cast<int32_t>(c.result = n);
}

void* KERNEL_CALL rkAlloc(uint32_t size) {
    Call& c = record("rkAlloc", {size});
    int64_t r = 0;
    if (planned("rkAlloc", &r)) return nullptr;
    // At least one byte, so that a request for 0 does not depend on what malloc returns for it.
    void* b = std::malloc(size ? size : 1);
    if (b) {
        // Filled with a nonzero pattern so that code counting on zeroed memory shows up in tests.
        std::memset(b, 0xCD, size);
        state().blocks.insert(b);
    }
    c.result = addr(b);
    return b;
}

void KERNEL_CALL rkFree(void* block) {
    record("rkFree", {addr(block)});
    // Only a block still in the set is freed, so null or a foreign pointer is noted and otherwise
    // ignored.
    if (state().blocks.erase(block)) std::free(block);
}

int32_t KERNEL_CALL rkInitBitmap(BitmapHandle* bitmap, int32_t width, int32_t height,
                                 int32_t bitsPerPixel) {
    record("rkInitBitmap", {addr(bitmap), width, height, bitsPerPixel});
    bitmap->width = width;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->magic = 0x42495450;
    return 1;
}

int32_t KERNEL_CALL rkAllocateBitmap(BitmapHandle* bitmap, int32_t kind) {
    Call& c = record("rkAllocateBitmap", {addr(bitmap), kind, bitmap->inheritedSetting});
    int64_t r = 0;
    // A planned failure leaves before the record is changed or the bitmap counted as live.
    if (planned("rkAllocateBitmap", &r)) return static_cast<int32_t>(c.result = r);
    const uint32_t stride = bitmapRowBytes(static_cast<uint32_t>(bitmap->width));
    bitmap->height = 0;
    bitmap->bytesPerLine = stride;
    // Height comes from the record prepared by rkInitBitmap.
    for (auto it = state().calls.rbegin(); it != state().calls.rend(); ++it) {
        // Searched from the newest call back, because one address may have been prepared several
        // times; args[2] is the height. Without such a call the height stays 0.
        if (it->name == "rkInitBitmap" && it->args[0] == addr(bitmap)) {
            bitmap->height = static_cast<int32_t>(it->args[2]);
            break;
        }
    }
    state().bitmaps[bitmap] = Bytes();
    return static_cast<int32_t>(c.result = 1);
}

int32_t KERNEL_CALL rkFreeBitmap(BitmapHandle* bitmap) {
    record("rkFreeBitmap", {addr(bitmap)});
    return state().bitmaps.erase(bitmap) ? 1 : -1;
}

int32_t KERNEL_CALL rkFillBitmap(BitmapHandle* bitmap, uint32_t color) {
    record("rkFillBitmap", {addr(bitmap), color});
    return 1;
}

int32_t KERNEL_CALL rkAccessBitmap(BitmapHandle* bitmap) {
    record("rkAccessBitmap", {addr(bitmap)});
    ++state().accesses;
    return 1;
}

int32_t KERNEL_CALL rkGetRow(BitmapHandle* bitmap, void* destination, int32_t row, uint32_t count) {
    record("rkGetRow", {addr(bitmap), addr(destination), row, count});
    // The pattern depends on the row number and line length alone; rkFillBitmap and drawing do not
    // show in it.
    Bytes b = rowPattern(row, bitmap->bytesPerLine);
    std::memcpy(destination, b.data(), std::min<size_t>(count, b.size()));
    return 1;
}

int32_t KERNEL_CALL rkReleaseBitmap(BitmapHandle* bitmap) {
    record("rkReleaseBitmap", {addr(bitmap)});
    --state().accesses;
    return 1;
}

DeviceContext KERNEL_CALL rkCreateBitmapDC(BitmapHandle* bitmap) {
    Call& c = record("rkCreateBitmapDC", {addr(bitmap)});
    int64_t r = 0;
    // Returns 0 whatever result was planned.
    if (planned("rkCreateBitmapDC", &r)) return 0;
    DeviceContext dc = state().nextDc++;
    state().dcs.insert(dc);
    c.result = static_cast<int64_t>(dc);
    return dc;
}

int32_t KERNEL_CALL rkDeleteBitmapDC(DeviceContext dc) {
    record("rkDeleteBitmapDC", {static_cast<int64_t>(dc)});
    return state().dcs.erase(dc) ? 1 : -1;
}

int32_t KERNEL_CALL vkDrawingInit(Drawing* drawing) {
    record("vkDrawingInit", {addr(drawing)});
    // Clears the store pointer without freeing the store, so a drawing initialised again while
    // filled still counts in liveDrawings().
    std::memset(drawing, 0, sizeof(*drawing));
    return 1;
}

int32_t KERNEL_CALL vkDrawingFree(Drawing* drawing) {
    record("vkDrawingFree", {addr(drawing)});
    Store* s = store(drawing);
    if (s) {
        state().stores.erase(s);
        delete s;
        // Makes a second free of the same drawing harmless.
        drawing->store = nullptr;
    }
    return 1;
}

int32_t KERNEL_CALL vkDrawingCopy(Drawing* destination, const Drawing* source) {
    Call& c = record("vkDrawingCopy", {addr(destination), addr(source)});
    if (state().copyResult != 1) return static_cast<int32_t>(c.result = state().copyResult);
    // The destination gets a store of its own with copied contents, so each drawing is freed
    // separately. A source without a store leaves the destination as it was.
    if (store(source)) ensureStore(destination)->contents = store(source)->contents;
    return static_cast<int32_t>(c.result = 1);
}

int32_t KERNEL_CALL vkAddPen(Drawing* drawing, const PenDesc* pen) {
    return addDescriptor("vkAddPen", drawing, pen, &DrawingContents::pens);
}

int32_t KERNEL_CALL vkAddBrush(Drawing* drawing, const BrushDesc* brush) {
    return addDescriptor("vkAddBrush", drawing, brush, &DrawingContents::brushes);
}

int32_t KERNEL_CALL vkAddLine(Drawing* drawing, const LineObject* line) {
    return addObject("vkAddLine", drawing, line);
}

int32_t KERNEL_CALL vkAddPolygon(Drawing* drawing, const PolygonObject* polygon) {
    return addObject("vkAddPolygon", drawing, polygon);
}

int32_t KERNEL_CALL vkAddEllipse(Drawing* drawing, const EllipseObject* ellipse) {
    return addObject("vkAddEllipse", drawing, ellipse);
}

int32_t KERNEL_CALL vkCopyPoint(DrawPoint* destination, const DrawPoint* source) {
    record("vkCopyPoint", {addr(destination), addr(source)});
    *destination = *source;
    return 1;
}

static double exactTrig(int32_t degrees, bool cosine) {
    // Brings any angle into 0 to 359: -90 becomes 270, whose sine is read from the table as -1.
    int32_t d = ((degrees % 360) + 360) % 360;
    // Quarter turns come from tables because std::cos of a rounded half pi is not exactly 0.
    if (d % 90 == 0) {
        static const double s[4] = {0.0, 1.0, 0.0, -1.0};
        static const double c[4] = {1.0, 0.0, -1.0, 0.0};
        return cosine ? c[d / 90] : s[d / 90];
    }
    double r = d * 3.14159265358979323846 / 180.0;
    return cosine ? std::cos(r) : std::sin(r);
}

double KERNEL_CALL vkSinDeg(int32_t degrees) {
    record("vkSinDeg", {degrees});
    return exactTrig(degrees, false);
}

double KERNEL_CALL vkCosDeg(int32_t degrees) {
    record("vkCosDeg", {degrees});
    return exactTrig(degrees, true);
}

int32_t KERNEL_CALL vkFinish(Drawing* drawing) {
    Call& c = record("vkFinish", {addr(drawing)});
    // Marked finished only when the set result is 1 and something was added.
    if (state().finishResult == 1 && store(drawing)) store(drawing)->contents.finished = true;
    return static_cast<int32_t>(c.result = state().finishResult);
}

int32_t KERNEL_CALL vkFitSize(Drawing* drawing, int32_t mode, int32_t* width, int32_t* height) {
    // Noted before the fit function runs, so the call holds the size as asked, not as fitted. With
    // no function set, the size is left unchanged.
    record("vkFitSize", {addr(drawing), mode, *width, *height});
    if (state().fit) state().fit(mode, width, height);
    return 1;
}

int32_t KERNEL_CALL vkPrepareRender(Drawing* drawing, int32_t option) {
    record("vkPrepareRender", {addr(drawing), option});
    return 1;
}

int32_t KERNEL_CALL vkRender(Drawing* drawing, const KPoint* offset) {
    const KRect& r = drawing->destinationRect;
    // The record: the drawing's origin words (bytes 228 to 247), as they stand.
    const uint8_t* words = reinterpret_cast<const uint8_t*>(drawing);
    Call& c =
        record("vkRender", {addr(drawing), offset->x, offset->y, r.left, r.top, r.right, r.bottom},
               Bytes(words + 228, words + 248));
    int64_t failure = 0;
    if (planned("vkRender", &failure)) return static_cast<int32_t>(c.result = failure);
    return static_cast<int32_t>(c.result = 1);
}

}  // extern "C"
