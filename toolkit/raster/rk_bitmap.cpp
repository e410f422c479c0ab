// Bitmaps and device contexts.
//
// The user owns the BitmapHandle record; the kernel writes width, bits per
// pixel, state, height, a mark of preparation, bytesPerLine, the pixel pointer
// (pixelStore) and the serial number of the storage (the first eight reserved
// bytes at 32) into it, and nothing else. Every allocated storage is also
// registered here under its serial number with its own copy of the geometry,
// so a record is only believed when the registry agrees with it: a record that
// was never prepared, whose storage was released, or that is a stale copy of
// another gets a status, and rows are copied by the registered geometry, never
// by fields the user could have changed.
//
// A device context names one storage. rkCreateBitmapDC pushes it on the calling
// thread's stack of contexts; the thread's render target is the storage of the
// newest context on that stack that has not been deleted. Releasing a bitmap
// while a context still names it leaves that context without a target.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "toolkit/raster/rk_exports.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr uint32_t kPreparedMark = 0x4D424B52u;  // "RKBM"
constexpr uint32_t kStateAllocated = 1u;
constexpr uint64_t kDefaultLimit = uint64_t(1) << 30;
constexpr size_t kSerialOffset = 32;  // reserved bytes of the record

struct Storage {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    uint32_t bytesPerLine;
    size_t bytes;
    bool rowAccess;
    void* platform;  // Windows: the section of the paging file that holds `pixels`
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<uint64_t, Storage> storages;  // by serial
    // dc -> serial of its storage, the thread that made it and when. A
    // thread's current context is the last one it made that is not deleted.
    // (A handle can come back for a new context once its old one is deleted:
    // Windows reuses its DC handles.)
    struct Context {
        uint64_t serial;
        std::thread::id owner;
        uint64_t made;
    };
    std::unordered_map<DeviceContext, Context> contexts;
    uint64_t nextSerial = 1;
    uint64_t nextMade = 1;
    DeviceContext nextContext = 1;
};

// Never destroyed: other threads may still use the kernel while the process
// exits. Made in static storage, so that its first use needs no memory.
Registry& registry() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* r = new (storage) Registry;
    return *r;
}

// Serial of the storage whose rows this thread reads; 0 for none.
thread_local uint64_t tRowAccess = 0;

// The bitmap that this thread's last rkAllocateBitmap refused as too large.
thread_local bool tRefusedValid = false;
thread_local RkRowShape tRefused = {0, 0, 0};

std::atomic<uint64_t> gBitmapLimit{0};  // 0: the default

// The threads in all that this thread's fills and frees may use.
thread_local int32_t tFillThreads = 1;

uint64_t defaultLimit() {
    static const uint64_t limit = [] {
        const char* text = getenv("DGN_BITMAP_LIMIT");
        if (text == nullptr || *text == '\0') return kDefaultLimit;
        uint64_t value = 0;
        for (const char* p = text; *p != '\0'; ++p) {
            if (*p < '0' || *p > '9') return kDefaultLimit;
            uint64_t digit = static_cast<uint64_t>(*p - '0');
            if (value > (UINT64_MAX - digit) / 10) return kDefaultLimit;
            value = value * 10 + digit;
        }
        return value != 0 ? value : kDefaultLimit;
    }();
    return limit;
}

uint64_t bitmapLimit() {
    uint64_t limit = gBitmapLimit.load(std::memory_order_relaxed);
    return limit != 0 ? limit : defaultLimit();
}

uint8_t* recordPixels(const BitmapHandle* b) {
    uint64_t value;
    memcpy(&value, b->pixelStore, sizeof value);
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(value));
}

uint64_t recordSerial(const BitmapHandle* b) {
    uint64_t serial;
    memcpy(&serial, reinterpret_cast<const uint8_t*>(b) + kSerialOffset, sizeof serial);
    return serial;
}

void setRecordStorage(BitmapHandle* b, uint8_t* pixels, uint64_t serial) {
    uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pixels));
    memcpy(b->pixelStore, &value, sizeof value);
    memcpy(reinterpret_cast<uint8_t*>(b) + kSerialOffset, &serial, sizeof serial);
}

