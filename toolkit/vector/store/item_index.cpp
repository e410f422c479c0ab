#include "toolkit/vector/store/item_index.h"

#include <algorithm>
#include <cmath>

#include "toolkit/vector/store/drawing_store.h"

namespace vk {

namespace {

// About this many items a cell (the cells' list then takes a byte for every
// four items; smaller cells make the index slower to build and views no
// faster), and at least this many cells, so that a view of a part of even a
// small drawing has cells to skip.
constexpr uint32_t kItemsPerCell = 16;
constexpr uint32_t kLeastCells = 64;
constexpr int32_t kMostCellsAlong = 4096;
// An item over more cells than this is listed once, among the wide ones,
// with its cells: an index then holds at most this many entries an item.
constexpr int32_t kMostCellsOfAnItem = 8;

// The box of an item in drawing coordinates: its points', or for an ellipse
// or an arc the box of its whole ellipse, as the render places them.
Box drawingBox(const Store& store, const Item& item) {
    const Points v = store.pointsOf(item);
    if (item.kind == ItemKind::Ellipse || item.kind == ItemKind::Arc) {
        const double cx = v.x(0), cy = v.y(0);
        const double rx = std::fabs(static_cast<double>(v.x(1)));
        const double ry = std::fabs(static_cast<double>(v.y(1)));
        return Box{cx - rx, cy - ry, cx + rx, cy + ry};
    }
    return v.box(item.kind == ItemKind::Lines ? item.count + 1 : 4);
}

// Truncated, as only positive values are: rounded down.
inline int32_t cellAlong(double at, double origin, double perCell, int32_t cells) {
    const double c = (at - origin) * perCell;
    if (!(c > 0)) return 0;  // also not a number
    return c < cells - 1 ? static_cast<int32_t>(c) : cells - 1;
}

// The cells of an item packed in one word: its first column and row and how
// many more it spans along each (below kMostCellsOfAnItem), or kWide.
constexpr uint32_t kWide = 0xFFFFFFFFu;
uint32_t packCells(int32_t column, int32_t row, int32_t moreColumns, int32_t moreRows) {
    return static_cast<uint32_t>(column) | static_cast<uint32_t>(row) << 12 |
           static_cast<uint32_t>(moreColumns) << 24 | static_cast<uint32_t>(moreRows) << 28;
}

// The number of the lowest bit set in `bits`, which is not 0.
uint32_t lowestBit(uint64_t bits) {
#if defined(__GNUC__)
    return static_cast<uint32_t>(__builtin_ctzll(bits));
#else
    uint32_t n = 0;
    while ((bits & 1) == 0) {
        bits >>= 1;
        ++n;
    }
    return n;
#endif
}

}  // namespace

inline int32_t ItemIndex::column(double x) const {
    return cellAlong(x, originX_, perColumn_, columns_);
}

inline int32_t ItemIndex::row(double y) const { return cellAlong(y, originY_, perRow_, rows_); }

ItemIndex::ItemIndex(const Store& store)
    : objects_(static_cast<uint32_t>(store.objectCount())),
      items_(static_cast<uint32_t>(store.items().size())) {
    const Box& e = store.extents();
    const double extentX = e.maxX - e.minX, extentY = e.maxY - e.minY;
    const double cells = std::max<double>(kLeastCells, items_ / kItemsPerCell);
    // Square cells where the extents have an area; a line of cells along the
    // one extent they have otherwise.
    double along = 1, across = 1;
    if (extentX > 0 && extentY > 0) {
        along = std::sqrt(cells * extentX / extentY);
        across = cells / std::max(1.0, std::min<double>(kMostCellsAlong, std::round(along)));
    } else if (extentX > 0) {
        along = cells;
    } else if (extentY > 0) {
        across = cells;
    }
    auto count = [](double n) {
        return static_cast<int32_t>(
            std::max(1.0, std::min<double>(kMostCellsAlong, std::round(n))));
    };
    columns_ = count(along);
    rows_ = count(across);
    originX_ = e.minX;
    originY_ = e.minY;
    perColumn_ = extentX > 0 ? columns_ / extentX : 0;
    perRow_ = extentY > 0 ? rows_ / extentY : 0;

    // Each item's cells, then the cells' lists counted, then filled.
    const PodArray<Item>& all = store.items();
    std::vector<uint32_t> spans(items_);
    start_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_) + 1, 0);
    size_t wide = 0;
    for (uint32_t i = 0; i < items_; ++i) {
        const Box b = drawingBox(store, all[i]);
        const int32_t c0 = column(b.minX), c1 = column(b.maxX);
        const int32_t r0 = row(b.minY), r1 = row(b.maxY);
        if ((c1 - c0 + 1) * (r1 - r0 + 1) > kMostCellsOfAnItem) {
            spans[i] = kWide;
            ++wide;
            continue;
        }
        spans[i] = packCells(c0, r0, c1 - c0, r1 - r0);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c)
                ++start_[static_cast<size_t>(r) * static_cast<size_t>(columns_) +
                         static_cast<size_t>(c) + 1];
    }
    for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
    entries_.resize(start_.back());
    wide_.reserve(wide);
    std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
    for (uint32_t i = 0; i < items_; ++i) {
        const uint32_t s = spans[i];
        if (s == kWide) {
            const Box b = drawingBox(store, all[i]);
            wide_.push_back(WideItem{
                i, static_cast<uint16_t>(column(b.minX)), static_cast<uint16_t>(row(b.minY)),
                static_cast<uint16_t>(column(b.maxX)), static_cast<uint16_t>(row(b.maxY))});
            continue;
        }
        const int32_t c0 = static_cast<int32_t>(s & 0xFFF),
                      r0 = static_cast<int32_t>(s >> 12 & 0xFFF);
        const int32_t c1 = c0 + static_cast<int32_t>(s >> 24 & 0xF);
        const int32_t r1 = r0 + static_cast<int32_t>(s >> 28);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c)
                entries_[next[static_cast<size_t>(r) * static_cast<size_t>(columns_) +
                              static_cast<size_t>(c)]++] = i;
    }
}

