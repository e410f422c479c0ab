// The object store behind Drawing.store: pens, brushes and objects of one
// drawing in compact arrays, with the extents kept up to date as objects
// arrive. Drawings find their stores through the registry
// (store_registry.h).
#ifndef DGN_TOOLKIT_VECTOR_STORE_DRAWING_STORE_H
#define DGN_TOOLKIT_VECTOR_STORE_DRAWING_STORE_H

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "dgnfilter/records.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/vector/render/geometry.h"
#include "toolkit/vector/store/item_index.h"
#include "toolkit/vector/store/pod_array.h"
#include "toolkit/vector/store/record_values.h"

namespace vk {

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

    // The box of x and y of the first `n` vertices (at least one).
    Box box(uint32_t n) const {
        float minX = x(0), maxX = minX, minY = y(0), maxY = minY;
        for (uint32_t k = 1; k < n; ++k) {
            const float xk = x(k), yk = y(k);
            minX = std::min(minX, xk);
            maxX = std::max(maxX, xk);
            minY = std::min(minY, yk);
            maxY = std::max(maxY, yk);
        }
        return Box{minX, minY, maxX, maxY};
    }
};

// Where the last read of a store found its object's item: objects are
// mostly read in order, so the next one is in that item or the one after.
// A store is read by one thread at a time; the cursor is atomic all the
// same, so that readers that do share a store only lose its hint. A copy
// of a store starts from its original's item.
class ReadCursor {
  public:
    ReadCursor() = default;
    ReadCursor(const ReadCursor& other) : item_(other.get()) {}
    ReadCursor& operator=(const ReadCursor& other) {
        set(other.get());
        return *this;
    }
    size_t get() const { return item_.load(std::memory_order_relaxed); }
    void set(size_t item) const { item_.store(item, std::memory_order_relaxed); }

