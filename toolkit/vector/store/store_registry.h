// The registry of drawing stores: a drawing refers to its store by a handle
// that the registry checks, so a stale or garbage handle is a status, not a
// crash. Each thread remembers its last lookup.
#ifndef DGN_TOOLKIT_VECTOR_STORE_STORE_REGISTRY_H
#define DGN_TOOLKIT_VECTOR_STORE_STORE_REGISTRY_H

#include <stdint.h>

#include <atomic>
#include <memory>

#include "dgnfilter/records.h"
#include "toolkit/vector/store/drawing_store.h"

namespace vk {

// The store a drawing refers to.
enum class Lookup { Empty, Found, Bad };
Lookup findStoreInRegistry(const Drawing* drawing, Store** store);

// Counts releases of stores; a thread's remembered lookup holds while it is
// unchanged. Written under the registry's lock.
extern std::atomic<uint64_t> gStoreReleases;

// The calling thread's last successful lookup: a drawing's every add goes to
// the same store, so most lookups need neither the lock nor the table.
struct LastLookup {
    uintptr_t key = 0;
    Store* store = nullptr;
    uint64_t releases = 0;
};
// The kernel is loaded with the program or its filter, so its few bytes of
// thread data can live in the initial block, reached without a call. The
// compilers' own form of thread data has no initialiser to run, so a use
// needs no check that it ran.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((tls_model("initial-exec"))) extern __thread LastLookup tLastLookup;
#elif defined(__GNUC__)
extern __thread LastLookup tLastLookup;
#else
extern thread_local LastLookup tLastLookup;
#endif

// The store of the calling thread's last successful lookup when `drawing`
// refers to it and it is still registered; null otherwise.
inline Store* rememberedStore(const Drawing* drawing) {
    // A thread that has found nothing yet remembers key 0 and no store.
    const uintptr_t key = reinterpret_cast<uintptr_t>(drawing->store);
    if (tLastLookup.key == key &&
        tLastLookup.releases == gStoreReleases.load(std::memory_order_acquire))
        return tLastLookup.store;
    return nullptr;
}

inline Lookup findStore(const Drawing* drawing, Store** store) {
    if (drawing->store != nullptr) {
        Store* remembered = rememberedStore(drawing);
        if (remembered != nullptr) {
            *store = remembered;
            return Lookup::Found;
        }
    }
    return findStoreInRegistry(drawing, store);
}

// The drawing's store, made and registered when it has none yet; null for a
// bad handle. Throws std::bad_alloc.
Store* storeForWriting(Drawing* drawing);

// Registers a store and returns its handle. Throws std::bad_alloc.
void* registerStore(std::unique_ptr<Store> store);
// Unregisters and destroys the store of `handle`; false for an unknown handle.
bool releaseStore(void* handle);
// Stores registered and not yet released.
int64_t liveStores();

}  // namespace vk

#endif
