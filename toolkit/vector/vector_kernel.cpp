// The vector kernel's operations. Every one checks its arguments and turns a
// failed allocation into a status: nothing is thrown across this boundary.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/raster/raster_toolkit.h"
#include "toolkit/vector/render/painter.h"
#include "toolkit/vector/render/render.h"
#include "toolkit/vector/store/record_values.h"
#include "toolkit/vector/store/store_registry.h"
#include "toolkit/vector/vector_toolkit.h"

using vk::Lookup;
using vk::Store;

namespace {

// Runs `f` and returns its status; anything it throws becomes `onFailure`. The caller names that
// value because the entry points differ: those that return an id give VK_NO_ID, the others
// VK_ERROR_NO_MEMORY. Work that may allocate belongs inside `f`, since the extern "C" functions
// must not let an exception out.
template <class F>
int32_t guarded(int32_t onFailure, F&& f) {
    try {
        return f();
    } catch (...) {  // std::bad_alloc, or a length beyond what a vector holds
        return onFailure;
    }
}

// The store of a drawing that is only read: null for an empty drawing; false
// for a bad drawing or handle.
bool readable(const Drawing* drawing, const Store** store) {
    *store = nullptr;
    if (drawing == nullptr) return false;
    Store* s = nullptr;
    // An empty drawing passes: the lookup leaves `s` null and the result is true. So true does not
    // promise a store, and callers test the pointer before using it.
    if (vk::findStore(drawing, &s) == Lookup::Bad) return false;
    *store = s;
    return true;
}

// A drawing without a store has no pens: a well-formed object names a pen
// that is not there.
template <class Record>
int32_t refusedWithoutStore(const Record& record) {
    return vk::wellFormed(record) ? VK_ERROR_BAD_PARAMETER : VK_ERROR_BAD_RECORD;
}

// The shared path of the three object kinds: `add` is the Store member that takes the record.
// Arguments and handle are checked first, so that only the store's own work runs under the guard.
template <class Record>
int32_t addObject(Drawing* drawing, const Record* record, int32_t (Store::*add)(const Record&)) {
    if (drawing == nullptr || record == nullptr) return VK_ERROR_BAD_PARAMETER;
    Store* store = nullptr;
    switch (vk::findStore(drawing, &store)) {
        case Lookup::Bad:
            return VK_ERROR_BAD_PARAMETER;
        // No store is made here, unlike in vkAddPen: a refused object leaves the drawing without a
        // handle.
        case Lookup::Empty:
            return refusedWithoutStore(*record);
        case Lookup::Found:
            break;
    }
    return guarded(VK_ERROR_NO_MEMORY, [&] { return (store->*add)(*record); });
}

// The rest of vkAddLine, out of line so that its short way needs no frame.
#if defined(__GNUC__)
#define VK_NOINLINE __attribute__((noinline))
#else
#define VK_NOINLINE
#endif
// Null arguments reach this unchanged from vkAddLine, which only tests them to choose its short
// way; addObject turns them into a status.
VK_NOINLINE int32_t addLineSlowly(Drawing* drawing, const LineObject* line) {
    return addObject(drawing, line, &Store::addLineSlowly);
}

// Threads that the calling thread's renders may use.
thread_local int32_t tRenderThreads = 1;

// The calling thread's last render, until it is taken.
thread_local bool tRendered = false;
// Meaningful only while tRendered is true; a taken or superseded value stays here but is not
// handed out.
thread_local VkRenderTransform tRenderTransform{};

// Records where a successful render put the picture, for vkTakeRenderTransform on the same thread.
// An unmapped picture is stored as the identity with its first field 0, so a caller can tell it
// from a real mapping of scale 1. The origin is zeroed unless set, so leftover values in the
// drawing's fields do not get out.
void keepRender(const Drawing& drawing, const vk::Placed& placed, const RkRenderTarget& target) {
    VkRenderTransform r{};
    if (placed.mapped) {
        const vk::Transform& t = placed.transform;
        r.picture = VkPictureTransform{1, 0, t.scale, t.drawX, t.drawY, t.deviceX, t.deviceY};
    } else {
        r.picture = VkPictureTransform{0, 0, 1.0, 0.0, 0.0, 0.0, 0.0};
    }
    r.originSet = drawing.originSet != 0 ? 1 : 0;
    r.originX = r.originSet ? drawing.originX : 0.0;
    r.originY = r.originSet ? drawing.originY : 0.0;
    r.targetWidth = target.width;
    r.targetHeight = target.height;
    tRenderTransform = r;
    tRendered = true;
}

// Rounds to the nearest whole number, halves up, within 1 to the int32 maximum: 2.5 gives 3, and
// 0.3 gives 0, then 1. The negated test comes before the cast because converting an oversized
// double is undefined; written this way it catches NaN too. Callers pass positive values.
int32_t clampToInt32(double v) {
    if (!(v < 2147483647.0)) return std::numeric_limits<int32_t>::max();
    return std::max<int32_t>(1, static_cast<int32_t>(std::floor(v + 0.5)));
}

}  // namespace

