#include "toolkit/host/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace host {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> gSerial{0};

int processId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// A new file that did not exist before, with the permissions a new file gets.
int createExclusive(const std::string& name) {
#ifdef _WIN32
    return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
#else
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
#endif
}

// An existing output that is no regular file, opened for writing as cp opens
// it (O_TRUNC, which a pipe or a device ignores); blocking, as cp waits for a
// pipe's reader.
int openExisting(const std::string& name) {
#ifdef _WIN32
    return _open(name.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT);
#else
    return ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
#endif
}

std::FILE* streamOf(int fd) {
#ifdef _WIN32
    std::FILE* f = _fdopen(fd, "wb");
    if (f == nullptr) _close(fd);
#else
    std::FILE* f = fdopen(fd, "wb");
    if (f == nullptr) ::close(fd);
#endif
    return f;
}

#if defined(__linux__)
// The temporary's stream: each write that brings the bytes whose writeback
// has not been started to kWriteBehindBytes or more starts it for them
// (sync_file_range, which does not wait for the disk), so that the disk
// writes the file while the rest of it is made and the sync before the
// rename waits for little more than the last of it.
constexpr int64_t kWriteBehindBytes = int64_t{8} << 20;

struct WriteBehind {
    int fd;
    int64_t written;
    int64_t started;  // the bytes before this have their writeback started
};

ssize_t writeBehind(void* cookie, const char* bytes, size_t size) {
    WriteBehind& w = *static_cast<WriteBehind*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(w.fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // errno tells why; the stream records the error
        done += static_cast<size_t>(n);
    }
    w.written += static_cast<int64_t>(done);
    if (w.written - w.started >= kWriteBehindBytes) {
        // Only a head start: a failure here is the sync's to report.
        sync_file_range(w.fd, w.started, w.written - w.started, SYNC_FILE_RANGE_WRITE);
        w.started = w.written;
    }
    return static_cast<ssize_t>(done);
}

int closeWriteBehind(void* cookie) {
    WriteBehind* w = static_cast<WriteBehind*>(cookie);
    const int result = ::close(w->fd);
    delete w;
    return result;
}

// The stream of a new temporary; on failure the descriptor is closed.
std::FILE* temporaryStreamOf(int fd) {
    WriteBehind* w = new (std::nothrow) WriteBehind{fd, 0, 0};
    if (w == nullptr) return streamOf(fd);
    std::FILE* f =
        fopencookie(w, "w", cookie_io_functions_t{nullptr, writeBehind, nullptr, closeWriteBehind});
    if (f == nullptr) {
        delete w;
        return streamOf(fd);
    }
    return f;
}
#else
std::FILE* temporaryStreamOf(int fd) { return streamOf(fd); }
#endif

// Pushes the file's contents to the disk, so that the rename never makes
// visible a file whose data might still be lost.
bool syncToDisk(int fd) {
#ifdef _WIN32
    return _commit(fd) == 0;
#else
    return fsync(fd) == 0 || errno == EINVAL;  // EINVAL: cannot be synced (a pipe)
#endif
}

#ifdef _WIN32
using Status = struct _stat64;
bool statusOf(const std::string& name, Status& st) { return _stat64(name.c_str(), &st) == 0; }
bool mayWrite(const std::string& name) { return _access(name.c_str(), 2) == 0; }
// Windows files have no permissions to pass on beyond the read-only
// attribute, and a read-only output is never replaced.
bool takeOver(int, const Status&) { return true; }
void closeDescriptor(int fd) { _close(fd); }
bool nameIsThere(const std::string& name) { return _access(name.c_str(), 0) == 0; }
// Links are not followed here: an output is the file it names.
bool placeOf(const std::string& target, std::string& place, Status& st, bool& found, int&) {
    place = target;
    found = statusOf(target, st);
    return true;
}
bool barredBySticky(const std::string&, const Status&) { return false; }
bool inStickyDirectory(const std::string&) { return false; }
size_t longestName(const fs::path&) { return 255; }

OutputFile::Result placeBeside(const std::string& temporary, const std::string& target,
                               int& error) {
    if (_access(target.c_str(), 0) == 0) return OutputFile::Result::Exists;
    if (std::rename(temporary.c_str(), target.c_str()) == 0) return OutputFile::Result::Done;
    error = errno;
    return _access(target.c_str(), 0) == 0 ? OutputFile::Result::Exists
                                           : OutputFile::Result::Failed;
}
#else
using Status = struct stat;
// As cp decides whether it may overwrite a file: by access(2), under which
// root may write whatever the file system lets it.
bool mayWrite(const std::string& name) { return access(name.c_str(), W_OK) == 0; }

// The new file takes over the permissions of the output it replaces, and its
// owner and group where it may give them (root, or a group of the user's).
bool takeOver(int fd, const Status& existing) {
    if (existing.st_uid != geteuid() || existing.st_gid != getegid()) {
        if (fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
            fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
            // Owned by whoever writes it, as any new file.
        }
    }
    return fchmod(fd, existing.st_mode & 0777) == 0;
}
void closeDescriptor(int fd) { ::close(fd); }

