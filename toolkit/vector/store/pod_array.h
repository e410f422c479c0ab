// The growable array of plain records that the drawing store keeps its
// coordinates and items in.
#ifndef DGN_TOOLKIT_VECTOR_STORE_POD_ARRAY_H
#define DGN_TOOLKIT_VECTOR_STORE_POD_ARRAY_H

#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <new>
#include <type_traits>

namespace vk {

// The memory of a growable array. Small ones live on the heap; on 64-bit
// Linux a big one moves into a reservation of address space of its own,
// where it grows in place: the threads of one process then never wait for
// each other to move a block's pages.
struct Block {
    void* data = nullptr;
    size_t bytes = 0;  // usable
    bool reserved = false;
    void* populating = nullptr;  // the helper giving a reservation's new pages, while it runs
};
// Makes `block` hold `wanted` bytes, keeping its first `used`; its pages
// beyond `used` are given at once rather than one fault each as it fills
// (those of a reservation by a helper thread, while the caller goes on).
// False, with the block as it was, when there is no memory.
bool growBlock(Block& block, size_t used, size_t wanted);
void freeBlock(Block& block);
// How many threads in all the calling thread's freeBlock may use to give a
// big block's pages back (at least 1).
void setFreeThreads(int32_t threads);

// A growable array of plain records in a Block; it throws std::bad_alloc,
// and stays as it was, when memory runs out.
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
    // The next `n` records, left as they are; room must have been made.
    T* appendUnset(size_t n) {
        T* at = data_ + size_;
        size_ += n;
        return at;
    }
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

}  // namespace vk

#endif