bool ItemIndex::describes(const Store& store) const {
    return static_cast<uint32_t>(store.objectCount()) == objects_ && store.items().size() == items_;
}

bool ItemIndex::gather(const Box& area, std::vector<uint32_t>& items) const {
    if (!(area.minX <= area.maxX && area.minY <= area.maxY)) return false;  // also not a number
    const int32_t c0 = column(area.minX), c1 = column(area.maxX);
    const int32_t r0 = row(area.minY), r1 = row(area.maxY);
    const int64_t covered = int64_t{c1 - c0 + 1} * (r1 - r0 + 1);
    if (covered * 2 > int64_t{columns_} * rows_) return false;
    // Marked in a set of item numbers, read back in order: drawing order.
    std::vector<uint64_t> marked((size_t{items_} + 63) / 64, 0);
    size_t most = wide_.size();
    for (const WideItem& w : wide_)
        if (w.firstColumn <= c1 && c0 <= w.lastColumn && w.firstRow <= r1 && r0 <= w.lastRow)
            marked[w.item / 64] |= uint64_t{1} << (w.item % 64);
    for (int32_t r = r0; r <= r1; ++r) {
        const size_t cell = static_cast<size_t>(r) * static_cast<size_t>(columns_);
        const uint32_t from = start_[cell + static_cast<size_t>(c0)];
        const uint32_t to = start_[cell + static_cast<size_t>(c1) + 1];
        most += to - from;
        for (uint32_t k = from; k < to; ++k) {
            const uint32_t i = entries_[k];
            marked[i / 64] |= uint64_t{1} << (i % 64);
        }
    }
    std::vector<uint32_t> chosen;
    chosen.reserve(most);
    for (size_t word = 0; word < marked.size(); ++word) {
        for (uint64_t bits = marked[word]; bits != 0; bits &= bits - 1)
            chosen.push_back(static_cast<uint32_t>(word * 64) + lowestBit(bits));
    }
    items.swap(chosen);
    return true;
}

ItemIndexSlot::ItemIndexSlot() = default;
ItemIndexSlot::~ItemIndexSlot() = default;
ItemIndexSlot::ItemIndexSlot(const ItemIndexSlot&) {}
ItemIndexSlot& ItemIndexSlot::operator=(const ItemIndexSlot&) {
    index_.reset();
    return *this;
}
void ItemIndexSlot::reset(std::unique_ptr<ItemIndex> index) { index_ = std::move(index); }

}  // namespace vk
