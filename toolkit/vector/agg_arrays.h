// AGG's scanline rasterizer, scanline and path storage as they survive a
// failed allocation.
//
// AGG's pod_vector and pod_array free their block before they allocate a
// larger one, and keep the freed pointer when that allocation throws: the next
// use writes into freed memory and the destructor frees it again (glibc's
// "double free detected" when memory ran out while a band was drawn). The
// rasterizer's sorted cells and rows and the scanline's covers and spans are
// the arrays that grow while a picture is drawn, so AGG's rasterizer cells and
// scanlines are compiled here with arrays that allocate the larger block
// first and are left as they were when that fails. Only this kernel's painter
// uses these two AGG headers (through scanline_shapes.h); every file that
// includes them includes this one before every other AGG header.
#ifndef DGN_TOOLKIT_VECTOR_AGG_ARRAYS_H
#define DGN_TOOLKIT_VECTOR_AGG_ARRAYS_H

#if defined(AGG_RASTERIZER_CELLS_AA_INCLUDED) || defined(AGG_SCANLINE_U_INCLUDED)
#error "agg_arrays.h comes before AGG's rasterizer and scanline headers"
#endif

#include <agg_array.h>
#include <agg_basics.h>
#include <agg_math.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace agg {

// A block that grows without being lost on the way.
template <class T>
class growing_block {
  public:
    growing_block() = default;
    growing_block(const growing_block&) = delete;
    growing_block& operator=(const growing_block&) = delete;
    ~growing_block() { pod_allocator<T>::deallocate(array_, capacity_); }

    // At least `n` elements; throws std::bad_alloc, leaving the block as it was.
    void reserve(unsigned n) {
        if (n <= capacity_) return;
        T* bigger = pod_allocator<T>::allocate(n);
        pod_allocator<T>::deallocate(array_, capacity_);
        array_ = bigger;
        capacity_ = n;
    }

    const T& operator[](unsigned i) const { return array_[i]; }
    T& operator[](unsigned i) { return array_[i]; }
    const T* data() const { return array_; }
    T* data() { return array_; }

  protected:
    T* array_ = nullptr;
    unsigned capacity_ = 0;
};

// pod_vector as the rasterizer's cells use it.
template <class T>
class growing_vector : public growing_block<T> {
  public:
    // Room for `size` elements (and `extra_tail` more), contents undefined.
    void allocate(unsigned size, unsigned extra_tail = 0) {
        size_ = 0;
        if (size > this->capacity_) this->reserve(size + extra_tail);
        size_ = size;
    }
    void zero() { std::memset(this->array_, 0, sizeof(T) * size_); }
    unsigned size() const { return size_; }

  private:
    unsigned size_ = 0;
};

// pod_array as the scanlines use it.
template <class T>
class growing_array : public growing_block<T> {
  public:
    // `size` elements, contents undefined.
    void resize(unsigned size) {
        this->reserve(size);
        size_ = size;
    }
    unsigned size() const { return size_; }

  private:
    unsigned size_ = 0;
};

}  // namespace agg

#define pod_vector growing_vector
#define pod_array growing_array
#include <agg_rasterizer_cells_aa.h>
#include <agg_scanline_u.h>
#undef pod_vector
#undef pod_array

#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>

namespace vk {
namespace agg_tables {

// AGG's cell store (the rasterizer's) and vertex store (path_storage's)
// allocate their table of blocks, then their first block; when that block
// cannot be had, their destructors, which free the table along with the
// blocks, leave it allocated. releaseEmptyTable frees such a table; the store
// makes a new one when it next needs a block. The members are private: they
// are named in explicit instantiations, where access is not checked.
template <class Tag, typename Tag::type Member>
struct Expose {
    friend typename Tag::type member(Tag) { return Member; }
};

using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;
using Cells = agg::rasterizer_cells_aa<agg::cell_aa>;
using Vertices = agg::vertex_block_storage<double, 8, 256>;

#define DGN_AGG_MEMBER(Tag, Type, Class, name) \
    struct Tag {                               \
        using type = Type Class::*;            \
        friend type member(Tag);               \
    };                                         \
    template struct Expose<Tag, &Class::name>

DGN_AGG_MEMBER(Outline, Cells, Rasterizer, m_outline);
DGN_AGG_MEMBER(CellBlocks, unsigned, Cells, m_num_blocks);
DGN_AGG_MEMBER(CellTableSize, unsigned, Cells, m_max_blocks);
DGN_AGG_MEMBER(CellTable, agg::cell_aa**, Cells, m_cells);
DGN_AGG_MEMBER(VertexBlocks, unsigned, Vertices, m_total_blocks);
DGN_AGG_MEMBER(VertexTableSize, unsigned, Vertices, m_max_blocks);
DGN_AGG_MEMBER(VertexTable, double**, Vertices, m_coord_blocks);
DGN_AGG_MEMBER(CommandTable, agg::int8u**, Vertices, m_cmd_blocks);
#undef DGN_AGG_MEMBER

inline void releaseEmptyTable(Rasterizer& rasterizer) {
    Cells& cells = rasterizer.*member(Outline{});
    agg::cell_aa**& table = cells.*member(CellTable{});
    unsigned& size = cells.*member(CellTableSize{});
    if (cells.*member(CellBlocks{}) != 0 || table == nullptr) return;
    agg::pod_allocator<agg::cell_aa*>::deallocate(table, size);
    table = nullptr;
    size = 0;
}

inline void releaseEmptyTable(Vertices& vertices) {
    double**& table = vertices.*member(VertexTable{});
    unsigned& size = vertices.*member(VertexTableSize{});
    if (vertices.*member(VertexBlocks{}) != 0 || table == nullptr) return;
    agg::pod_allocator<double*>::deallocate(table, size * 2);  // with the command table
    table = nullptr;
    vertices.*member(CommandTable{}) = nullptr;
    size = 0;
}

}  // namespace agg_tables
}  // namespace vk

#endif