// The registered storage of an allocated record, or null. Caller holds the lock.
Storage* findStorage(Registry& r, const BitmapHandle* b) {
    if (b->magic != kPreparedMark || (b->state & kStateAllocated) == 0) return nullptr;
    auto it = r.storages.find(recordSerial(b));
    if (it == r.storages.end() || it->second.pixels != recordPixels(b)) return nullptr;
    return &it->second;
}

// Calls use(registry, storage) with the registered storage of an allocated
// record, under the lock, and returns its status; a missing record is a bad
// parameter, one without storage a bad state.
template <class Use>
int32_t withStorage(const BitmapHandle* bitmap, Use&& use) {
    if (bitmap == nullptr) return RK_ERROR_BAD_PARAMETER;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Storage* s = findStorage(r, bitmap);
    if (s == nullptr) return RK_ERROR_BAD_STATE;
    return use(r, *s);
}

// Large bitmaps are worked on by several threads at once: most of the cost
// of filling or releasing one is the system's, giving or taking back its
// pages, which it does faster for several threads than for one.
constexpr size_t kPieceBytes = size_t{2} << 20;
constexpr size_t kBytesAThread = size_t{4} << 20;  // a smaller share is not worth a thread

// The helpers, besides the calling thread, that work on `bytes` of a bitmap
// in `pieces` pieces with `threads` threads in all.
size_t helpersFor(size_t bytes, size_t pieces, int32_t threads) {
    const size_t most = static_cast<size_t>(std::max<int32_t>(1, threads)) - 1;
    return std::min({most, bytes / kBytesAThread, pieces > 0 ? pieces - 1 : 0});
}

// Calls work(piece) for each of `pieces` pieces, on the calling thread and up
// to `helpers` more. Threads that cannot be started leave their part to the
// others: the pieces are taken from a shared counter.
template <class Work>
void inPieces(size_t pieces, size_t helpers, const Work& work) {
    std::atomic<size_t> next{0};
    auto take = [&] {
        for (size_t piece = next.fetch_add(1); piece < pieces; piece = next.fetch_add(1))
            work(piece);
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

// ---- Pixel storage and device contexts of the platform ------------------
#if defined(_WIN32)
// Storage is a section of the paging file, mapped for the kernel. A device
// context is a GDI memory DC with a DIB section of its own over that same
// section selected into it (24 bits, bottom-up: the rows of the record, in
// its order and padding), so GDI draws straight into the bitmap's own pixels,
// and any number of contexts can name one bitmap. The DC's handle is the
// kernel's device-context handle.

uint8_t* allocatePixels(size_t bytes, void** platform) {
    const uint64_t size = bytes;
    HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                           static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
    if (section == nullptr) return nullptr;
    void* view = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, bytes);
    if (view == nullptr) {
        CloseHandle(section);
        return nullptr;
    }
    *platform = section;
    return static_cast<uint8_t*>(view);  // the system hands it out zeroed
}

// A context still open over the section keeps its own view of it until it is
// deleted; it is no one's render target any more.
void releasePixels(uint8_t* pixels, void* platform, size_t) {
    UnmapViewOfFile(pixels);
    CloseHandle(static_cast<HANDLE>(platform));
}

// Caller holds the lock.
DeviceContext openContext(Registry&, const Storage& s) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = s.width;
    info.bmiHeader.biHeight = s.height;  // positive: the first row in memory is the bottom one
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = BITMAP_BITS_PER_PIXEL;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib =
        CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, static_cast<HANDLE>(s.platform), 0);
    if (dib == nullptr) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr || SelectObject(dc, dib) == nullptr) {
        if (dc != nullptr) DeleteDC(dc);
        DeleteObject(dib);
        return 0;
    }
    return reinterpret_cast<DeviceContext>(dc);
}

void closeContext(DeviceContext handle) {
    HDC dc = reinterpret_cast<HDC>(handle);
    GdiFlush();
    HGDIOBJ dib = GetCurrentObject(dc, OBJ_BITMAP);
    DeleteDC(dc);  // lets go of the DIB section
    DeleteObject(dib);
}

