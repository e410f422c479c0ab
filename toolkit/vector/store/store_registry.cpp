#include "toolkit/vector/store/store_registry.h"

#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

namespace vk {

namespace {

struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<uintptr_t, std::unique_ptr<Store>> stores;
    uintptr_t next = 1;
};

// Never destroyed: other threads may still use the kernel while the process exits.
// Made in static storage, so that its first use needs no memory.
Registry& registry() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* r = new (storage) Registry;
    return *r;
}

uintptr_t keyOf(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

}  // namespace

std::atomic<uint64_t> gStoreReleases{0};

#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((tls_model("initial-exec"))) __thread LastLookup tLastLookup;
#elif defined(__GNUC__)
__thread LastLookup tLastLookup;
#else
thread_local LastLookup tLastLookup;
#endif

Lookup findStoreInRegistry(const Drawing* drawing, Store** store) {
    *store = nullptr;
    if (drawing->store == nullptr) return Lookup::Empty;
    const uintptr_t key = keyOf(drawing->store);
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    auto it = r.stores.find(key);
    if (it == r.stores.end()) return Lookup::Bad;
    *store = it->second.get();
    // Read under the lock: no release can run between the find and this.
    tLastLookup = LastLookup{key, *store, gStoreReleases.load(std::memory_order_relaxed)};
    return Lookup::Found;
}

Store* storeForWriting(Drawing* drawing) {
    Store* store = nullptr;
    switch (findStore(drawing, &store)) {
        case Lookup::Found:
            return store;
        case Lookup::Bad:
            return nullptr;
        case Lookup::Empty:
            break;
    }
    auto fresh = std::make_unique<Store>();
    store = fresh.get();
    drawing->store = registerStore(std::move(fresh));
    return store;
}

void* registerStore(std::unique_ptr<Store> store) {
    Registry& r = registry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    uintptr_t key = r.next;
    // Handles are not reused while the counter lasts; after it wraps, skip
    // 0 and the handles still in use.
    while (key == 0 || r.stores.count(key) != 0) ++key;
    r.stores.emplace(key, std::move(store));
    r.next = key + 1;
    return reinterpret_cast<void*>(key);
}

bool releaseStore(void* handle) {
    std::unique_ptr<Store> doomed;
    Registry& r = registry();
    {
        std::unique_lock<std::shared_mutex> lock(r.mutex);
        auto it = r.stores.find(keyOf(handle));
        if (it == r.stores.end()) return false;
        doomed = std::move(it->second);
        r.stores.erase(it);
        gStoreReleases.fetch_add(1, std::memory_order_release);
    }
    return true;  // the store is destroyed here, outside the lock
}

int64_t liveStores() {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    return static_cast<int64_t>(r.stores.size());
}

}  // namespace vk
