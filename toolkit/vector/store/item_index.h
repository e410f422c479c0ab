// A coarse grid over a drawing's extents, each cell listing the items whose
// box in drawing coordinates overlaps it: a render of a part of the picture
// visits only the items of the cells that the part covers. Kept with the
// store once a host says that the drawing will be drawn many times, in parts
// (vkPrepareRender); it describes the store as it was then, and a store that
// has taken objects since is walked whole again.
#ifndef DGN_TOOLKIT_VECTOR_STORE_ITEM_INDEX_H
#define DGN_TOOLKIT_VECTOR_STORE_ITEM_INDEX_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "toolkit/vector/render/geometry.h"

namespace vk {

class Store;

class ItemIndex {
  public:
    // The index of the items of `store`, which has extents. Throws
    // std::bad_alloc.
    explicit ItemIndex(const Store& store);

    // Whether it still describes `store`: no object came since it was made.
    bool describes(const Store& store) const;

    // Fills `items` with the indices, ascending, of every item whose box in
    // drawing coordinates may overlap `area` (and maybe more); false, with
    // `items` left as it was, when the area covers over half the cells: then
    // walking every item costs as little. Throws std::bad_alloc.
    bool gather(const Box& area, std::vector<uint32_t>& items) const;

  private:
    // The column or row of a coordinate, clamped to the grid: the same
    // rounding for the items and the areas, and never decreasing as the
    // coordinate grows, so an item overlapping an area shares a cell with it.
    int32_t column(double x) const;
    int32_t row(double y) const;

    uint32_t objects_;  // the store's objects when the index was made
    uint32_t items_;
    double originX_, originY_;   // the extents' lower left corner
    double perColumn_, perRow_;  // columns (rows) per drawing unit
    int32_t columns_, rows_;
    std::vector<uint32_t> start_;  // cell k's items are entries_[start_[k]..start_[k + 1])
    std::vector<uint32_t> entries_;
    // The items over too many cells to list in each, with their cells.
    struct WideItem {
        uint32_t item;
        uint16_t firstColumn, firstRow, lastColumn, lastRow;
    };
    std::vector<WideItem> wide_;
};

// The place of a store's index: a copy of a store starts without one.
class ItemIndexSlot {
  public:
    ItemIndexSlot();
    ~ItemIndexSlot();
    ItemIndexSlot(const ItemIndexSlot&);
    ItemIndexSlot& operator=(const ItemIndexSlot&);

    const ItemIndex* get() const { return index_.get(); }
    void reset(std::unique_ptr<ItemIndex> index);

  private:
    std::unique_ptr<ItemIndex> index_;
};

}  // namespace vk

#endif