// Whether anything has the name `name`, a link that names nothing too.
bool nameIsThere(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

fs::path directoryOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// A symbolic link that another user put in a directory open to all and
// sticky (/tmp) is not followed: it could name any file of the user's. The
// system refuses to follow it (fs.protected_symlinks); links read here must
// not be followed further than it would.
bool mayFollow(const fs::path& link, const Status& linkStatus) {
    Status dir;
    if (stat(directoryOf(link).c_str(), &dir) != 0) return false;
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    return !shared || linkStatus.st_uid == geteuid() || linkStatus.st_uid == dir.st_uid;
}

// The file that an output named `target` replaces: `target` itself, or the
// file that the last of its symbolic links names, as cp writes through a link.
// That file need not exist (`found` false): a link that names no file makes
// it, when its directory exists. `st` is its status when it exists. False with
// the errno value in `error` when the name cannot be followed.
bool placeOf(const std::string& target, std::string& place, Status& st, bool& found, int& error) {
    constexpr int kMostLinks = 40;  // as the system follows at most
    fs::path path(target);
    for (int links = 0; links <= kMostLinks; ++links) {
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = errno;
                return false;
            }
            found = false;
            place = path.string();
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            found = true;
            place = path.string();
            return true;
        }
        if (!mayFollow(path, st)) {
            error = EACCES;
            return false;
        }
        std::error_code ec;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            error = ec.value();
            return false;
        }
        // Relative to the link's directory; an absolute link replaces it all.
        path = path.parent_path() / next;
    }
    error = ELOOP;
    return false;
}

bool inStickyDirectory(const std::string& file) {
    Status dir;
    return stat(directoryOf(file).c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0;
}

// Whether the system forbids the user to rename a file over `file`, which it
// may write: in a sticky directory only the file's owner, the directory's
// owner and root may.
bool barredBySticky(const std::string& file, const Status& st) {
    if (geteuid() == 0 || st.st_uid == geteuid()) return false;
    Status dir;
    return stat(directoryOf(file).c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 &&
           dir.st_uid != geteuid();
}

// The longest name the directory `dir` holds.
size_t longestName(const fs::path& dir) {
    const long longest = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
}

// Puts the finished temporary in place unless an output has appeared
// meanwhile: a hard link never replaces a file. A file system without hard
// links falls back on a rename after a last look.
OutputFile::Result placeBeside(const std::string& temporary, const std::string& target,
                               int& error) {
    if (::link(temporary.c_str(), target.c_str()) == 0) return OutputFile::Result::Done;
    error = errno;
    if (error == EEXIST) return OutputFile::Result::Exists;
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EXDEV &&
        error != EMLINK)
        return OutputFile::Result::Failed;
    if (::access(target.c_str(), F_OK) == 0) return OutputFile::Result::Exists;
    if (std::rename(temporary.c_str(), target.c_str()) == 0) {
        error = 0;
        return OutputFile::Result::Done;
    }
    error = errno;
    return OutputFile::Result::Failed;
}
#endif

const char* const kSticky = "another user's file cannot be replaced in a sticky directory";

bool isRegular(const Status& st) { return (st.st_mode & S_IFMT) == S_IFREG; }
bool isDirectory(const Status& st) { return (st.st_mode & S_IFMT) == S_IFDIR; }

#ifdef _WIN32
bool followedStatus(const std::string& name, Status& st) { return statusOf(name, st); }
#else
bool followedStatus(const std::string& name, Status& st) { return stat(name.c_str(), &st) == 0; }
#endif

// At most `room` bytes of `name`, not cut inside a UTF-8 sequence.
std::string headOf(const std::string& name, size_t room) {
    if (name.size() <= room) return name;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// A new file beside `target` under a name that no other file has: its
// descriptor and name, or -1 with the errno value in `error` (0 when no
// name was free). The name is hidden and, whatever the length of the
// target's, one the directory holds: as much of the target's name as fits
// before the tag that makes it unique.
int createTemporary(const std::string& target, std::string& name, TemporaryName& registered,
                    int& error) {
    const fs::path path(target);
    const std::string stem = path.filename().string();
    const fs::path dir = path.parent_path();
    const size_t longest = longestName(dir);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tag =
            "." + std::to_string(processId()) + "-" + std::to_string(gSerial.fetch_add(1)) + ".tmp";
        const size_t room = longest > tag.size() + 1 ? longest - tag.size() - 1 : 0;
        name = (dir / ("." + headOf(stem, room) + tag)).string();
        const int fd = registered.create(name, [&] { return createExclusive(name); });
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    error = 0;
    return -1;
}

}  // namespace

bool writesStraightInto(const std::string& target) {
    Status st;
    return target != kStandardOutput && followedStatus(target, st) && !isRegular(st) &&
           !isDirectory(st);
}

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

bool isTerminalOutput(const std::string& target) {
#ifdef _WIN32
    if (target == kStandardOutput) return _isatty(_fileno(stdout)) != 0;
    return false;
#else
    if (target == kStandardOutput) return isatty(STDOUT_FILENO) != 0;
    Status st;
    if (stat(target.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    // Looked at without waiting and without becoming the controlling terminal.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool terminal = isatty(fd) != 0;
    ::close(fd);
    return terminal;
#endif
}

OutputFile::~OutputFile() {
    if (stream_ != nullptr || !temporary_.empty()) discard();
}

OutputFile::Result OutputFile::open(const std::string& target, bool keepExisting,
                                    std::string& why) {
    target_ = target;
    keepExisting_ = keepExisting;
    if (target == kStandardOutput) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        standardOutput_ = true;
        stream_ = stdout;
        return Result::Done;
    }
    // -n leaves alone whatever has the name, a link that names nothing too.
    if (keepExisting && nameIsThere(target)) return Result::Exists;
    Status existing;
    bool exists = false;
    int error = 0;
    // A pipe or a device (through links too, /dev/stdout among them) is
    // written straight into: the system follows the links, which may be
    // names of its own (/proc/self/fd/1 names "pipe:[...]").
    if (followedStatus(target, existing) && !isRegular(existing) && !isDirectory(existing))
        return openStraight(target, why);
    if (!placeOf(target, place_, existing, exists, error)) {
        why = reasonOf(error);
        return Result::Failed;
    }
    if (fs::path(place_).filename().string().size() > longestName(fs::path(place_).parent_path())) {
        why = reasonOf(ENAMETOOLONG);
        return Result::Failed;
    }
    if (exists && !isRegular(existing)) {
        why = isDirectory(existing) ? reasonOf(EISDIR) : "not a regular file";
        return Result::Failed;
    }
    if (exists && !mayWrite(place_)) {
        why = reasonOf(errno);
        return Result::Failed;
    }
    if (exists && barredBySticky(place_, existing)) {
        why = kSticky;
        return Result::Failed;
    }

    std::string candidate;
    const int fd = createTemporary(place_, candidate, registered_, error);
    if (fd < 0) {
        openError_ = error;
        why = error != 0 ? reasonOf(error) : "no temporary name is free";
        return Result::Failed;
    }
    if (exists && !takeOver(fd, existing)) {
        why = reasonOf(errno);
        closeDescriptor(fd);
        std::remove(candidate.c_str());
        return Result::Failed;
    }
    // Named before anything can throw: the destructor removes it.
    temporary_ = std::move(candidate);
    fd_ = fd;
    stream_ = temporaryStreamOf(fd);
    if (stream_ == nullptr) {
        error = errno;
        std::remove(temporary_.c_str());
        temporary_.clear();
        why = reasonOf(error);
        return Result::Failed;
    }
    constexpr size_t kBufferBytes = size_t{1} << 20;
    buffer_.reset(new (std::nothrow) char[kBufferBytes]);
    if (buffer_) std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferBytes);
    return Result::Done;
}

OutputFile::Result OutputFile::openStraight(const std::string& target, std::string& why) {
    const int fd = openExisting(target);
    if (fd < 0) {
        openError_ = errno;
        why = reasonOf(errno);
        return Result::Failed;
    }
    stream_ = streamOf(fd);
    if (stream_ == nullptr) {
        why = reasonOf(errno);
        return Result::Failed;
    }
    straight_ = true;
    constexpr size_t kBufferBytes = size_t{1} << 16;
    buffer_.reset(new (std::nothrow) char[kBufferBytes]);
    if (buffer_) std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferBytes);
    return Result::Done;
}

