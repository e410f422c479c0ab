#include "toolkit/vector/store/pod_array.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>

#include <atomic>
#include <thread>
#endif

namespace vk {

namespace {

// Below this many bytes, pages are left to come as they are first written.
[[maybe_unused]] constexpr size_t kPopulateFrom = size_t{1} << 20;

// Has the system give the pages of `block` from `from` to `to` (bytes into
// it) now, a few MB a call: each call holds the process's address-space
// lock for reading, which another thread's unmapping waits for, and the
// page faults of every other thread then wait behind that. Failing it
// changes nothing.
void populate(void* block, size_t from, size_t to) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Small blocks come from the heap's pages, which are there already.
    constexpr size_t kPage = 4096;
    constexpr uintptr_t kPerCall = uintptr_t{4} << 20;
    if (to - from < kPopulateFrom) return;
    const uintptr_t base = reinterpret_cast<uintptr_t>(block);
    const uintptr_t last = (base + to) & ~(kPage - 1);
    for (uintptr_t first = (base + from + kPage - 1) & ~(kPage - 1); first < last;) {
        const uintptr_t end = last - first > kPerCall ? first + kPerCall : last;
        if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) return;
        first = end;
    }
#else
    (void)block;
    (void)from;
    (void)to;
#endif
}

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
#define DGN_RESERVED_BLOCKS 1
// Blocks this big move into a reservation of this much address space, which
// takes memory only as its pages are used.
constexpr size_t kReserveFrom = size_t{128} << 10;
constexpr size_t kReservation = size_t{1} << 35;
#else
#define DGN_RESERVED_BLOCKS 0
#endif

#if DGN_RESERVED_BLOCKS
// Giving pages costs the system about a millisecond for every 3 MB, most of
// it bookkeeping for each page, and a big drawing's arrays take a hundred
// MB and more while one thread fills them at a tenth of that speed. So a
// reservation's new pages are given by a helper thread, which runs well
// ahead of the caller's writes: a page the caller reaches first is simply
// faulted in, as without the helper. The helper ends before the block grows
// again or goes away, so that it never touches pages of another mapping.
void finishPopulating(Block& block) {
    if (block.populating == nullptr) return;
    std::thread* helper = static_cast<std::thread*>(block.populating);
    helper->join();
    delete helper;
    block.populating = nullptr;
}

// A helper is worth its start only for this much: each thread's start and
// end also take the address-space lock (its stack is mapped, guarded and
// given back), which the other threads of a batch wait for. Less is given
// at once, in a millisecond or two.
constexpr size_t kPopulateAsideFrom = size_t{8} << 20;

// Reservations live in the process. Giving pages ahead holds the
// process's address-space lock, while a page fault takes only the lock of
// its own mapping: where several drawings fill their arrays at once (a
// batch, each conversion on a thread of its own), their threads would wait
// for each other's page-giving, and faults serve them better. One drawing,
// and a copy of it, hold up to four.
std::atomic<int32_t> gLiveReservations{0};
constexpr int32_t kReservationsOfOneDrawing = 4;

void populateAside(Block& block, size_t from, size_t to) {
    finishPopulating(block);
    if (gLiveReservations.load(std::memory_order_relaxed) > kReservationsOfOneDrawing) return;
    if (to - from < kPopulateAsideFrom) {
        populate(block.data, from, to);
        return;
    }
    try {
        block.populating = new std::thread(populate, block.data, from, to);
    } catch (...) {  // no thread (or no memory for one): the pages are given now
        populate(block.data, from, to);
    }
}
#endif

}  // namespace

bool growBlock(Block& block, size_t used, size_t wanted) {
#if DGN_RESERVED_BLOCKS
    if (block.reserved) {
        if (wanted > kReservation) return false;
        populateAside(block, block.bytes, wanted);
        block.bytes = wanted;
        return true;
    }
    if (wanted >= kReserveFrom && wanted <= kReservation) {
        void* r = mmap(nullptr, kReservation, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (r != MAP_FAILED) {
            gLiveReservations.fetch_add(1, std::memory_order_relaxed);
            if (used != 0) std::memcpy(r, block.data, used);
            std::free(block.data);
            block = Block{r, wanted, true, nullptr};
            populateAside(block, used, wanted);
            return true;
        }
        // No room for a reservation: the heap block grows instead.
    }
#endif
    void* grown = std::realloc(block.data, wanted);
    if (grown == nullptr) return false;
    populate(grown, used, wanted);
    block = Block{grown, wanted, false, nullptr};
    return true;
}

void freeBlock(Block& block) {
#if DGN_RESERVED_BLOCKS
    if (block.reserved) {
        finishPopulating(block);
        munmap(block.data, kReservation);
        gLiveReservations.fetch_sub(1, std::memory_order_relaxed);
        block = Block{};
        return;
    }
#endif
    std::free(block.data);
    block = Block{};
}

}  // namespace vk