  private:
    mutable std::atomic<size_t> item_{0};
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
        if (extendChain(line)) return VK_OK;
        return addLineSlowly(line);
    }
    // addLine for a record that extendChain has refused.
    int32_t addLineSlowly(const LineObject& line);
    int32_t addPolygon(const PolygonObject& polygon);
    int32_t addEllipse(const EllipseObject& ellipse);

    int32_t penCount() const { return static_cast<int32_t>(pens_.size()); }
    int32_t brushCount() const { return static_cast<int32_t>(brushes_.size()); }
    int32_t objectCount() const { return static_cast<int32_t>(objectCount_); }
    // Of an id that exists (penExists, brushExists).
    const PenDesc& pen(int32_t id) const { return pens_[static_cast<size_t>(id)]; }
    const BrushDesc& brush(int32_t id) const { return brushes_[static_cast<size_t>(id)]; }
    const PodArray<Item>& items() const { return items_; }
    Points pointsOf(const Item& item) const {
        return Points{coords_.data() + item.firstCoord, item.flat ? 2u : 3u};
    }

    bool hasExtents() const { return hasExtents_; }
    const Box& extents() const { return extents_; }
    // Widest pen (as drawn) of any object; 0 without objects.
    double widestPen() const { return widestPen_; }

    // The index of the items while it describes the store as it is; null
    // without one.
    const ItemIndex* itemIndex() const {
        const ItemIndex* index = index_.get();
        return index != nullptr && index->describes(*this) ? index : nullptr;
    }
    // Makes the index of the items anew (for a store with extents). Without
    // the memory for it the store goes without: renders walk every item, as
    // they do without an index. Never throws.
    void indexItems();

    // Fills `object` with the record of object `index`; false for a bad index.
    bool getObject(int32_t index, VkObject& object) const;

    // The next segment of the open chain, when it is one and the chain has
    // room for it (see ChainTail): most segments of a drawing, so this is
    // kept short. False, with nothing changed, for any other record; it
    // never throws.
    bool extendChain(const LineObject& line) {
        if (!continuesChain(line) || tail_.room == 0) return false;
        appendToChain(line);
        return true;
    }

  private:
    // The pen of a chain that is not open: no pen id equals it.
    static constexpr int64_t kNoChain = INT64_MIN;

    // The chain the last item is, while it is one: its pen (kNoChain when
    // the last item is none), whether it is flat and the bits of its last
    // vertex.
    struct OpenChain {
        int64_t pen = kNoChain;
        uint32_t end[3] = {0, 0, 0};
        uint32_t stride = 3;  // coordinates a vertex: 2 when flat
        bool flat = false;
    };
    // The open chain's item and how many more segments it can take before a
    // coordinate, an object or the coordinates' room runs out, so that its
    // next segment needs one check for all three. A copy of a store starts
    // without: its first segment takes the long way, which sets it anew.
    struct ChainTail {
        ChainTail() = default;
        ChainTail(const ChainTail&) {}
        ChainTail& operator=(const ChainTail&) {
            item = nullptr;
            room = 0;
            return *this;
        }
        Item* item = nullptr;
        size_t room = 0;
    };

    // A record header's first two words, its size and its kind, as one.
    static uint64_t headerBits(const ObjectHeader& header) {
        uint64_t u;
        std::memcpy(&u, &header, sizeof u);
        return u;
    }
    // The size and kind of a well-formed line record, as headerBits reads them.
    static uint64_t lineHeaderBits() {
        const ObjectHeader header{sizeof(LineObject), OBJECT_KIND_LINE, 0, 0};
        return headerBits(header);
    }
    static bool finiteBits(uint32_t f) { return (f & 0x7F800000u) != 0x7F800000u; }
    // Whether `line` is the next segment of the open chain: its pen, its
    // start the chain's last vertex bit for bit, a finite end (flat for a
    // flat chain).
    bool continuesChain(const LineObject& line) const {
        if (headerBits(line.header) != lineHeaderBits() || line.penId != chain_.pen) return false;
        // Each coordinate by itself, as a caller most likely wrote them: a
        // read of two at once would wait for both writes to reach the cache.
        const uint32_t differs = (floatBits(line.start.x) ^ chain_.end[0]) |
                                 (floatBits(line.start.y) ^ chain_.end[1]) |
                                 (floatBits(line.start.z) ^ chain_.end[2]);
        if (differs != 0 || !finiteBits(floatBits(line.end.x)) ||
            !finiteBits(floatBits(line.end.y)))
            return false;
        const uint32_t z = floatBits(line.end.z);
        return chain_.flat ? z == 0 : finiteBits(z);
    }
    // Appends the end of a segment that continues the chain; the chain's
    // tail has room for it.
    void appendToChain(const LineObject& line) {
        // The start is the chain's last vertex, already in the extents, and
        // the chain's pen is already noted.
        const float x = line.end.x, y = line.end.y;
        const uint32_t z = floatBits(line.end.z);
        float* at = coords_.appendUnset(chain_.stride);
        at[0] = x;
        at[1] = y;
        if (!chain_.flat) std::memcpy(at + 2, &z, sizeof z);
        chain_.end[0] = floatBits(x);
        chain_.end[1] = floatBits(y);
        chain_.end[2] = z;
        ++tail_.item->count;
        --tail_.room;
        ++objectCount_;
        // An open chain means the extents hold its vertices already.
        const double dx = x, dy = y;
        extents_.minX = std::min(extents_.minX, dx);
        extents_.maxX = std::max(extents_.maxX, dx);
        extents_.minY = std::min(extents_.minY, dy);
        extents_.maxY = std::max(extents_.maxY, dy);
    }
    // Opens a chain with the segment `line`; room was made.
    void startChain(const LineObject& line);
    // Sets the open chain's tail after its item or the room changed.
    void setTail();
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
    ChainTail tail_;
    bool hasExtents_ = false;
    Box extents_{0, 0, 0, 0};
    double widestPen_ = 0.0;
    int32_t notedPen_ = VK_NO_ID;  // the pen of the last object, in widestPen_
    ReadCursor readCursor_;
    ItemIndexSlot index_;
};

}  // namespace vk

#endif
