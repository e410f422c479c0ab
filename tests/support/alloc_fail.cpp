// An allocation-failing library for tests, loaded with LD_PRELOAD ahead of the
// C library. It counts the program's malloc, calloc and realloc calls (and
// operator new, which it routes through malloc) from the moment main is
// entered, so that neither the dynamic loader nor static initialisers are a
// target, and makes the chosen one fail:
//
//   DGN_FAIL_AT=N       the N-th counted allocation (from 1) fails; unset or 0:
//                       none does
//   DGN_FAIL_MODE=once  only that one fails (the default); "rest": it and every
//                       later one fail
//   DGN_FAIL_REPORT=F   at exit, "allocations A\nfailed B\n" is written to F
//
// The real allocator is the next one in the lookup order, so this works under
// the address sanitizer's allocator too (with its link-order check off).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <new>

namespace {

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);
using MemalignFn = int (*)(void**, size_t, size_t);

MallocFn realMalloc = nullptr;
CallocFn realCalloc = nullptr;
ReallocFn realRealloc = nullptr;
FreeFn realFree = nullptr;
MemalignFn realMemalign = nullptr;

// What dlsym allocates while the real functions are looked up comes from here
// and is never freed.
alignas(16) char bootstrap[8192];
size_t bootstrapUsed = 0;
bool resolving = false;

bool fromBootstrap(const void* p) {
    return p >= static_cast<const void*>(bootstrap) &&
           p < static_cast<const void*>(bootstrap + sizeof bootstrap);
}

void* bootstrapAlloc(size_t n) {
    n = (n + 15) & ~size_t{15};
    if (bootstrapUsed + n > sizeof bootstrap) return nullptr;
    void* p = bootstrap + bootstrapUsed;
    bootstrapUsed += n;
    return p;
}

void resolve() {
    if (realMalloc != nullptr || resolving) return;
    resolving = true;
    realCalloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    realRealloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    realFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    realMemalign = reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "posix_memalign"));
    realMalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    resolving = false;
}

std::atomic<bool> armed{false};
std::atomic<unsigned long> counted{0};
std::atomic<unsigned long> failed{0};
unsigned long failAt = 0;
bool failRest = false;
const char* reportPath = nullptr;

// Whether this allocation is to fail.
bool injectFault() {
    if (!armed.load(std::memory_order_relaxed)) return false;
    const unsigned long n = counted.fetch_add(1) + 1;
    if (failAt == 0 || n < failAt || (n > failAt && !failRest)) return false;
    failed.fetch_add(1);
    errno = ENOMEM;  // as a real failure leaves it
    return true;
}

unsigned long parseCount(const char* text) {
    if (text == nullptr) return 0;
    char* end = nullptr;
    const unsigned long v = strtoul(text, &end, 10);
    return end != text && *end == '\0' ? v : 0;
}

void writeReport() {
    if (reportPath == nullptr) return;
    char line[96];
    const int n =
        snprintf(line, sizeof line, "allocations %lu\nfailed %lu\n", counted.load(), failed.load());
    const int fd = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (n > 0 && write(fd, line, static_cast<size_t>(n)) < 0) {
    }
    close(fd);
}

using MainFn = int (*)(int, char**, char**);
MainFn programMain = nullptr;

int countedMain(int argc, char** argv, char** env) {
    failAt = parseCount(getenv("DGN_FAIL_AT"));
    const char* mode = getenv("DGN_FAIL_MODE");
    failRest = mode != nullptr && strcmp(mode, "rest") == 0;
    reportPath = getenv("DGN_FAIL_REPORT");
    atexit(writeReport);  // registered before main runs: it runs last
    armed.store(true);
    return programMain(argc, argv, env);
}

void* allocate(size_t n) {
    resolve();
    if (realMalloc == nullptr) return bootstrapAlloc(n);
    if (injectFault()) return nullptr;
    return realMalloc(n);
}

void release(void* p) {
    if (p == nullptr || fromBootstrap(p)) return;
    resolve();
    if (realFree != nullptr) realFree(p);
}

void* allocateAligned(size_t n, size_t alignment) {
    resolve();
    if (injectFault() || realMemalign == nullptr) return nullptr;
    void* p = nullptr;
    return realMemalign(&p, alignment, n) == 0 ? p : nullptr;
}

}  // namespace

extern "C" {

void* malloc(size_t n) { return allocate(n); }

void* calloc(size_t count, size_t n) {
    resolve();
    if (realCalloc == nullptr) {
        if (n != 0 && count > static_cast<size_t>(-1) / n) return nullptr;
        void* p = bootstrapAlloc(count * n);
        if (p != nullptr) memset(p, 0, count * n);
        return p;
    }
    if (injectFault()) return nullptr;
    return realCalloc(count, n);
}

void* realloc(void* p, size_t n) {
    if (fromBootstrap(p)) {
        void* q = allocate(n);
        const size_t left =
            static_cast<size_t>(bootstrap + sizeof bootstrap - static_cast<char*>(p));
        if (q != nullptr) memcpy(q, p, n < left ? n : left);
        return q;
    }
    resolve();
    if (injectFault()) return nullptr;
    return realRealloc(p, n);
}

void free(void* p) { release(p); }

int __libc_start_main(MainFn main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtldFini)(), void* stackEnd) {
    using StartFn = int (*)(MainFn, int, char**, void (*)(), void (*)(), void (*)(), void*);
    const StartFn start = reinterpret_cast<StartFn>(dlsym(RTLD_NEXT, "__libc_start_main"));
    programMain = main;
    return start(countedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

}  // extern "C"

// operator new goes through malloc, so that the same count covers it whatever
// allocator lies below.
void* operator new(size_t n) {
    void* p = allocate(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n == 0 ? 1 : n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n == 0 ? 1 : n); }
void* operator new(size_t n, std::align_val_t a) {
    void* p = allocateAligned(n == 0 ? 1 : n, static_cast<size_t>(a));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(n == 0 ? 1 : n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(n == 0 ? 1 : n, static_cast<size_t>(a));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
