// The object store behind Drawing.store: pens, brushes and objects of one
// drawing in compact arrays, with the extents kept up to date as objects
// arrive. A drawing refers to its store by a handle that the registry checks,
// so a stale or garbage handle is a status, not a crash.
#ifndef DGN_TOOLKIT_VECTOR_DRAWING_STORE_H
#define DGN_TOOLKIT_VECTOR_DRAWING_STORE_H

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "dgnfilter/records.h"
#include "dgnfilter/vectorkernel.h"
#include "toolkit/vector/geometry.h"

namespace vk {

// Widest pen that the renderer draws, in pixels.
constexpr double kMaxPenWidth = 256.0;

// The width a pen is drawn with: its own, kept between 1 and kMaxPenWidth.
double penWidthPixels(const PenDesc& pen);

// A float's bits, as memcmp sees them.
inline uint32_t floatBits(float f) {
    static_assert(sizeof(float) == sizeof(uint32_t), "32-bit floats");
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// No coordinate is infinite or NaN: none has all its exponent bits set.
inline bool finitePoint(const DrawPoint& p) {
    constexpr uint32_t kExponent = 0x7F800000u;
    return (floatBits(p.x) & kExponent) != kExponent && (floatBits(p.y) & kExponent) != kExponent &&
           (floatBits(p.z) & kExponent) != kExponent;
}

struct Vertex {
    float x;
    float y;
    float z;
};
static_assert(sizeof(Vertex) == 12, "three floats, as a DrawPoint begins");

// The vertices of one item where the store keeps them: x, y and, unless the
// item is flat (every z +0), z, one vertex after another.
struct Points {
    const float* data;
    uint32_t stride;  // 2: flat; 3

    float x(uint32_t k) const { return data[k * stride]; }
    float y(uint32_t k) const { return data[k * stride + 1]; }
    float z(uint32_t k) const { return stride == 3 ? data[k * stride + 2] : 0.0f; }
    Vertex operator[](uint32_t k) const { return Vertex{x(k), y(k), z(k)}; }
};

// A growable array of plain records (see Block); it throws std::bad_alloc,
// and stays as it was, when memory runs out.
// The memory of a growable array. Small ones live on the heap; on 64-bit
// Linux a big one moves into a reservation of address space of its own,
// where it grows in place: the threads of one process then never wait for
// each other to move a block's pages.
struct Block {
    void* data = nullptr;
    size_t bytes = 0;  // usable
    bool reserved = false;
};
// Makes `block` hold `wanted` bytes, keeping its first `used`; its pages
// beyond `used` are given at once rather than one fault each as it fills.
// False, with the block as it was, when there is no memory.
bool growBlock(Block& block, size_t used, size_t wanted);
void freeBlock(Block& block);

template <class T>
class PodArray {
    static_assert(std::is_trivially_copyable<T>::value, "plain records only");

  public:
    PodArray() = default;
    PodArray(const PodArray& other) { *this = other; }
    PodArray& operator=(const PodArray& other) {
        if (this == &other) return *this;
        size_ = 0;
        reserve(other.size_);
        if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_ * sizeof(T));
        size_ = other.size_;
        return *this;
    }
    ~PodArray() { freeBlock(block_); }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void reserve(size_t n) {
        if (n <= capacity_) return;
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        if (!growBlock(block_, size_ * sizeof(T), n * sizeof(T))) throw std::bad_alloc();
        data_ = static_cast<T*>(block_.data);
        capacity_ = n;
    }
    // Room must have been made with reserve.
    void push_back(const T& v) { data_[size_++] = v; }
    void append(const T* v, size_t n) {
        std::memcpy(data_ + size_, v, n * sizeof(T));
        size_ += n;
    }

  private:
    Block block_;
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

enum class ItemKind : uint8_t { Lines, Polygon, Ellipse, Arc };

// One stored item. Lines: a chain of `count` segments of one pen through
// count + 1 vertices, each segment one object. Polygon: 4 corners. Ellipse:
// centre and radii. Arc: centre, radii, start and end. A flat item keeps two
// coordinates a vertex, any other three: most drawings are flat, and their
// vertices take two thirds of the room.
struct Item {
    uint32_t firstObject;
    uint32_t firstCoord;
    uint32_t count;
    int32_t pen;
    int32_t brush;
    ItemKind kind;
    bool flat;
};

class Store {
  public:
    // Each returns an id or VK_NO_ID, or a status; they throw std::bad_alloc
    // and leave the store as it was when they do.
    int32_t addPen(const PenDesc& pen);
    int32_t addBrush(const BrushDesc& brush);
    int32_t addLine(const LineObject& line) {
        if (line.header.size == sizeof(LineObject) && line.header.kind == OBJECT_KIND_LINE &&
            extendChain(line))
            return VK_OK;
        return addLineSlowly(line);
    }
    int32_t addPolygon(const PolygonObject& polygon);
    int32_t addEllipse(const EllipseObject& ellipse);

    int32_t penCount() const { return static_cast<int32_t>(pens_.size()); }
    int32_t brushCount() const { return static_cast<int32_t>(brushes_.size()); }
    int32_t objectCount() const { return static_cast<int32_t>(objectCount_); }
    const PenDesc& pen(int32_t id) const { return pens_[id]; }
    const BrushDesc& brush(int32_t id) const { return brushes_[id]; }
    const PodArray<Item>& items() const { return items_; }
    Points pointsOf(const Item& item) const {
        return Points{coords_.data() + item.firstCoord, item.flat ? 2u : 3u};
    }

    bool hasExtents() const { return hasExtents_; }
    const Box& extents() const { return extents_; }
    // Widest pen (as drawn) of any object; 0 without objects.
    double widestPen() const { return widestPen_; }

    // Fills `object` with the record of object `index`; false for a bad index.
    bool getObject(int32_t index, VkObject& object) const;

  private:
    // The chain the last item is, while it is one: its pen, whether it is
    // flat and the bits of its last vertex.
    struct OpenChain {
        bool open = false;
        bool flat = false;
        int32_t pen = VK_NO_ID;
        uint32_t end[3] = {0, 0, 0};
    };

    // The next segment of the open chain, when it is one and there is room
    // for it: most segments of a drawing, so this is kept short. A flat
    // chain takes only flat segments.
    bool extendChain(const LineObject& line) {
        if (!continuesChain(line)) return false;
        const uint32_t stride = chain_.flat ? 2 : 3;
        if (coords_.capacity() - coords_.size() < stride || coords_.size() + stride > UINT32_MAX ||
            objectCount_ >= static_cast<uint32_t>(INT32_MAX))
            return false;
        appendToChain(line);
        return true;
    }
    // Whether `line` is the next segment of the open chain: its pen, its
    // start the chain's last vertex bit for bit, a finite end (flat for a
    // flat chain).
    bool continuesChain(const LineObject& line) const {
        if (!chain_.open || line.penId != chain_.pen) return false;
        const uint32_t differs = (floatBits(line.start.x) ^ chain_.end[0]) |
                                 (floatBits(line.start.y) ^ chain_.end[1]) |
                                 (floatBits(line.start.z) ^ chain_.end[2]);
        return differs == 0 && finitePoint(line.end) &&
               (!chain_.flat || floatBits(line.end.z) == 0);
    }
    // Appends the end of a segment that continues the chain; room was made.
    void appendToChain(const LineObject& line) {
        // The start is the chain's last vertex, already in the extents, and
        // the chain's pen is already noted.
        coords_.push_back(line.end.x);
        coords_.push_back(line.end.y);
        if (!chain_.flat) coords_.push_back(line.end.z);
        chain_.end[0] = floatBits(line.end.x);
        chain_.end[1] = floatBits(line.end.y);
        chain_.end[2] = floatBits(line.end.z);
        ++items_.back().count;
        ++objectCount_;
        // An open chain means the extents hold its vertices already.
        const double x = line.end.x, y = line.end.y;
        extents_.minX = std::min(extents_.minX, x);
        extents_.maxX = std::max(extents_.maxX, x);
        extents_.minY = std::min(extents_.minY, y);
        extents_.maxY = std::max(extents_.maxY, y);
    }
    int32_t addLineSlowly(const LineObject& line);
    // The index of the item that holds object `object` (< objectCount()).
    size_t itemOf(uint32_t object) const;

    bool penExists(int32_t id) const { return id >= 0 && id < penCount(); }
    bool brushExists(int32_t id) const { return id >= 0 && id < brushCount(); }
    // Room for one more object of `coords` coordinates, and (with
    // `newItem`) its item, made beforehand so that nothing after it throws;
    // false when the store holds all it can count.
    bool makeRoom(uint32_t coords, bool newItem) {
        if (objectCount_ >= static_cast<uint32_t>(INT32_MAX) ||
            coords_.size() + coords > UINT32_MAX)
            return false;
        if (coords_.capacity() - coords_.size() < coords ||
            (newItem && items_.capacity() == items_.size()))
            grow(coords, newItem);
        return true;
    }
    void grow(uint32_t coords, bool newItem);
    void include(double x, double y) {
        if (!hasExtents_) {
            extents_ = Box{x, y, x, y};
            hasExtents_ = true;
            return;
        }
        if (x < extents_.minX) extents_.minX = x;
        if (x > extents_.maxX) extents_.maxX = x;
        if (y < extents_.minY) extents_.minY = y;
        if (y > extents_.maxY) extents_.maxY = y;
    }
    void include(const Box& box);
    void notePen(int32_t pen);
    // Appends an item of `n` vertices, flat when every z is +0; room was made.
    void pushItem(ItemKind kind, int32_t pen, int32_t brush, const Vertex* v, uint32_t n);

    std::vector<PenDesc> pens_;
    std::vector<BrushDesc> brushes_;
    PodArray<float> coords_;
    PodArray<Item> items_;
    uint32_t objectCount_ = 0;
    OpenChain chain_;
    bool hasExtents_ = false;
    Box extents_{0, 0, 0, 0};
    double widestPen_ = 0.0;
};

// The store a drawing refers to.
enum class Lookup { Empty, Found, Bad };
Lookup findStoreInRegistry(const Drawing* drawing, Store** store);

// Counts releases of stores; a thread's remembered lookup holds while it is
// unchanged. Written under the registry's lock.
extern std::atomic<uint64_t> gStoreReleases;

// The calling thread's last successful lookup: a drawing's every add goes to
// the same store, so most lookups need neither the lock nor the table.
struct LastLookup {
    uintptr_t key = 0;
    Store* store = nullptr;
    uint64_t releases = 0;
};
// The kernel is loaded with the program or its filter, so its few bytes of
// thread data can live in the initial block, reached without a call.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((tls_model("initial-exec")))
#endif
extern thread_local LastLookup tLastLookup;

inline Lookup findStore(const Drawing* drawing, Store** store) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(drawing->store);
    if (key != 0 && tLastLookup.key == key &&
        tLastLookup.releases == gStoreReleases.load(std::memory_order_acquire)) {
        *store = tLastLookup.store;
        return Lookup::Found;
    }
    return findStoreInRegistry(drawing, store);
}

// The drawing's store, made and registered when it has none yet; null for a
// bad handle. Throws std::bad_alloc.
Store* storeForWriting(Drawing* drawing);

// Registers a store and returns its handle. Throws std::bad_alloc.
void* registerStore(std::unique_ptr<Store> store);
// Unregisters and destroys the store of `handle`; false for an unknown handle.
bool releaseStore(void* handle);
// Stores registered and not yet released.
int64_t liveStores();

}  // namespace vk

#endif
