#include "toolkit/vector/store/pod_array.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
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

thread_local int32_t tFreeThreads = 1;

// Unmapping a reservation takes its pages back on one thread, about a
// millisecond for every 5 MB; given back first, piece by piece, they go
// several times faster on several threads. Only for one drawing's blocks (as
// pages are given ahead): in a batch the other conversions' threads would
// wait for the address-space lock that this holds for reading.
constexpr size_t kFreeAsideFrom = size_t{16} << 20;
constexpr size_t kFreePiece = size_t{4} << 20;
constexpr size_t kFreeBytesAThread = size_t{8} << 20;  // a smaller share is not worth a thread

void giveBackPages(const Block& block) {
    constexpr size_t kPage = 4096;
    const size_t bytes = (block.bytes + kPage - 1) & ~(kPage - 1);
    if (tFreeThreads <= 1 || bytes < kFreeAsideFrom) return;
    if (gLiveReservations.load(std::memory_order_relaxed) > kReservationsOfOneDrawing) return;
    const size_t pieces = (bytes + kFreePiece - 1) / kFreePiece;
    const size_t helpers =
        std::min({static_cast<size_t>(tFreeThreads) - 1, pieces - 1, bytes / kFreeBytesAThread});
    char* data = static_cast<char*>(block.data);
    std::atomic<size_t> next{0};
    auto take = [&] {
        for (size_t piece = next.fetch_add(1); piece < pieces; piece = next.fetch_add(1)) {
            const size_t from = piece * kFreePiece;
            madvise(data + from, std::min(kFreePiece, bytes - from), MADV_DONTNEED);
        }
    };
    std::vector<std::thread> started;
    try {
        started.reserve(helpers);
        for (size_t k = 0; k < helpers; ++k) started.emplace_back(take);
    } catch (...) {  // no more threads (or no room for them): those started and this one do it
    }
    take();
    for (std::thread& t : started) t.join();
}
#endif

}  // namespace

void setFreeThreads(int32_t threads) {
#if DGN_RESERVED_BLOCKS
    tFreeThreads = std::max<int32_t>(1, threads);
#else
    (void)threads;
#endif
}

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
        giveBackPages(block);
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
