// Memory: blocks from the C heap, counted while they are outstanding.
#include <stdint.h>
#include <stdlib.h>

#include <atomic>

#include "toolkit/raster/rk_exports.h"

namespace {

std::atomic<int64_t> gOutstandingBlocks{0};

// Nothing the kernel's users ask for comes near this; larger requests are
// refused outright rather than left to the heap.
constexpr uint32_t kLargestBlock = INT32_MAX;

}  // namespace

extern "C" {

void* KERNEL_CALL rkAlloc(uint32_t size) {
    if (size > kLargestBlock) return nullptr;
    // A request for 0 bytes still gets a block of its own.
    void* block = malloc(size != 0 ? size : 1);
    if (block != nullptr) gOutstandingBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void KERNEL_CALL rkFree(void* block) {
    if (block == nullptr) return;
    free(block);
    gOutstandingBlocks.fetch_sub(1, std::memory_order_relaxed);
}

int64_t KERNEL_CALL rkOutstandingBlocks(void) {
    return gOutstandingBlocks.load(std::memory_order_relaxed);
}

}  // extern "C"
