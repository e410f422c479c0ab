/*
 * Stores a drawing's pens, brushes and objects, and finds a store again from its handle. An add
 * checks the record, makes room, then appends vertices to one coordinate array and an item that
 * points into it, and widens the extents; nothing after the room is made can throw, so a failed
 * add leaves the contents unchanged. Reading goes back from object number to item to vertices. The
 * registry maps handles to stores under a reader-writer lock, and each thread remembers its last
 * hit until a store is released. The lock covers the table and not a store's contents, so callers
 * must keep writers of one drawing apart.
 */
#include "toolkit/vector/drawing_store.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vk {

namespace {

// Has the system give the pages of `block` from `from` to `to` (bytes into
// it) now, in one call. Failing it changes nothing.
void populate(void* block, size_t from, size_t to) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Small blocks come from the heap's pages, which are there already.
    constexpr size_t kPage = 4096;
    constexpr size_t kWorthIt = size_t{1} << 20;
    // Callers pass from <= to; the unsigned difference would otherwise wrap to a huge size.
    if (to - from < kWorthIt) return;
    const uintptr_t base = reinterpret_cast<uintptr_t>(block);
    // The start is rounded up and the end down, so just the whole pages inside the range are asked
    // for. With a page-aligned base, bytes 100 to 2097252 give 4096 to 2097152; the partial pages
    // at either end arrive when first touched.
    const uintptr_t first = (base + from + kPage - 1) & ~(kPage - 1);
    const uintptr_t last = (base + to) & ~(kPage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)from;
    (void)to;
#endif
}

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
#define DGN_RESERVED_BLOCKS 1
// Blocks this big move into a reservation of this much address space, which
// takes memory only as its pages are used.
constexpr size_t kReserveFrom = size_t{128} << 10;
// 32 GiB, which also caps a reserved block, since it never moves again. The coordinate array fits:
// it counts at most UINT32_MAX floats, just under 16 GiB, and growing by half stays below 24 GiB.
constexpr size_t kReservation = size_t{1} << 35;
#else
#define DGN_RESERVED_BLOCKS 0
#endif

}  // namespace