OutputFile::Result OutputFile::commit(std::string& why) {
    if (stream_ == nullptr) {
        why = "the output is not open";
        return Result::Failed;
    }
    if (straight_) {
        std::FILE* f = stream_;
        stream_ = nullptr;
        errno = 0;
        bool ok = std::fflush(f) == 0 && !std::ferror(f);
        int error = errno;
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (ok) return Result::Done;
        why = error != 0 ? reasonOf(error) : "write error";
        return Result::Failed;
    }
    if (standardOutput_) {
        stream_ = nullptr;
        errno = 0;
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return Result::Done;
        why = errno != 0 ? reasonOf(errno) : "write error";
        return Result::Failed;
    }
    errno = 0;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && syncToDisk(fd_);
    int error = errno;
    std::FILE* f = stream_;
    stream_ = nullptr;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    Result result = Result::Failed;
    if (ok) {
        std::error_code ec;
        if (keepExisting_) {
            result = placeBeside(temporary_, place_, error);
            if (result == Result::Failed) error = error != 0 ? error : EIO;
        } else {
            fs::rename(temporary_, place_, ec);
            if (ec) why = ec.value() == EPERM && inStickyDirectory(place_) ? kSticky : reasonOf(ec);
            result = ec ? Result::Failed : Result::Done;
        }
    }
    if (result == Result::Failed && why.empty()) why = error != 0 ? reasonOf(error) : "write error";
    if (result != Result::Done || keepExisting_) std::remove(temporary_.c_str());
    temporary_.clear();
    return result;
}

void OutputFile::discard() {
    if (stream_ != nullptr && !standardOutput_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}

}  // namespace host