#else
// Storage is zeroed memory, and a device context is nothing but the
// registry's entry: the render target is the storage itself. On Linux a
// large storage is a mapping of its own, whose pages are given back on the
// freeing thread's bitmap threads before it is unmapped; the rest comes from
// the heap.

#if defined(__linux__)
constexpr size_t kMapFrom = size_t{8} << 20;
const char kMapped = 0;  // the platform value of a mapped storage
#endif

uint8_t* allocatePixels(size_t bytes, void** platform) {
    *platform = nullptr;
#if defined(__linux__)
    if (bytes >= kMapFrom) {
        void* mapped =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            *platform = const_cast<char*>(&kMapped);
            return static_cast<uint8_t*>(mapped);  // the system hands it out zeroed
        }
    }
#endif
    return static_cast<uint8_t*>(calloc(bytes, 1));
}

void releasePixels(uint8_t* pixels, void* platform, size_t bytes) {
#if defined(__linux__)
    if (platform == static_cast<const void*>(&kMapped)) {
        // Unmapping takes the pages back on one thread; giving them back
        // first, piece by piece, can take several. Nothing stays mapped.
        const size_t pieces = (bytes + kPieceBytes - 1) / kPieceBytes;
        inPieces(pieces, helpersFor(bytes, pieces, tFillThreads), [&](size_t piece) {
            const size_t from = piece * kPieceBytes;
            madvise(pixels + from, std::min(kPieceBytes, bytes - from), MADV_DONTNEED);
        });
        munmap(pixels, bytes);
        return;
    }
#else
    (void)platform;
    (void)bytes;
#endif
    free(pixels);
}

// Caller holds the lock.
DeviceContext openContext(Registry& r, const Storage&) {
    DeviceContext dc = r.nextContext;
    while (dc == 0 || r.contexts.count(dc) != 0) ++dc;
    r.nextContext = dc + 1;
    return dc;
}

void closeContext(DeviceContext) {}

#endif

}  // namespace

extern "C" {

void KERNEL_CALL rkSetBitmapLimit(uint64_t bytes) {
    gBitmapLimit.store(bytes, std::memory_order_relaxed);
}

int32_t KERNEL_CALL rkInitBitmap(BitmapHandle* bitmap, int32_t width, int32_t height,
                                 int32_t bitsPerPixel) {
    if (bitmap == nullptr) return RK_ERROR_BAD_PARAMETER;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // An allocated record keeps its storage: it has to be released first.
    if (findStorage(r, bitmap) != nullptr) return RK_ERROR_BAD_STATE;
    bitmap->state = 0;
    setRecordStorage(bitmap, nullptr, 0);
    if (width <= 0 || height <= 0 || bitsPerPixel != BITMAP_BITS_PER_PIXEL) {
        bitmap->magic = 0;
        return RK_ERROR_BAD_PARAMETER;
    }
    const uint64_t bytesPerLine = bitmapRowBytes64(static_cast<uint32_t>(width));
    bitmap->width = width;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->height = height;
    // A row too long for the field cannot be allocated either (see below).
    bitmap->bytesPerLine = bytesPerLine <= UINT32_MAX ? static_cast<uint32_t>(bytesPerLine) : 0;
    bitmap->magic = kPreparedMark;
    return RK_OK;
}

int32_t KERNEL_CALL rkAllocateBitmap(BitmapHandle* bitmap, int32_t kind) {
    tRefusedValid = false;
    if (bitmap == nullptr || kind != RK_ALLOCATE_PIXELS) return RK_ERROR_BAD_PARAMETER;
    Registry& r = registry();
    int32_t width, height;
    uint64_t bytesPerLine, bytes;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (bitmap->magic != kPreparedMark || findStorage(r, bitmap) != nullptr) {
            return RK_ERROR_BAD_STATE;
        }
        width = bitmap->width;
        height = bitmap->height;
        if (width <= 0 || height <= 0 || bitmap->bitsPerPixel != BITMAP_BITS_PER_PIXEL) {
            return RK_ERROR_BAD_STATE;
        }
    }
    bytesPerLine = bitmapRowBytes64(static_cast<uint32_t>(width));
    if (__builtin_mul_overflow(bytesPerLine, static_cast<uint64_t>(height), &bytes) ||
        bytesPerLine > INT32_MAX || bytes > bitmapLimit() || bytes > SIZE_MAX) {
        tRefused = RkRowShape{width, height,
                              bytesPerLine <= INT32_MAX ? static_cast<int32_t>(bytesPerLine) : 0};
        tRefusedValid = true;
        return RK_ERROR_TOO_LARGE;
    }
    void* platform = nullptr;
    uint8_t* pixels = allocatePixels(static_cast<size_t>(bytes), &platform);
    if (pixels == nullptr) return RK_ERROR_NO_MEMORY;
    uint64_t serial;
    try {
        std::lock_guard<std::mutex> lock(r.mutex);
        serial = r.nextSerial++;
        r.storages.emplace(serial,
                           Storage{pixels, width, height, static_cast<uint32_t>(bytesPerLine),
                                   static_cast<size_t>(bytes), false, platform});
    } catch (...) {
        releasePixels(pixels, platform, static_cast<size_t>(bytes));
        return RK_ERROR_NO_MEMORY;
    }
    bitmap->bytesPerLine = static_cast<uint32_t>(bytesPerLine);
    bitmap->state |= kStateAllocated;
    setRecordStorage(bitmap, pixels, serial);
    return RK_OK;
}