extern "C" {

int32_t KERNEL_CALL vkDrawingInit(Drawing* drawing) {
    if (drawing == nullptr) return VK_ERROR_BAD_PARAMETER;
    // Overwrites the handle without releasing it, so this is for a new record; one that already
    // holds a store goes through vkDrawingFree first.
    std::memset(drawing, 0, sizeof *drawing);
    return VK_OK;
}

// The handle is cleared even when the registry does not know it, so a second call finds none and
// returns VK_OK. A byte-for-byte copy of the record keeps the old handle, which is then refused as
// unknown.
int32_t KERNEL_CALL vkDrawingFree(Drawing* drawing) {
    if (drawing == nullptr) return VK_ERROR_BAD_PARAMETER;
    if (drawing->store == nullptr) return VK_OK;
    const bool known = vk::releaseStore(drawing->store);
    drawing->store = nullptr;
    return known ? VK_OK : VK_ERROR_BAD_PARAMETER;
}

// The copy is made and registered before the destination changes, so running out of memory leaves
// the destination as it was.
int32_t KERNEL_CALL vkDrawingCopy(Drawing* destination, const Drawing* source) {
    if (destination == nullptr || source == nullptr) return VK_ERROR_BAD_PARAMETER;
    if (destination == source) return VK_OK;
    const Store* from = nullptr;
    if (!readable(source, &from)) return VK_ERROR_BAD_PARAMETER;
    return guarded(VK_ERROR_NO_MEMORY, [&] {
        void* handle = from ? vk::registerStore(std::make_unique<Store>(*from)) : nullptr;
        // What the destination held is released, unless it is the source's
        // own store (a record copied byte for byte).
        Store* old = nullptr;
        // Example: source and destination both hold handle 5. The copy is registered under a new
        // handle, `old` equals `from`, and store 5 stays alive for the source. A bad handle in the
        // destination is simply overwritten.
        if (vk::findStore(destination, &old) == Lookup::Found && old != from)
            vk::releaseStore(destination->store);
        destination->store = handle;
        destination->backgroundMode = source->backgroundMode;
        destination->destinationRect = source->destinationRect;
        destination->backgroundColor = source->backgroundColor;
        destination->originSet = source->originSet;
        destination->originX = source->originX;
        destination->originY = source->originY;
        return int32_t{VK_OK};
    });
}

int32_t KERNEL_CALL vkAddPen(Drawing* drawing, const PenDesc* pen) {
    // The size must match exactly, so a record of another layout is refused before its other
    // fields are read.
    if (drawing == nullptr || pen == nullptr || pen->size != sizeof(PenDesc)) return VK_NO_ID;
    return guarded(VK_NO_ID, [&] {
        // The first pen or brush gives a drawing its store. The handle is set before addPen runs,
        // so the drawing owns a registered store even if the pen then fails, and still needs
        // vkDrawingFree. A bad handle gives null here, hence VK_NO_ID.
        Store* store = vk::storeForWriting(drawing);
        return store ? store->addPen(*pen) : int32_t{VK_NO_ID};
    });
}

int32_t KERNEL_CALL vkAddBrush(Drawing* drawing, const BrushDesc* brush) {
    if (drawing == nullptr || brush == nullptr || brush->size != sizeof(BrushDesc)) return VK_NO_ID;
    return guarded(VK_NO_ID, [&] {
        Store* store = vk::storeForWriting(drawing);
        return store ? store->addBrush(*brush) : int32_t{VK_NO_ID};
    });
}

int32_t KERNEL_CALL vkAddLine(Drawing* drawing, const LineObject* line) {
    // Most segments continue the chain of the store this thread added to
    // last: that takes no frame, no lookup and no guard.
    if (drawing != nullptr && line != nullptr) {
        // The remembered store counts only while no store in the process has been released since
        // the lookup. After a release the next line takes the slow way once, and its registry
        // lookup refreshes the memory. A line that extendChain declines also goes there, where its
        // status is decided.
        Store* store = vk::rememberedStore(drawing);
        if (store != nullptr && store->extendChain(*line)) return VK_OK;
    }
    return addLineSlowly(drawing, line);
}

int32_t KERNEL_CALL vkAddPolygon(Drawing* drawing, const PolygonObject* polygon) {
    return addObject(drawing, polygon, &Store::addPolygon);
}

int32_t KERNEL_CALL vkAddEllipse(Drawing* drawing, const EllipseObject* ellipse) {
    return addObject(drawing, ellipse, &Store::addEllipse);
}

int32_t KERNEL_CALL vkCopyPoint(DrawPoint* destination, const DrawPoint* source) {
    if (destination == nullptr || source == nullptr) return VK_ERROR_BAD_PARAMETER;
    // memmove, so the two points may overlap or be the same.
    std::memmove(destination, source, sizeof *destination);
    return VK_OK;
}

// Reduces the angle in whole degrees to 0..359, then answers the multiples of 90 exactly: std::sin
// of a rounded pi is not quite 0. For example, -90 % 360 is -90, which becomes 270 and gives -1.0;
// 450 becomes 90 and gives 1.0.
double KERNEL_CALL vkSinDeg(int32_t degrees) {
    int32_t d = degrees % 360;
    if (d < 0) d += 360;
    switch (d) {
        case 0:
        case 180:
            return 0.0;
        case 90:
            return 1.0;
        case 270:
            return -1.0;
        default:
            return std::sin(d * (vk::kPi / 180.0));
    }
}

// Same reduction as vkSinDeg, with its own exact cases: -90 becomes 270 and gives 0.0, 540 becomes
// 180 and gives -1.0.
double KERNEL_CALL vkCosDeg(int32_t degrees) {
    int32_t d = degrees % 360;
    if (d < 0) d += 360;
    switch (d) {
        case 0:
            return 1.0;
        case 90:
        case 270:
            return 0.0;
        case 180:
            return -1.0;
        default:
            return std::cos(d * (vk::kPi / 180.0));
    }
}

int32_t KERNEL_CALL vkFinish(Drawing* drawing) {
    // The extents are kept as objects arrive; nothing is left to complete.
    const Store* store = nullptr;
    return readable(drawing, &store) ? VK_OK : VK_ERROR_BAD_PARAMETER;
}

// Fits the size to the drawing's aspect ratio. With nothing to fit, it returns VK_OK and leaves
// both values untouched, even those below 1. A mode other than the three named ones fits the
// drawing inside the given box.
int32_t KERNEL_CALL vkFitSize(Drawing* drawing, int32_t mode, int32_t* width, int32_t* height) {
    const Store* store = nullptr;
    if (!readable(drawing, &store) || width == nullptr || height == nullptr)
        return VK_ERROR_BAD_PARAMETER;
    if (mode == VK_FIT_NONE || store == nullptr || !store->hasExtents()) return VK_OK;
    const vk::Box& e = store->extents();
    const double extentX = e.maxX - e.minX, extentY = e.maxY - e.minY;
    // A drawing that is one horizontal or vertical line ends here, before its zero extent could be
    // a divisor.
    if (!(extentX > 0) || !(extentY > 0)) return VK_OK;  // no aspect ratio to keep
    const double w = std::max(1, *width), h = std::max(1, *height);
    double fittedW = w, fittedH = h;
    if (mode == VK_FIT_KEEP_WIDTH) {
        fittedH = w * extentY / extentX;
    } else if (mode == VK_FIT_KEEP_HEIGHT) {
        fittedW = h * extentX / extentY;
    } else if (w * extentY > h * extentX) {
        fittedW = h * extentX / extentY;  // the box is wider than the drawing
    } else {
        fittedH = w * extentY / extentX;  // the box is taller than the drawing
    }
    *width = clampToInt32(fittedW);
    *height = clampToInt32(fittedH);
    return VK_OK;
}

int32_t KERNEL_CALL vkPrepareRender(Drawing* drawing, int32_t option) {
    // A render needs nothing precomputed: the store is ready as it is. A
    // drawing to be drawn in many parts gets the index of its items.
    if (drawing == nullptr) return VK_ERROR_BAD_PARAMETER;
    Store* store = nullptr;
    if (vk::findStore(drawing, &store) == Lookup::Bad) return VK_ERROR_BAD_PARAMETER;
    if (option == VK_PREPARE_VIEWS && store != nullptr) store->indexItems();
    return VK_OK;
}

// The setting belongs to the calling thread and also governs how many threads its freeing of big
// blocks may use. The old value is returned so that a caller can restore it; values below 1 count
// as 1.
int32_t KERNEL_CALL vkSetRenderThreads(int32_t threads) {
    const int32_t before = tRenderThreads;
    tRenderThreads = std::max<int32_t>(1, threads);
    vk::setFreeThreads(tRenderThreads);
    return before;
}

int32_t KERNEL_CALL vkRender(Drawing* drawing, const KPoint* offset) {
    const Store* store = nullptr;
    if (!readable(drawing, &store)) return VK_ERROR_BAD_PARAMETER;
    RkRenderTarget target;
    if (rkCurrentTarget(&target) != 1) return VK_ERROR_BAD_PARAMETER;
    const KPoint shift = offset ? *offset : KPoint{0, 0};
    // Cleared before drawing, so a render that fails leaves nothing to take. The argument checks
    // above return earlier and leave the previous render's transform available.
    tRendered = false;
    return guarded(VK_ERROR_NO_MEMORY, [&] {
        std::unique_ptr<vk::Painter> painter = vk::makePainter();
        vk::Placed placed;
        const int32_t status =
            vk::renderDrawing(*drawing, store, shift, target, *painter, tRenderThreads, placed);
        if (status == VK_OK && placed.placed) keepRender(*drawing, placed, target);
        return status;
    });
}

// Each render can be taken once. A call with a null `transform` returns 0 but still uses it up.
int32_t KERNEL_CALL vkTakeRenderTransform(VkRenderTransform* transform) {
    const bool rendered = tRendered;
    tRendered = false;
    if (transform == nullptr || !rendered) return 0;
    *transform = tRenderTransform;
    return 1;
}

int32_t KERNEL_CALL vkGetExtents(const Drawing* drawing, VkExtents* extents) {
    const Store* store = nullptr;
    if (!readable(drawing, &store) || extents == nullptr) return VK_ERROR_BAD_PARAMETER;
    *extents = VkExtents{0, 0, 0, 0, 0};
    if (store && store->hasExtents()) {
        const vk::Box& e = store->extents();
        *extents = VkExtents{1, e.minX, e.minY, e.maxX, e.maxY};
    }
    return VK_OK;
}

int32_t KERNEL_CALL vkPenCount(const Drawing* drawing) {
    const Store* store = nullptr;
    if (!readable(drawing, &store)) return VK_ERROR_BAD_PARAMETER;
    return store ? store->penCount() : 0;
}

int32_t KERNEL_CALL vkGetPen(const Drawing* drawing, int32_t id, PenDesc* pen) {
    const Store* store = nullptr;
    // The null test on the store must precede penCount; an empty drawing has no valid id.
    if (!readable(drawing, &store) || pen == nullptr || store == nullptr || id < 0 ||
        id >= store->penCount())
        return VK_ERROR_BAD_PARAMETER;
    *pen = store->pen(id);
    return VK_OK;
}

int32_t KERNEL_CALL vkBrushCount(const Drawing* drawing) {
    const Store* store = nullptr;
    if (!readable(drawing, &store)) return VK_ERROR_BAD_PARAMETER;
    return store ? store->brushCount() : 0;
}

int32_t KERNEL_CALL vkGetBrush(const Drawing* drawing, int32_t id, BrushDesc* brush) {
    const Store* store = nullptr;
    if (!readable(drawing, &store) || brush == nullptr || store == nullptr || id < 0 ||
        id >= store->brushCount())
        return VK_ERROR_BAD_PARAMETER;
    *brush = store->brush(id);
    return VK_OK;
}

int32_t KERNEL_CALL vkObjectCount(const Drawing* drawing) {
    const Store* store = nullptr;
    if (!readable(drawing, &store)) return VK_ERROR_BAD_PARAMETER;
    return store ? store->objectCount() : 0;
}

int32_t KERNEL_CALL vkGetObject(const Drawing* drawing, int32_t index, VkObject* object) {
    const Store* store = nullptr;
    if (!readable(drawing, &store) || object == nullptr || store == nullptr ||
        !store->getObject(index, *object))
        return VK_ERROR_BAD_PARAMETER;
    return VK_OK;
}

// Counts registered stores across the process, not Drawing records: a drawing without a pen or
// brush has no store and is not counted.
int64_t KERNEL_CALL vkLiveDrawings(void) { return vk::liveStores(); }

int32_t KERNEL_CALL vkGetPictureTransform(const Drawing* drawing, int32_t width, int32_t height,
                                          VkPictureTransform* transform) {
    const Store* store = nullptr;
    if (!readable(drawing, &store) || transform == nullptr || width < 1 || height < 1)
        return VK_ERROR_BAD_PARAMETER;
    *transform = VkPictureTransform{0, 0, 1.0, 0.0, 0.0, 0.0, 0.0};
    if (store == nullptr || !store->hasExtents()) return VK_OK;
    // Placed at 0, 0 with no offset and no render target. The thread's kept render transform is
    // not touched.
    const vk::Transform t = vk::pictureTransform(*store, 0, 0, width, height);
    *transform = VkPictureTransform{1, 0, t.scale, t.drawX, t.drawY, t.deviceX, t.deviceY};
    return VK_OK;
}

}  // extern "C"
