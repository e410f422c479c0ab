// Files: read-only handles over the operating system's files, each with its own
// read buffer, so that seeks inside the buffered range and the small reads of
// element parsing cost no system call. Seeks only move the handle's position;
// the file is read at that position when the buffer cannot serve a read.
// A name registered as a memory file is served from the caller's bytes
// instead, through the same handles, reads and seeks.
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "toolkit/raster/rk_exports.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Positions are 32-bit signed in the kernel's contract: nothing beyond this.
constexpr int64_t kMaxPosition = INT32_MAX;
constexpr int32_t kBufferSize = 64 * 1024;
// When a sequential read runs off the end of the buffer, this much of the
// old contents is kept in front of the new, so that seeking back to the start
// of an element whose header straddled the end is still served from memory.
constexpr int32_t kKeepBehind = 4 * 1024;
// Access mode bits of the open flags: 0 read only, 1 write only, 2 read-write.
constexpr int32_t kAccessMask = 3;

// ---- The operating system's files --------------------------------------

#ifdef _WIN32
using NativeFile = int;

bool nativeOpen(const char* name, NativeFile* file, int* error) {
    int fd = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        *error = errno;
        // Windows refuses to open a directory as access denied.
        struct _stati64 st;
        if (*error == EACCES && _stati64(name, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR)
            *error = EISDIR;
        return false;
    }
    struct _stati64 st;
    if (_fstati64(fd, &st) != 0) {
        *error = errno;
        _close(fd);
        return false;
    }
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        *error = (st.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : EINVAL;
        _close(fd);
        return false;
    }
    if (st.st_size > kMaxPosition) {
        *error = EFBIG;
        _close(fd);
        return false;
    }
    *file = fd;
    return true;
}

// Reads up to `count` bytes at `offset`; the count read (less only at the end
// of the file) or -1.
int64_t nativeReadAt(NativeFile fd, int64_t offset, uint8_t* destination, int64_t count) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    int64_t done = 0;
    while (done < count) {
        unsigned int chunk = static_cast<unsigned int>(std::min<int64_t>(count - done, 1 << 30));
        int got = _read(fd, destination + done, chunk);
        if (got < 0) return done > 0 ? done : -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

void nativeClose(NativeFile fd) { _close(fd); }
#else
using NativeFile = int;

bool nativeOpen(const char* name, NativeFile* file, int* error) {
    // Non-blocking, so that opening a pipe without a writer cannot hang; it
    // makes no difference to regular files, the only kind accepted.
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = errno == EOVERFLOW ? EFBIG : errno;
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return false;
    }
    if (static_cast<int64_t>(st.st_size) > kMaxPosition) {
        *error = EFBIG;
        close(fd);
        return false;
    }
    *file = fd;
    return true;
}

