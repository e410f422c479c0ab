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
// first and are left as they were when that fails; the cell and vertex
// stores free their table of blocks with them (see below). Only this
// kernel's painter uses these AGG headers (through scanline_shapes.h); every
// file that includes them includes this one before every other AGG header.
#ifndef DGN_TOOLKIT_VECTOR_AGG_AGG_ARRAYS_H
#define DGN_TOOLKIT_VECTOR_AGG_AGG_ARRAYS_H

#if defined(AGG_RASTERIZER_CELLS_AA_INCLUDED) || defined(AGG_SCANLINE_U_INCLUDED) || \
    defined(AGG_PATH_STORAGE_INCLUDED)
#error "agg_arrays.h comes before AGG's rasterizer, scanline and path storage headers"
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

namespace agg {

// AGG's cell store (the rasterizer's) and vertex store (path_storage's)
// allocate their table of blocks, then their first block; when that block
// cannot be had, they keep the table, and AGG's destructor, which frees it
// along with the blocks, leaves it allocated when there are none. The two
// stores as this kernel has them free their table in any case. These are
// explicit specializations: every file that uses the two stores must see
// them first (hence the check above); of libagg itself only the GUI controls,
// which this kernel does not link, carry AGG's own versions.
template <>
inline rasterizer_cells_aa<cell_aa>::~rasterizer_cells_aa() {
    for (unsigned i = 0; i < m_num_blocks; ++i)
        pod_allocator<cell_aa>::deallocate(m_cells[i], cell_block_size);
    pod_allocator<cell_aa*>::deallocate(m_cells, m_max_blocks);
}

template <>
inline void vertex_block_storage<double, 8, 256>::free_all() {
    for (unsigned i = 0; i < m_total_blocks; ++i)
        pod_allocator<double>::deallocate(m_coord_blocks[i],
                                          block_size * 2 + block_size / sizeof(double));
    pod_allocator<double*>::deallocate(m_coord_blocks, m_max_blocks * 2);  // with the commands'
    m_total_blocks = 0;
    m_max_blocks = 0;
    m_coord_blocks = nullptr;
    m_cmd_blocks = nullptr;
    m_total_vertices = 0;
}

}  // namespace agg

#endif
