// Shared by the hardening tests of the whole system: the filter module loaded
// by path as a host loads it, the real kernels' resource counters, the two
// loads and the query as a host makes them, files in a directory of their
// own, and dgnrender run as a child process that a test can act on while it
// runs.
#ifndef DGN_TESTS_INTEGRATION_HARDENING_SUPPORT_H
#define DGN_TESTS_INTEGRATION_HARDENING_SUPPORT_H

// The hardening tests use POSIX processes, signals and file watches; the
// Windows build runs its own suites.
#if !defined(_WIN32)

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/raster/raster_toolkit.h"
#include "toolkit/vector/vector_toolkit.h"

extern char** environ;

namespace hardening {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The filter module, found by name in the library as a host finds it.
struct Module {
    void* handle = nullptr;
    FltInfoFn info = nullptr;
    FltLoadFn load = nullptr;

    static const Module& get() {
        static const Module m = [] {
            Module m;
            m.handle = dlopen(DGN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
            if (m.handle != nullptr) {
                m.info = reinterpret_cast<FltInfoFn>(dlsym(m.handle, "fltInfo"));
                m.load = reinterpret_cast<FltLoadFn>(dlsym(m.handle, "fltLoad"));
            }
            return m;
        }();
        return m;
    }
    bool ok() const { return info != nullptr && load != nullptr; }
};

// What the kernels hold, over all threads.
struct Counters {
    int64_t blocks = 0;
    int32_t files = 0;
    int32_t contexts = 0;
    int64_t drawings = 0;

    static Counters now() {
        return Counters{rkOutstandingBlocks(), rkOpenFileCount(), rkLiveDeviceContexts(),
                        vkLiveDrawings()};
    }
    bool operator==(const Counters& o) const {
        return blocks == o.blocks && files == o.files && contexts == o.contexts &&
               drawings == o.drawings;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Counters& c) {
    return os << "{blocks " << c.blocks << ", files " << c.files << ", contexts " << c.contexts
              << ", drawings " << c.drawings << "}";
}

// A directory of its own, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "dgnhard-XXXXXX").string();
        if (mkdtemp(t.data()) != nullptr) path_ = t;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // Every name in the directory, hidden ones too, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    fs::path path_;
};

inline bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- The entry points as a host calls them ------------------------------

struct InfoResult {
    int32_t status = 0;
    FileInfo info;
};

inline InfoResult query(const std::string& path, int32_t width, int32_t height, int32_t fit) {
    InfoResult r;
    std::memset(&r.info, 0, sizeof r.info);
    const int32_t file = rkOpen(path.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) {
        r.status = FLT_OPEN_FAILED;
        return r;
    }
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileHandle = file;
    request.fileInfo = &r.info;
    request.requestedWidth = width;
    request.requestedHeight = height;
    request.fitMode = fit;
    r.status = Module::get().info(&request);
    rkClose(file);
    return r;
}

// The drawing result, read back object by object; the drawing is released.
struct DrawingResult {
    int32_t status = 0;
    std::vector<PenDesc> pens;
    std::vector<BrushDesc> brushes;
    std::vector<Bytes> objects;  // records as read back
};

template <typename T>
Bytes bytesOf(const T& record, size_t size = sizeof(T)) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + size);
}

inline DrawingResult loadDrawing(const std::string& path) {
    DrawingResult r;
    Drawing drawing;
    std::memset(&drawing, 0, sizeof drawing);
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.drawing = &drawing;
    r.status = Module::get().load(&request);
    if (r.status == FLT_OK) {
        for (int32_t i = 0; i < vkPenCount(&drawing); ++i) {
            PenDesc p;
            vkGetPen(&drawing, i, &p);
            r.pens.push_back(p);
        }
        for (int32_t i = 0; i < vkBrushCount(&drawing); ++i) {
            BrushDesc b;
            vkGetBrush(&drawing, i, &b);
            r.brushes.push_back(b);
        }
        for (int32_t i = 0; i < vkObjectCount(&drawing); ++i) {
            VkObject o;
            std::memset(&o, 0, sizeof o);
            vkGetObject(&drawing, i, &o);
            r.objects.push_back(bytesOf(o, o.header.size <= sizeof o ? o.header.size : sizeof o));
        }
    }
    vkDrawingFree(&drawing);
    return r;
}

// The bitmap result: every row as delivered, top row first.
struct BitmapResult {
    int32_t status = 0;
    std::vector<Bytes> rows;
    bool protocolKept = true;  // row numbers and flags as announced
};

namespace detail {
struct Receiver {
    BitmapResult* result;
    uint32_t bytes;  // row length expected
};
inline int32_t FLT_CDECL takeRow(uint32_t, BitmapHandle* bitmap, const uint8_t* row, int32_t flags,
                                 int32_t index, int32_t rowCount, uint32_t) {
    Receiver* r = nullptr;
    std::memcpy(&r, bitmap->reserved76, sizeof r);
    BitmapResult& out = *r->result;
    if (index != static_cast<int32_t>(out.rows.size()) || rowCount != 1 || (flags & 3) != 3 ||
        ((flags & 4) != 0) != (index == 0))
        out.protocolKept = false;
    out.rows.emplace_back(row, row + r->bytes);
    return FLT_OK;
}
}  // namespace detail

// `width` is the picture's width after fitting, which the caller knows from
// a query (or from fit mode 1): it fixes the row length.
inline BitmapResult loadBitmap(const std::string& path, int32_t width, int32_t height, int32_t fit,
                               int32_t fittedWidth) {
    BitmapResult r;
    detail::Receiver receiver{&r, static_cast<uint32_t>(fittedWidth) * 3};
    BitmapHandle bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    detail::Receiver* p = &receiver;
    std::memcpy(bitmap.reserved76, &p, sizeof p);
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = &detail::takeRow;
    request.requestedWidth = width;
    request.requestedHeight = height;
    request.fitMode = fit;
    r.status = Module::get().load(&request);
    return r;
}

// ---- dgnrender as a child process ----------------------------------------

inline std::string dgnrender() { return std::string(DGN_BIN_DIR) + "/dgnrender"; }

struct Exit {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// dgnrender running, its standard output and error going to files.
class Child {
  public:
    // `prefix` goes in front of the program (another program that runs it).
    Child(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> argv = prefix;
        argv.push_back(dgnrender());
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawnp(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }
    void signal(int sig) const { kill(pid_, sig); }

    Exit wait() {
        Exit e;
        int w = 0;
        if (pid_ > 0 && waitpid(pid_, &w, 0) == pid_)
            e.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
        pid_ = -1;
        e.out = readFile(dir_ / "out");
        e.err = readFile(dir_ / "err");
        return e;
    }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
};

inline Exit runDgnrender(const std::vector<std::string>& args,
                         const std::vector<std::string>& prefix = {}) {
    Child c(args, prefix);
    return c.wait();
}

// Waits for the first opening of a file: a watch set before the child starts.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& path) {
        fd_ = inotify_init1(IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    }
    ~OpenWatch() {
        if (fd_ >= 0) close(fd_);
    }
    // True when the file was opened within `seconds`.
    bool wait(int seconds) const {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) != 1) return false;
        alignas(inotify_event) char buffer[4096];
        return read(fd_, buffer, sizeof buffer) > 0;
    }

  private:
    int fd_ = -1;
};

}  // namespace hardening

#endif  // !_WIN32

#endif