// Takes one of three ways: a reserved block grows where it is, a block reaching kReserveFrom moves
// once into a reservation, and anything else goes through realloc. The block is changed only after
// memory was obtained, so a false return leaves the old data usable.
bool growBlock(Block& block, size_t used, size_t wanted) {
#if DGN_RESERVED_BLOCKS
    if (block.reserved) {
        if (wanted > kReservation) return false;
        // Starts at the old usable size rather than at `used`, because the pages below it were
        // dealt with when the block last grew.
        populate(block.data, block.bytes, wanted);
        block.bytes = wanted;
        return true;
    }
    if (wanted >= kReserveFrom && wanted <= kReservation) {
        void* r = mmap(nullptr, kReservation, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (r != MAP_FAILED) {
            populate(r, 0, wanted);
            // An array that has not grown yet has null data, which memcpy must not be given even
            // for zero bytes.
            if (used != 0) std::memcpy(r, block.data, used);
            std::free(block.data);
            block = Block{r, wanted, true};
            return true;
        }
        // No room for a reservation: the heap block grows instead.
    }
#endif
    // With null data this acts as malloc, so the first growth needs no case of its own. On failure
    // realloc leaves the old block allocated, and the caller still owns it.
    void* grown = std::realloc(block.data, wanted);
    if (grown == nullptr) return false;
    populate(grown, used, wanted);
    block = Block{grown, wanted, false};
    return true;
}

// Undoes whichever way the block was obtained: a reservation is unmapped at its full length, not
// at `bytes`. The block ends up empty, so freeing it again does nothing.
void freeBlock(Block& block) {
#if DGN_RESERVED_BLOCKS
    if (block.reserved) {
        munmap(block.data, kReservation);
        block = Block{};
        return;
    }
#endif
    std::free(block.data);
    block = Block{};
}

// Width 0 gives 1 and width 300 gives 256.
double penWidthPixels(const PenDesc& pen) {
    return std::clamp(static_cast<double>(pen.width), 1.0, kMaxPenWidth);
}

namespace {

constexpr uint32_t kPenSize = 24;
constexpr uint32_t kBrushSize = 20;
constexpr uint32_t kLineSize = 52;
constexpr uint32_t kPolygonSize = 88;
constexpr uint32_t kEllipseSize = 92;

Vertex vertexOf(const DrawPoint& p) { return Vertex{p.x, p.y, p.z}; }

// The fourth field always reads back as 0, since a Vertex has no place for what came in it.
DrawPoint pointOf(const Vertex& v) { return DrawPoint{v.x, v.y, v.z, 0}; }

// +0 exactly: a z of -0 is kept as it came.
bool zeroZ(const Vertex& v) { return floatBits(v.z) == 0; }

// Makes room for `extra` more elements, growing geometrically.
template <class Array>
void growFor(Array& v, size_t extra) {
    // Growing by half keeps the copying small over many single adds: capacities go 16, 24, 36. A
    // larger request wins, so 16 full elements plus 12 more reserve 28, not 24.
    if (v.capacity() - v.size() >= extra) return;
    const size_t grown = v.capacity() < 16 ? 16 : v.capacity() + v.capacity() / 2;
    v.reserve(std::max(v.size() + extra, grown));
}

ObjectHeader header(uint32_t size, uint32_t kind) { return ObjectHeader{size, kind, 0, 0}; }

}  // namespace

// The id is the pen's index. Room is made before the push, so running out of memory throws while
// the list is still as it was.
int32_t Store::addPen(const PenDesc& pen) {
    if (pen.size != kPenSize) return VK_NO_ID;
    if (pens_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return VK_NO_ID;
    growFor(pens_, 1);
    pens_.push_back(pen);
    return static_cast<int32_t>(pens_.size() - 1);
}

int32_t Store::addBrush(const BrushDesc& brush) {
    if (brush.size != kBrushSize) return VK_NO_ID;
    if (brushes_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return VK_NO_ID;
    growFor(brushes_, 1);
    brushes_.push_back(brush);
    return static_cast<int32_t>(brushes_.size() - 1);
}

// If the second growth throws, the first has changed capacity only, not what the store holds.
void Store::grow(uint32_t coords, bool newItem) {
    growFor(coords_, coords);
    if (newItem) growFor(items_, 1);
}

void Store::include(const Box& box) {
    // The first box replaces the initial zeros; merging with them would pull the origin into the
    // extents.
    if (!hasExtents_) {
        extents_ = box;
        hasExtents_ = true;
        return;
    }
    extents_.minX = std::min(extents_.minX, box.minX);
    extents_.minY = std::min(extents_.minY, box.minY);
    extents_.maxX = std::max(extents_.maxX, box.maxX);
    extents_.maxY = std::max(extents_.maxY, box.maxY);
}

// The id is used as an index unchecked, so callers test penExists first.
void Store::notePen(int32_t pen) { widestPen_ = std::max(widestPen_, penWidthPixels(pens_[pen])); }

void Store::pushItem(ItemKind kind, int32_t pen, int32_t brush, const Vertex* v, uint32_t n) {
    bool flat = true;
    for (uint32_t i = 0; i < n; ++i) flat = flat && zeroZ(v[i]);
    // Built before the vertices are pushed, while the coordinate count is still the item's first
    // position. The cast cannot cut it short, because makeRoom refuses totals above UINT32_MAX.
    const Item item{objectCount_, static_cast<uint32_t>(coords_.size()), 1, pen, brush, kind, flat};
    for (uint32_t i = 0; i < n; ++i) {
        coords_.push_back(v[i].x);
        coords_.push_back(v[i].y);
        if (!flat) coords_.push_back(v[i].z);
    }
    items_.push_back(item);
    ++objectCount_;
    // Adding any other kind closes the chain. An open chain is therefore the last item, which
    // appendToChain relies on when it raises the count of items_.back().
    chain_.open = kind == ItemKind::Lines;
    if (chain_.open) {
        chain_.flat = flat;
        chain_.pen = pen;
        std::memcpy(chain_.end, &v[n - 1], sizeof chain_.end);
    }
}

// Takes what the inline path in addLine turned down: bad records, lines that start a new chain,
// and lines that continue one when the coordinate array is full.
int32_t Store::addLineSlowly(const LineObject& line) {
    if (line.header.size != kLineSize || line.header.kind != OBJECT_KIND_LINE)
        return VK_ERROR_BAD_RECORD;
    if (!penExists(line.penId) || !finitePoint(line.start) || !finitePoint(line.end))
        return VK_ERROR_BAD_PARAMETER;
    // The segments of a line string arrive one after another with one pen:
    // they become one chain, one vertex per segment.
    if (continuesChain(line)) {
        // No item is needed here, as the chain's own item just counts one segment more.
        if (!makeRoom(chain_.flat ? 2 : 3, false)) return VK_ERROR_NO_MEMORY;
        appendToChain(line);
        return VK_OK;
    }
    const Vertex start = vertexOf(line.start);
    const Vertex end = vertexOf(line.end);
    // Six is the most two vertices can take; a flat line uses four.
    if (!makeRoom(6, true)) return VK_ERROR_NO_MEMORY;
    const Vertex v[2] = {start, end};
    pushItem(ItemKind::Lines, line.penId, VK_NO_ID, v, 2);
    include(start.x, start.y);
    include(end.x, end.y);
    notePen(line.penId);
    return VK_OK;
}

int32_t Store::addPolygon(const PolygonObject& polygon) {
    if (polygon.header.size != kPolygonSize || polygon.header.kind != OBJECT_KIND_POLYGON)
        return VK_ERROR_BAD_RECORD;
    if (!penExists(polygon.penId)) return VK_ERROR_BAD_PARAMETER;
    if (polygon.brushId != VK_NO_ID && !brushExists(polygon.brushId)) return VK_ERROR_BAD_PARAMETER;
    Vertex v[4];
    // All corners are checked before anything is stored, so a bad last corner leaves no
    // half-written polygon.
    for (int i = 0; i < 4; ++i) {
        if (!finitePoint(polygon.corners[i])) return VK_ERROR_BAD_PARAMETER;
        v[i] = vertexOf(polygon.corners[i]);
    }
    if (!makeRoom(12, true)) return VK_ERROR_NO_MEMORY;
    pushItem(ItemKind::Polygon, polygon.penId, polygon.brushId, v, 4);
    for (const Vertex& corner : v) include(corner.x, corner.y);
    notePen(polygon.penId);
    return VK_OK;
}

int32_t Store::addEllipse(const EllipseObject& ellipse) {
    if (ellipse.header.size != kEllipseSize || ellipse.header.kind != OBJECT_KIND_ELLIPSE)
        return VK_ERROR_BAD_RECORD;
    if (!penExists(ellipse.penId)) return VK_ERROR_BAD_PARAMETER;
    if (ellipse.brushId != VK_NO_ID && !brushExists(ellipse.brushId)) return VK_ERROR_BAD_PARAMETER;
    const bool full = ellipse.fullEllipse != 0;
    // A whole ellipse has no end points: its start and end are not read.
    if (!finitePoint(ellipse.center) || !finitePoint(ellipse.radii) ||
        (!full && (!finitePoint(ellipse.start) || !finitePoint(ellipse.end))))
        return VK_ERROR_BAD_PARAMETER;
    // For a whole ellipse the last two vertices are copied but not stored, as `n` is then 2 and
    // pushItem stops there.
    const Vertex v[4] = {vertexOf(ellipse.center), vertexOf(ellipse.radii), vertexOf(ellipse.start),
                         vertexOf(ellipse.end)};
    const uint32_t n = full ? 2 : 4;
    if (!makeRoom(3 * n, true)) return VK_ERROR_NO_MEMORY;
    pushItem(full ? ItemKind::Ellipse : ItemKind::Arc, ellipse.penId, ellipse.brushId, v, n);
    const double cx = v[0].x, cy = v[0].y;
    // Radii may be negative and are stored with their sign; the box needs the magnitude to keep
    // its minimum below its maximum. Centre 10 with radius -4 spans 6 to 14.
    const double rx = std::fabs(static_cast<double>(v[1].x));
    const double ry = std::fabs(static_cast<double>(v[1].y));
    if (full) {
        include(Box{cx - rx, cy - ry, cx + rx, cy + ry});
    } else {
        include(arcBox(cx, cy, rx, ry, arcAngles(cx, cy, rx, ry, v[2].x, v[2].y, v[3].x, v[3].y)));
    }
    notePen(ellipse.penId);
    return VK_OK;
}

namespace {

// The item the calling thread read an object of last: objects are mostly read
// in order, so the next one is in that item or the one after.
thread_local size_t tLastItem = 0;

}  // namespace

size_t Store::itemOf(uint32_t object) const {
    const size_t n = items_.size();
    // The remembered index may come from another store or lie past the end of this one, so it is
    // only a hint and is tested here before use.
    auto holds = [&](size_t i) {
        return i < n && items_[i].firstObject <= object &&
               (i + 1 == n || object < items_[i + 1].firstObject);
    };
    size_t i = tLastItem;
    if (!holds(i)) {
        if (holds(i + 1)) {
            ++i;
        } else {
            auto it =
                std::upper_bound(items_.begin(), items_.end(), object,
                                 [](uint32_t o, const Item& item) { return o < item.firstObject; });
            // upper_bound finds the first item starting after the object, and the one before it
            // holds the object. With items starting at 0, 5 and 6, object 5 finds index 2 and
            // gives 1. The first item starts at 0, so this never drops below zero.
            i = static_cast<size_t>(it - items_.begin()) - 1;
        }
    }
    tLastItem = i;
    return i;
}

bool Store::getObject(int32_t index, VkObject& object) const {
    if (index < 0 || index >= objectCount()) return false;
    const uint32_t wanted = static_cast<uint32_t>(index);
    const Item& item = items_[itemOf(wanted)];
    const Points v = pointsOf(item);
    // Clears the whole of `object` first, so bytes the stored kind doesn't fill hold zeros and not
    // the caller's old data.
    std::memset(&object, 0, sizeof object);
    switch (item.kind) {
        case ItemKind::Lines: {
            // Neighbouring segments share a vertex: in a chain whose first object is 10, object 12
            // is segment 2 and runs from vertex 2 to vertex 3.
            const uint32_t k = wanted - item.firstObject;
            object.line.header = header(kLineSize, OBJECT_KIND_LINE);
            object.line.start = pointOf(v[k]);
            object.line.end = pointOf(v[k + 1]);
            object.line.penId = item.pen;
            break;
        }
        case ItemKind::Polygon:
            object.polygon.header = header(kPolygonSize, OBJECT_KIND_POLYGON);
            for (int i = 0; i < 4; ++i) object.polygon.corners[i] = pointOf(v[i]);
            object.polygon.penId = item.pen;
            object.polygon.brushId = item.brush;
            break;
        case ItemKind::Ellipse:
        case ItemKind::Arc: {
            const bool full = item.kind == ItemKind::Ellipse;
            object.ellipse.header = header(kEllipseSize, OBJECT_KIND_ELLIPSE);
            object.ellipse.center = pointOf(v[0]);
            object.ellipse.radii = pointOf(v[1]);
            // A whole ellipse reads back with both end points on its centre.
            object.ellipse.start = pointOf(full ? v[0] : v[2]);
            object.ellipse.end = pointOf(full ? v[0] : v[3]);
            object.ellipse.fullEllipse = full ? 1 : 0;
            object.ellipse.penId = item.pen;
            object.ellipse.brushId = item.brush;
            break;
        }
    }
    return true;
}

// ---- Registry ----------------------------------------------------------

namespace {

// The mutex guards both the table and the counter. Handles start at 1 because a null handle means
// a drawing without a store.
struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<uintptr_t, std::unique_ptr<Store>> stores;
    uintptr_t next = 1;
};

// Never destroyed: other threads may still use the kernel while the process exits.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// A handle is just a number to look up and is never dereferenced, which is why a garbage one can
// be answered with Bad.
uintptr_t keyOf(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

}  // namespace

std::atomic<uint64_t> gStoreReleases{0};

#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((tls_model("initial-exec")))
#endif
thread_local LastLookup tLastLookup;

// The slow half of findStore. A hit is remembered for this thread, a miss leaves the earlier
// memory alone. The pointer outlives the lock, so the store must not be released while a caller
// still uses it.
Lookup findStoreInRegistry(const Drawing* drawing, Store** store) {
    *store = nullptr;
    if (drawing->store == nullptr) return Lookup::Empty;
    const uintptr_t key = keyOf(drawing->store);
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    auto it = r.stores.find(key);
    if (it == r.stores.end()) return Lookup::Bad;
    *store = it->second.get();
    // Read under the lock: no release can run between the find and this.
    tLastLookup = LastLookup{key, *store, gStoreReleases.load(std::memory_order_relaxed)};
    return Lookup::Found;
}

Store* storeForWriting(Drawing* drawing) {
    Store* store = nullptr;
    switch (findStore(drawing, &store)) {
        case Lookup::Found:
            return store;
        case Lookup::Bad:
            return nullptr;
        case Lookup::Empty:
            break;
    }
    auto fresh = std::make_unique<Store>();
    // The plain pointer is taken before ownership moves to the registry. Should registering throw,
    // the new store is destroyed and the drawing still has no handle.
    store = fresh.get();
    drawing->store = registerStore(std::move(fresh));
    return store;
}

void* registerStore(std::unique_ptr<Store> store) {
    Registry& r = registry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    uintptr_t key = r.next;
    // Handles are not reused while the counter lasts; after it wraps, skip
    // 0 and the handles still in use.
    while (key == 0 || r.stores.count(key) != 0) ++key;
    r.stores.emplace(key, std::move(store));
    // Advanced only once the store is in the table. At the top of the range this wraps to 0, which
    // the loop above steps over next time.
    r.next = key + 1;
    return reinterpret_cast<void*>(key);
}

bool releaseStore(void* handle) {
    // Declared outside the locked block so that it outlives the lock; freeing a big store then
    // holds up no other thread's lookup.
    std::unique_ptr<Store> doomed;
    Registry& r = registry();
    {
        std::unique_lock<std::shared_mutex> lock(r.mutex);
        auto it = r.stores.find(keyOf(handle));
        if (it == r.stores.end()) return false;
        doomed = std::move(it->second);
        r.stores.erase(it);
        // Makes every thread's remembered lookup miss once, even for stores that are still live.
        // Without it, findStore would go on returning the destroyed store for this handle.
        gStoreReleases.fetch_add(1, std::memory_order_release);
    }
    return true;  // the store is destroyed here, outside the lock
}

int64_t liveStores() {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    return static_cast<int64_t>(r.stores.size());
}

}  // namespace vk
