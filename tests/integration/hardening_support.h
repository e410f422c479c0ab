// Shared by the hardening tests of the whole system: the two loads and the
// query made through the built module as a host makes them, and dgnrender run
// as a child process that a test can act on while it runs.
#ifndef DGN_TESTS_INTEGRATION_HARDENING_SUPPORT_H
#define DGN_TESTS_INTEGRATION_HARDENING_SUPPORT_H

// The hardening tests use POSIX processes, signals and file watches; the
// Windows build runs its own suites.
#if !defined(_WIN32)

#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "tests/support/file_bytes.h"
#include "tests/support/info_query.h"
#include "tests/support/module_loader.h"
#include "tests/support/process.h"
#include "tests/support/record_bytes.h"
#include "tests/support/temp_dir.h"
#include "toolkit/vector/vector_toolkit.h"

namespace hardening {

using testsupport::Bytes;

// ---- The entry points as a host calls them ------------------------------

struct InfoResult {
    int32_t status = 0;
    FileInfo info;
};

inline InfoResult query(const std::string& path, int32_t width, int32_t height, int32_t fit) {
    InfoResult r;
    std::memset(&r.info, 0, sizeof r.info);
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.requestedWidth = width;
    request.requestedHeight = height;
    request.fitMode = fit;
    r.status = testsupport::queryOpenFile(path, request, &r.info, testsupport::builtModule().info);
    return r;
}

// The drawing result, read back object by object; the drawing is released.
struct DrawingResult {
    int32_t status = 0;
    std::vector<PenDesc> pens;
    std::vector<BrushDesc> brushes;
    std::vector<Bytes> objects;  // records as read back
};

inline DrawingResult loadDrawing(const std::string& path) {
    DrawingResult r;
    Drawing drawing;
    std::memset(&drawing, 0, sizeof drawing);
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.drawing = &drawing;
    r.status = testsupport::builtModule().load(&request);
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
            r.objects.push_back(
                testsupport::bytesOf(o, o.header.size <= sizeof o ? o.header.size : sizeof o));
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
    r.status = testsupport::builtModule().load(&request);
    return r;
}

// ---- dgnrender as a child process ----------------------------------------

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
        argv.push_back(testsupport::dgnrenderPath());
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = testsupport::spawnProcess(argv, dir_ / "out", dir_ / "err");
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
        e.status = testsupport::waitForProcess(pid_);
        pid_ = -1;
        e.out = testsupport::readFile(dir_.path() / "out");
        e.err = testsupport::readFile(dir_.path() / "err");
        return e;
    }

  private:
    testsupport::TempDir dir_;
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
