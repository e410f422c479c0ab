/*
 * Checks incoming records, packs them into arrays of coordinates and items, and rebuilds a record
 * when it is read back by number. An object is validated first, then makeRoom reserves space, and
 * then its vertices and item are appended and the extents and widest pen follow, so a refused
 * record changes no contents. Line segments can instead lengthen the last item: chain_ and tail_
 * describe it while it is an open chain. The inline extendChain relies on both, so whatever
 * appends an item or moves the arrays must bring them up to date.
 */
#include "toolkit/vector/store/drawing_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "toolkit/vector/pens_and_arcs.h"

namespace vk {

namespace {

constexpr uint32_t kPenSize = 24;
constexpr uint32_t kBrushSize = 20;

Vertex vertexOf(const DrawPoint& p) { return Vertex{p.x, p.y, p.z}; }

// The fourth field of a DrawPoint is not stored, so it reads back as 0.
DrawPoint pointOf(const Vertex& v) { return DrawPoint{v.x, v.y, v.z, 0}; }

// +0 exactly: a z of -0 is kept as it came.
bool zeroZ(const Vertex& v) { return floatBits(v.z) == 0; }

// Makes room for `extra` more elements, growing geometrically.
template <class Array>
void growFor(Array& v, size_t extra) {
    if (v.capacity() - v.size() >= extra) return;
    // Reserving just `extra` each time could copy the array on every add. A full array of 100
    // grows to 150, an empty one to 16.
    const size_t grown = v.capacity() < 16 ? 16 : v.capacity() + v.capacity() / 2;
    v.reserve(std::max(v.size() + extra, grown));
}

ObjectHeader header(uint32_t size, uint32_t kind) { return ObjectHeader{size, kind, 0, 0}; }

}  // namespace

int32_t Store::addPen(const PenDesc& pen) {
    // The caller must have set the size field. An id is the position in pens_, hence the limit at
    // the largest int32_t.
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

void Store::grow(uint32_t coords, bool newItem) {
    // Coordinates go first: if growing items_ then throws, the items have not moved and tail_.item
    // still points at its chain. tail_.room is then merely lower than it could be.
    growFor(coords_, coords);
    if (newItem) growFor(items_, 1);
}

void Store::include(const Box& box) {
    if (!hasExtents_) {
        // The first box replaces the initial zeros, which would otherwise pull the origin into the
        // extents.
        extents_ = box;
        hasExtents_ = true;
        return;
    }
    extents_.minX = std::min(extents_.minX, box.minX);
    extents_.minY = std::min(extents_.minY, box.minY);
    extents_.maxX = std::max(extents_.maxX, box.maxX);
    extents_.maxY = std::max(extents_.maxY, box.maxY);
}

void Store::notePen(int32_t pen) {
    // Objects mostly follow each other with one pen.
    if (pen == notedPen_) return;
    // Only the latest pen is remembered. Pens A, B, A look A up twice, which the maximum makes
    // harmless.
    notedPen_ = pen;
    widestPen_ = std::max(widestPen_, penWidthPixels(pens_[static_cast<size_t>(pen)]));
}

void Store::setTail() {
    const size_t size = coords_.size();
    // Item::firstCoord has 32 bits, so spare capacity beyond UINT32_MAX coordinates does not
    // count. With capacity 16 and 4 in use, 12 are left: room for 6 flat segments or 4 with z.
    const size_t coords = std::min(coords_.capacity() - size, size_t{UINT32_MAX} - size);
    tail_.item = &items_.back();
    // By constants: a division by a variable takes as long as dozens of
    // instructions, once a chain.
    tail_.room = std::min(chain_.flat ? coords / 2 : coords / 3,
                          size_t{static_cast<uint32_t>(INT32_MAX) - objectCount_});
}

void Store::pushItem(ItemKind kind, int32_t pen, int32_t brush, const Vertex* v, uint32_t n) {
    bool flat = true;
    // One z other than +0 makes the whole item keep three coordinates a vertex. A flat polygon
    // takes 8 floats, any other 12.
    for (uint32_t i = 0; i < n; ++i) flat = flat && zeroZ(v[i]);
    const Item item{objectCount_, static_cast<uint32_t>(coords_.size()), 1, pen, brush, kind, flat};
    for (uint32_t i = 0; i < n; ++i) {
        coords_.push_back(v[i].x);
        coords_.push_back(v[i].y);
        if (!flat) coords_.push_back(v[i].z);
    }
    items_.push_back(item);
    ++objectCount_;
    if (kind != ItemKind::Lines) {
        // Another kind of item closes the chain. A later segment starts a new item even if it
        // begins where the old chain ended, because items_.back() is no longer that chain.
        chain_.pen = kNoChain;
        return;
    }
    chain_.pen = pen;
    chain_.flat = flat;
    chain_.stride = flat ? 2 : 3;
    chain_.end[0] = floatBits(v[n - 1].x);
    chain_.end[1] = floatBits(v[n - 1].y);
    chain_.end[2] = floatBits(v[n - 1].z);
    setTail();
}

int32_t Store::addLineSlowly(const LineObject& line) {
    if (!wellFormed(line)) return VK_ERROR_BAD_RECORD;
    if (!penExists(line.penId) || !finitePoint(line.start) || !finitePoint(line.end))
        return VK_ERROR_BAD_PARAMETER;
    // The segments of a line string arrive one after another with one pen:
    // they become one chain, one vertex per segment.
    if (continuesChain(line)) {
        // extendChain refused this segment for lack of room alone, either because the arrays are
        // full or because a copied store starts with an empty tail. setTail must run in both
        // cases, after any growth, since appendToChain uses tail_.item and counts tail_.room down
        // from at least 1.
        if (!makeRoom(chain_.stride, false)) return VK_ERROR_NO_MEMORY;
        setTail();
        appendToChain(line);
        return VK_OK;
    }
    // Two vertices with z, the larger case; a flat segment uses 4 of the 6.
    if (!makeRoom(6, true)) return VK_ERROR_NO_MEMORY;
    startChain(line);
    return VK_OK;
}

void Store::startChain(const LineObject& line) {
    // The bits are combined, not the values: -0 has its sign bit set and so keeps its z.
    const bool flat = (floatBits(line.start.z) | floatBits(line.end.z)) == 0;
    const uint32_t stride = flat ? 2 : 3;
    const uint32_t first = static_cast<uint32_t>(coords_.size());
    // The new floats are unset, so each must be written below: 4 when flat, otherwise all 6.
    float* at = coords_.appendUnset(2 * stride);
    at[0] = line.start.x;
    at[1] = line.start.y;
    at[stride] = line.end.x;
    at[stride + 1] = line.end.y;
    if (!flat) {
        at[2] = line.start.z;
        at[5] = line.end.z;
    }
    items_.push_back(Item{objectCount_, first, 1, line.penId, VK_NO_ID, ItemKind::Lines, flat});
    ++objectCount_;
    chain_.pen = line.penId;
    chain_.flat = flat;
    chain_.stride = stride;
    chain_.end[0] = floatBits(line.end.x);
    chain_.end[1] = floatBits(line.end.y);
    chain_.end[2] = floatBits(line.end.z);
    setTail();
    // appendToChain widens the extents without looking at hasExtents_, so both ends must be
    // included before the chain can be continued.
    include(line.start.x, line.start.y);
    include(line.end.x, line.end.y);
    notePen(line.penId);
}

int32_t Store::addPolygon(const PolygonObject& polygon) {
    if (!wellFormed(polygon)) return VK_ERROR_BAD_RECORD;
    if (!penExists(polygon.penId)) return VK_ERROR_BAD_PARAMETER;
    if (polygon.brushId != VK_NO_ID && !brushExists(polygon.brushId)) return VK_ERROR_BAD_PARAMETER;
    Vertex v[4];
    // All four corners are checked before anything is appended, so a bad last corner leaves no
    // partial item.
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
    if (!wellFormed(ellipse)) return VK_ERROR_BAD_RECORD;
    if (!penExists(ellipse.penId)) return VK_ERROR_BAD_PARAMETER;
    if (ellipse.brushId != VK_NO_ID && !brushExists(ellipse.brushId)) return VK_ERROR_BAD_PARAMETER;
    const bool full = ellipse.fullEllipse != 0;
    // A whole ellipse has no end points: its start and end are not read.
    if (!finitePoint(ellipse.center) || !finitePoint(ellipse.radii) ||
        (!full && (!finitePoint(ellipse.start) || !finitePoint(ellipse.end))))
        return VK_ERROR_BAD_PARAMETER;
    const Vertex v[4] = {vertexOf(ellipse.center), vertexOf(ellipse.radii), vertexOf(ellipse.start),
                         vertexOf(ellipse.end)};
    // For a whole ellipse the unchecked start and end are copied into v but not stored.
    const uint32_t n = full ? 2 : 4;
    if (!makeRoom(3 * n, true)) return VK_ERROR_NO_MEMORY;
    pushItem(full ? ItemKind::Ellipse : ItemKind::Arc, ellipse.penId, ellipse.brushId, v, n);
    // Doubles keep the box finite: a centre and radius of 3e38 each reach 6e38, beyond a float.
    // Radii are stored with their sign but measured without it, so centre (10, 5) with radii (4,
    // -2) gives 6 to 14 by 3 to 7.
    const double cx = v[0].x, cy = v[0].y;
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

void Store::indexItems() {
    // The old index goes first, so a failed build leaves none. Adding objects later does not clear
    // the index, but itemIndex() then returns null because the counts differ.
    index_.reset(nullptr);
    if (!hasExtents_) return;
    try {
        index_.reset(std::make_unique<ItemIndex>(*this));
    } catch (...) {  // std::bad_alloc: no index
    }
}

size_t Store::itemOf(uint32_t object) const {
    const size_t n = items_.size();
    auto holds = [&](size_t i) {
        return i < n && items_[i].firstObject <= object &&
               (i + 1 == n || object < items_[i + 1].firstObject);
    };
    size_t i = readCursor_.get();
    if (!holds(i)) {
        if (holds(i + 1)) {
            ++i;
        } else {
            // Finds the first item that starts after the object and steps back one. With items
            // starting at 0, 5 and 6, object 5 gives position 2, so item 1. Item 0 starts at
            // object 0, so the step back cannot go below it.
            auto it =
                std::upper_bound(items_.begin(), items_.end(), object,
                                 [](uint32_t o, const Item& item) { return o < item.firstObject; });
            i = static_cast<size_t>(it - items_.begin()) - 1;
        }
    }
    readCursor_.set(i);
    return i;
}

bool Store::getObject(int32_t index, VkObject& object) const {
    if (index < 0 || index >= objectCount()) return false;
    const uint32_t wanted = static_cast<uint32_t>(index);
    const Item& item = items_[itemOf(wanted)];
    const Points v = pointsOf(item);
    // Fields that no case below writes read back as 0.
    std::memset(&object, 0, sizeof object);
    switch (item.kind) {
        case ItemKind::Lines: {
            // Segment k joins vertices k and k + 1. In a chain whose first object is 10, object 12
            // is segment 2, from vertex 2 to vertex 3.
            const uint32_t k = wanted - item.firstObject;
            object.line.header = header(sizeof(LineObject), OBJECT_KIND_LINE);
            object.line.start = pointOf(v[k]);
            object.line.end = pointOf(v[k + 1]);
            object.line.penId = item.pen;
            break;
        }
        case ItemKind::Polygon:
            object.polygon.header = header(sizeof(PolygonObject), OBJECT_KIND_POLYGON);
            for (uint32_t i = 0; i < 4; ++i) object.polygon.corners[i] = pointOf(v[i]);
            object.polygon.penId = item.pen;
            object.polygon.brushId = item.brush;
            break;
        case ItemKind::Ellipse:
        case ItemKind::Arc: {
            const bool full = item.kind == ItemKind::Ellipse;
            object.ellipse.header = header(sizeof(EllipseObject), OBJECT_KIND_ELLIPSE);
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

}  // namespace vk
