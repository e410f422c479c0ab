#include "toolkit/host/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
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

// Pushes the file's contents to the disk, so that the rename never makes
// visible a file whose data might still be lost.
bool syncToDisk(std::FILE* f) {
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0 || errno == EINVAL;  // EINVAL: cannot be synced (a pipe)
#endif
}

}  // namespace

std::string inWords(std::string message) {
    if (!message.empty())
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    return message;
}

std::string reasonOf(int error) {
    if (error == 0) return "unknown error";
    return inWords(std::strerror(error));
}

OutputFile::~OutputFile() {
    if (stream_ != nullptr || !temporary_.empty()) discard();
}

bool OutputFile::open(const std::string& target, std::string& why) {
    target_ = target;
    const fs::path path(target);
    const std::string stem = path.filename().string();
    const fs::path dir = path.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + stem + "." + std::to_string(processId()) + "-" +
                                 std::to_string(gSerial.fetch_add(1)) + ".tmp";
        std::string candidate = (dir / name).string();
        int fd = createExclusive(candidate);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            why = reasonOf(errno);
            return false;
        }
        // Named before anything can throw: the destructor removes it.
        temporary_ = std::move(candidate);
        stream_ = streamOf(fd);
        if (stream_ == nullptr) {
            const int error = errno;
            std::remove(temporary_.c_str());
            temporary_.clear();
            why = reasonOf(error);
            return false;
        }
        constexpr size_t kBufferBytes = size_t{1} << 20;
        buffer_.reset(new (std::nothrow) char[kBufferBytes]);
        if (buffer_) std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferBytes);
        return true;
    }
    why = "no temporary name is free";
    return false;
}

bool OutputFile::commit(std::string& why) {
    if (stream_ == nullptr) {
        why = "the output is not open";
        return false;
    }
    errno = 0;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && syncToDisk(stream_);
    int error = errno;
    std::string reason;
    std::FILE* f = stream_;
    stream_ = nullptr;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        std::error_code ec;
        fs::rename(temporary_, target_, ec);
        if (!ec) {
            temporary_.clear();
            return true;
        }
        reason = inWords(ec.message());
    }
    why = !reason.empty() ? reason : error != 0 ? reasonOf(error) : "write error";
    std::remove(temporary_.c_str());
    temporary_.clear();
    return false;
}

void OutputFile::discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}

}  // namespace host
