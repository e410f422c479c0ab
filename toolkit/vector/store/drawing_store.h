// The object store behind Drawing.store: pens, brushes and objects of one
// drawing in compact arrays, with the extents kept up to date as objects
// arrive. Drawings find their stores through the registry
// (store_registry.h).
#ifndef DGN_TOOLKIT_VECTOR_STORE_DRAWING_STORE_H
#define DGN_TOOLKIT_VECTOR_STORE_DRAWING_STORE_H

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "dgnfilter/records.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/vector/render/geometry.h"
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
        if (wellFormed(line) && extendChain(line)) return VK_OK;
        return addLineSlowly(line);
    }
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
    ReadCursor readCursor_;
};

}  // namespace vk

#endif