int32_t KERNEL_CALL rkFreeBitmap(BitmapHandle* bitmap) {
    Storage released{};
    const int32_t status = withStorage(bitmap, [&](Registry& r, Storage& s) {
        released = s;
        r.storages.erase(recordSerial(bitmap));
        bitmap->state &= ~kStateAllocated;
        setRecordStorage(bitmap, nullptr, 0);
        return RK_OK;
    });
    if (status == RK_OK) releasePixels(released.pixels, released.platform, released.bytes);
    return status;
}

int32_t KERNEL_CALL rkSetBitmapThreads(int32_t threads) {
    const int32_t before = tFillThreads;
    tFillThreads = std::max<int32_t>(1, threads);
    return before;
}

int32_t KERNEL_CALL rkFillBitmap(BitmapHandle* bitmap, uint32_t color) {
    Storage s{};
    const int32_t status = withStorage(bitmap, [&](Registry&, Storage& found) {
        s = found;
        return RK_OK;
    });
    if (status != RK_OK) return status;
    const uint8_t blue = static_cast<uint8_t>(color >> 16);
    const uint8_t green = static_cast<uint8_t>(color >> 8);
    const uint8_t red = static_cast<uint8_t>(color);
    uint8_t* first = s.pixels;
    for (int32_t x = 0; x < s.width; ++x) {
        first[3 * size_t(x)] = blue;
        first[3 * size_t(x) + 1] = green;
        first[3 * size_t(x) + 2] = red;
    }
    memset(first + 3 * size_t(s.width), 0, s.bytesPerLine - 3 * size_t(s.width));
    // The first row copied over the others.
    const size_t line = s.bytesPerLine;
    const size_t rows = static_cast<size_t>(s.height);
    const size_t rowsAPiece = std::max<size_t>(1, kPieceBytes / line);
    const size_t pieces = (rows - 1 + rowsAPiece - 1) / rowsAPiece;
    inPieces(pieces, helpersFor(s.bytes, pieces, tFillThreads), [&](size_t piece) {
        const size_t from = 1 + piece * rowsAPiece;
        const size_t to = std::min(rows, from + rowsAPiece);
        for (size_t y = from; y < to; ++y) memcpy(first + y * line, first, line);
    });
    return RK_OK;
}

int32_t KERNEL_CALL rkAccessBitmap(BitmapHandle* bitmap) {
    return withStorage(bitmap, [&](Registry&, Storage& s) {
        s.rowAccess = true;
        tRowAccess = recordSerial(bitmap);
        return RK_OK;
    });
}