int64_t nativeReadAt(NativeFile fd, int64_t offset, uint8_t* destination, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        ssize_t got = pread(fd, destination + done, static_cast<size_t>(count - done),
                            static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void nativeClose(NativeFile fd) { close(fd); }
#endif

// ---- Memory files -------------------------------------------------------

struct MemoryFile {
    std::string name;
    const uint8_t* bytes = nullptr;
    int64_t size = 0;
    int32_t handles = 0;  // open handles that read it; guarded by gMemoryMutex
};

std::mutex gMemoryMutex;
std::vector<MemoryFile*> gMemoryFiles;     // guarded by gMemoryMutex
std::atomic<int32_t> gMemoryFileCount{0};  // so that rkOpen looks only when there are some

// The memory file registered as `name`, one more handle counted on it; null
// when there is none.
MemoryFile* openMemoryFile(const char* name) {
    if (gMemoryFileCount.load(std::memory_order_acquire) == 0) return nullptr;
    std::lock_guard<std::mutex> lock(gMemoryMutex);
    for (MemoryFile* m : gMemoryFiles) {
        if (m->name == name) {
            ++m->handles;
            return m;
        }
    }
    return nullptr;
}

void closeMemoryFile(MemoryFile* m) {
    std::lock_guard<std::mutex> lock(gMemoryMutex);
    --m->handles;
}

// ---- Handles ------------------------------------------------------------

struct OpenFile {
    NativeFile native = -1;
    MemoryFile* memory = nullptr;  // set for a memory file, whose reads need no buffer
    int64_t position = 0;          // where the next read starts
    bool readSinceSeek = false;    // a read came after the last rkSeek (or the open)
    int64_t bufferStart = 0;       // file offset of buffer[0]
    int64_t bufferLength = 0;      // valid bytes in buffer
    uint8_t buffer[kBufferSize];
};

// Handle h lives in chunk h / kChunkSize, slot h % kChunkSize. Chunks are
// created on demand and never move or go away, so a handle is looked up
// without a lock; the table lock only guards opening and closing.
constexpr int32_t kChunkSize = 256;
constexpr int32_t kMaxChunks = 1024;
struct Chunk {
    std::atomic<OpenFile*> slots[kChunkSize];
};

std::atomic<Chunk*> gChunks[kMaxChunks];
std::mutex gTableMutex;
int32_t gOpenCount = 0;   // guarded by gTableMutex
int32_t gLowestFree = 0;  // no free slot below this; guarded by gTableMutex

thread_local int32_t tLastOpenError = 0;
// The calling thread's last short read since its last rkOpen (rkLastShortRead).
thread_local bool tShortReadValid = false;
thread_local RkShortRead tShortRead = {0, 0, 0, 0, 0, 0};
std::atomic<int64_t> gBytesRead{0};

// Reads through the operating system, counted.
int64_t countedReadAt(NativeFile fd, int64_t offset, uint8_t* destination, int64_t count) {
    const int64_t got = nativeReadAt(fd, offset, destination, count);
    if (got > 0) gBytesRead.fetch_add(got, std::memory_order_relaxed);
    return got;
}

std::atomic<OpenFile*>* slotOf(int32_t handle) {
    if (handle < 0) return nullptr;
    int32_t chunk = handle / kChunkSize;
    if (chunk >= kMaxChunks) return nullptr;
    Chunk* c = gChunks[chunk].load(std::memory_order_acquire);
    if (c == nullptr) return nullptr;
    return &c->slots[handle % kChunkSize];
}

OpenFile* lookup(int32_t handle) {
    std::atomic<OpenFile*>* slot = slotOf(handle);
    return slot != nullptr ? slot->load(std::memory_order_acquire) : nullptr;
}

// Puts `file` into the lowest free slot; the handle, or -1 when the table is
// full, or kNoMemory.
constexpr int32_t kNoMemory = -2;

int32_t install(OpenFile* file) {
    std::lock_guard<std::mutex> lock(gTableMutex);
    for (int32_t handle = gLowestFree; handle < kMaxChunks * kChunkSize; ++handle) {
        int32_t chunk = handle / kChunkSize;
        Chunk* c = gChunks[chunk].load(std::memory_order_relaxed);
        if (c == nullptr) {
            c = new (std::nothrow) Chunk;
            if (c == nullptr) return kNoMemory;
            for (auto& s : c->slots) s.store(nullptr, std::memory_order_relaxed);
            gChunks[chunk].store(c, std::memory_order_release);
        }
        std::atomic<OpenFile*>& slot = c->slots[handle % kChunkSize];
        if (slot.load(std::memory_order_relaxed) == nullptr) {
            slot.store(file, std::memory_order_release);
            gLowestFree = handle + 1;
            ++gOpenCount;
            return handle;
        }
    }
    return -1;
}

// Takes the file out of its slot; null when the handle is not open.
OpenFile* uninstall(int32_t handle) {
    std::lock_guard<std::mutex> lock(gTableMutex);
    std::atomic<OpenFile*>* slot = slotOf(handle);
    if (slot == nullptr) return nullptr;
    OpenFile* file = slot->exchange(nullptr, std::memory_order_acq_rel);
    if (file != nullptr) {
        gLowestFree = std::min(gLowestFree, handle);
        --gOpenCount;
    }
    return file;
}

// Lets go of what the handle reads: its file, or its memory file.
void closeNative(OpenFile& f) {
    if (f.memory != nullptr)
        closeMemoryFile(f.memory);
    else
        nativeClose(f.native);
}

// Fills the buffer from the file at the current position; the bytes read or -1.
int64_t refill(OpenFile& f) {
    int64_t keep = 0;
    if (f.bufferLength > 0 && f.position == f.bufferStart + f.bufferLength) {
        keep = std::min<int64_t>(kKeepBehind, f.bufferLength);
        memmove(f.buffer, f.buffer + f.bufferLength - keep, static_cast<size_t>(keep));
    }
    int64_t got = countedReadAt(f.native, f.position, f.buffer + keep, kBufferSize - keep);
    f.bufferStart = f.position - keep;
    f.bufferLength = keep + std::max<int64_t>(got, 0);
    return got;
}

// Reads up to `count` bytes at the handle's position; the count read (fewer
// at the end of the file or after an error, which sets `failed`) or -1.
int32_t readFile(OpenFile& f, uint8_t* destination, int32_t count, bool* failed) {
    // Reads stop at the largest position a 32-bit seek can express.
    const int64_t wanted = std::min<int64_t>(count, kMaxPosition - f.position);
    if (f.memory != nullptr) {
        const int64_t n = std::max<int64_t>(0, std::min(wanted, f.memory->size - f.position));
        if (n > 0) memcpy(destination, f.memory->bytes + f.position, static_cast<size_t>(n));
        f.position += n;
        gBytesRead.fetch_add(n, std::memory_order_relaxed);
        return static_cast<int32_t>(n);
    }
    int64_t done = 0;
    while (done < wanted) {
        const int64_t inBuffer = f.position - f.bufferStart;
        if (inBuffer >= 0 && inBuffer < f.bufferLength) {
            int64_t n = std::min(f.bufferLength - inBuffer, wanted - done);
            memcpy(destination + done, f.buffer + inBuffer, static_cast<size_t>(n));
            done += n;
            f.position += n;
            continue;
        }
        const int64_t rest = wanted - done;
        int64_t got;
        if (rest >= kBufferSize) {
            // Large reads go straight into the destination.
            got = countedReadAt(f.native, f.position, destination + done, rest);
            if (got > 0) {
                done += got;
                f.position += got;
            }
            if (got >= 0 && got < rest) break;  // end of file
        } else {
            got = refill(f);
            if (got == 0) break;  // end of file
        }
        if (got < 0) {
            *failed = true;
            return done > 0 ? static_cast<int32_t>(done) : -1;
        }
    }
    return static_cast<int32_t>(done);
}

// A read that the buffer does not hold whole (or one of a memory file),
// which notes a short read for rkLastShortRead. Kept out of line, so that
// rkRead's short path saves no registers for it.
#if defined(__GNUC__)
#define RK_OUT_OF_LINE __attribute__((noinline))
#else
#define RK_OUT_OF_LINE
#endif
RK_OUT_OF_LINE int32_t readBeyondBuffer(int32_t file, OpenFile& f, uint8_t* destination,
                                        int32_t count) {
    const int64_t position = f.position;
    const bool afterSeek = !f.readSinceSeek;
    f.readSinceSeek = true;
    bool failed = false;
    const int32_t got = readFile(f, destination, count, &failed);
    if (got < count) {
        tShortRead.file = file;
        tShortRead.position = static_cast<int32_t>(position);
        tShortRead.requested = count;
        tShortRead.delivered = got;
        tShortRead.endOfFile = failed ? 0 : 1;
        tShortRead.afterSeek = afterSeek ? 1 : 0;
        tShortReadValid = true;
    }
    return got;
}

}  // namespace

extern "C" {

int32_t KERNEL_CALL rkOpen(const char* name, int32_t flags, int32_t permission) {
    (void)permission;  // only matters when a file is created, which this kernel never does
    tShortReadValid = false;
    int error = 0;
    NativeFile native = -1;
    OpenFile* file = nullptr;
    if (name == nullptr || (flags & kAccessMask) != 0) {
        error = EINVAL;
    } else if ((file = new (std::nothrow) OpenFile) == nullptr) {
        error = ENOMEM;
    } else if ((file->memory = openMemoryFile(name)) == nullptr &&
               !nativeOpen(name, &native, &error)) {
        delete file;
        file = nullptr;
    }
    if (file == nullptr) {
        tLastOpenError = error;
        return -1;
    }
    file->native = native;
    int32_t handle = install(file);
    if (handle < 0) {
        closeNative(*file);
        delete file;
        tLastOpenError = handle == kNoMemory ? ENOMEM : EMFILE;
        return -1;
    }
    return handle;
}

int32_t KERNEL_CALL rkClose(int32_t file) {
    OpenFile* f = uninstall(file);
    if (f == nullptr) return RK_ERROR_BAD_HANDLE;
    closeNative(*f);
    delete f;
    return RK_OK;
}

int32_t KERNEL_CALL rkSeek(int32_t file, int32_t offset, int32_t origin) {
    OpenFile* f = lookup(file);
    if (f == nullptr) return RK_ERROR_BAD_HANDLE;
    int64_t target;
    if (origin == RK_SEEK_SET) {
        target = offset;
    } else if (origin == RK_SEEK_CUR) {
        target = f->position + offset;
    } else {
        return RK_ERROR_BAD_PARAMETER;
    }
    if (target < 0) return RK_ERROR_BAD_PARAMETER;
    if (target > kMaxPosition) return RK_ERROR_TOO_LARGE;
    f->position = target;
    f->readSinceSeek = false;
    return static_cast<int32_t>(target);
}

int32_t KERNEL_CALL rkRead(int32_t file, void* destination, int32_t count) {
    OpenFile* f = lookup(file);
    if (f == nullptr || count < 0) return -1;
    if (count == 0) return 0;
    if (destination == nullptr) return -1;
    // Most reads of a parse lie wholly in the buffer: the two header words
    // of an element and then the element itself. They take this short path,
    // kept apart from the rest so that it costs a few instructions.
    const int64_t inBuffer = f->position - f->bufferStart;
    if (inBuffer >= 0 && count <= f->bufferLength - inBuffer &&
        count <= kMaxPosition - f->position) {
        const uint8_t* from = f->buffer + inBuffer;
        uint8_t* to = static_cast<uint8_t*>(destination);
        if (count == 2) {
            to[0] = from[0];
            to[1] = from[1];
        } else {
            memcpy(to, from, static_cast<size_t>(count));
        }
        f->position += count;
        f->readSinceSeek = true;
        return count;
    }
    return readBeyondBuffer(file, *f, static_cast<uint8_t*>(destination), count);
}

int32_t KERNEL_CALL rkOpenFileCount(void) {
    std::lock_guard<std::mutex> lock(gTableMutex);
    return gOpenCount;
}

int32_t KERNEL_CALL rkLastOpenError(void) { return tLastOpenError; }

int32_t KERNEL_CALL rkLastShortRead(RkShortRead* read) {
    if (read == nullptr || !tShortReadValid) return 0;
    *read = tShortRead;
    return 1;
}

int64_t KERNEL_CALL rkBytesRead(void) { return gBytesRead.load(std::memory_order_relaxed); }

int32_t KERNEL_CALL rkRegisterMemoryFile(const char* name, const void* bytes, int32_t size) {
    if (name == nullptr || name[0] == '\0' || size < 0 || (bytes == nullptr && size > 0))
        return RK_ERROR_BAD_PARAMETER;
    MemoryFile* m = new (std::nothrow) MemoryFile;
    if (m == nullptr) return RK_ERROR_NO_MEMORY;
    try {
        m->name = name;
        std::lock_guard<std::mutex> lock(gMemoryMutex);
        for (const MemoryFile* other : gMemoryFiles) {
            if (other->name == m->name) {
                delete m;
                return RK_ERROR_BAD_STATE;
            }
        }
        m->bytes = static_cast<const uint8_t*>(bytes);
        m->size = size;
        gMemoryFiles.push_back(m);
        gMemoryFileCount.fetch_add(1, std::memory_order_release);
    } catch (const std::bad_alloc&) {
        delete m;
        return RK_ERROR_NO_MEMORY;
    }
    return RK_OK;
}

int32_t KERNEL_CALL rkUnregisterMemoryFile(const char* name) {
    if (name == nullptr) return RK_ERROR_BAD_PARAMETER;
    std::lock_guard<std::mutex> lock(gMemoryMutex);
    for (auto at = gMemoryFiles.begin(); at != gMemoryFiles.end(); ++at) {
        MemoryFile* m = *at;
        if (m->name != name) continue;
        if (m->handles > 0) return RK_ERROR_BAD_STATE;
        gMemoryFiles.erase(at);
        gMemoryFileCount.fetch_sub(1, std::memory_order_release);
        delete m;
        return RK_OK;
    }
    return RK_ERROR_BAD_PARAMETER;
}

}  // extern "C"