int32_t KERNEL_CALL rkGetRow(BitmapHandle* bitmap, void* destination, int32_t row, uint32_t count) {
    if (destination == nullptr) return RK_ERROR_BAD_PARAMETER;
    const uint8_t* source = nullptr;
    size_t n = 0;
    const int32_t status = withStorage(bitmap, [&](Registry&, Storage& s) {
        if (!s.rowAccess) return RK_ERROR_BAD_STATE;
        if (row < 0 || row >= s.height) return RK_ERROR_BAD_PARAMETER;
        source = s.pixels + size_t(row) * s.bytesPerLine;
        n = std::min(count, s.bytesPerLine);
        return RK_OK;
    });
    if (status != RK_OK) return status;
    memcpy(destination, source, n);
    return RK_OK;
}

int32_t KERNEL_CALL rkReleaseBitmap(BitmapHandle* bitmap) {
    return withStorage(bitmap, [&](Registry&, Storage& s) {
        if (!s.rowAccess) return RK_ERROR_BAD_STATE;
        s.rowAccess = false;
        if (tRowAccess == recordSerial(bitmap)) tRowAccess = 0;
        return RK_OK;
    });
}

int32_t KERNEL_CALL rkAccessedBitmap(RkRowShape* shape) {
    if (shape == nullptr || tRowAccess == 0) return 0;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.storages.find(tRowAccess);
    if (it == r.storages.end() || !it->second.rowAccess) return 0;
    const Storage& s = it->second;
    shape->width = s.width;
    shape->height = s.height;
    shape->bytesPerLine = static_cast<int32_t>(s.bytesPerLine);
    return 1;
}

int32_t KERNEL_CALL rkRefusedBitmap(RkRowShape* shape) {
    if (shape == nullptr || !tRefusedValid) return 0;
    *shape = tRefused;
    return 1;
}

DeviceContext KERNEL_CALL rkCreateBitmapDC(BitmapHandle* bitmap) {
    if (bitmap == nullptr) return 0;
    Registry& r = registry();
    DeviceContext dc = 0;
    try {
        std::lock_guard<std::mutex> lock(r.mutex);
        const Storage* s = findStorage(r, bitmap);
        if (s == nullptr) return 0;
        dc = openContext(r, *s);
        if (dc == 0) return 0;
        const Registry::Context context{recordSerial(bitmap), std::this_thread::get_id(),
                                        r.nextMade++};
        if (!r.contexts.emplace(dc, context).second) throw std::bad_alloc();
        return dc;
    } catch (...) {
        if (dc != 0) closeContext(dc);
        return 0;
    }
}

int32_t KERNEL_CALL rkDeleteBitmapDC(DeviceContext dc) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.contexts.erase(dc) == 0) return RK_ERROR_BAD_HANDLE;
    }
    closeContext(dc);
    return RK_OK;
}

int32_t KERNEL_CALL rkCurrentTarget(RkRenderTarget* target) {
    if (target == nullptr) return 0;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The thread data holds no list of contexts: a thread_local with a
    // destructor needs memory at a thread's first use, which may not be there.
    const std::thread::id self = std::this_thread::get_id();
    const std::pair<const DeviceContext, Registry::Context>* current = nullptr;
    for (const auto& entry : r.contexts)
        if (entry.second.owner == self &&
            (current == nullptr || entry.second.made > current->second.made))
            current = &entry;
    if (current == nullptr) return 0;
    auto storage = r.storages.find(current->second.serial);
    if (storage == r.storages.end()) return 0;  // its bitmap was released
    const Storage& s = storage->second;
    target->pixels = s.pixels;
    target->width = s.width;
    target->height = s.height;
    target->bytesPerLine = static_cast<int32_t>(s.bytesPerLine);
    target->dc = current->first;
    return 1;
}

int32_t KERNEL_CALL rkLiveDeviceContexts(void) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<int32_t>(r.contexts.size());
}

}  // extern "C"
