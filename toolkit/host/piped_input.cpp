/*
 * Reads an input that can't be sought in whole into memory and registers the bytes under the
 * input's own name. PipedInput::read opens the source, has readAll collect the bytes up to the
 * limit, hands them to serveFromMemory and records their number in a table shared by all threads
 * under one lock. pipedInputSize looks that number up. The destructor undoes both registrations,
 * so a PipedInput has to outlive every use of its name.
 */
#include "toolkit/host/piped_input.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "dgnfilter/rasterkernel.h"
#include "toolkit/host/outcomes.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/progress.h"
#include "toolkit/host/side_channels.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace host {

namespace {

std::mutex gSizesLock;
std::map<std::string, int64_t> gSizes;  // of the inputs registered; guarded by gSizesLock

int64_t limitFromEnvironment() {
    const char* text = std::getenv("DGN_INPUT_LIMIT");
    // The digit check comes first because strtoull also takes blanks and a sign: "-1" would wrap
    // round to a huge limit instead of leaving the default.
    if (text == nullptr || *text == '\0' || std::strspn(text, "0123456789") != std::strlen(text))
        return kDefaultInputLimit;
    char* end = nullptr;
    errno = 0;
    const unsigned long long bytes = std::strtoull(text, &end, 10);
    if (bytes == 0) return kDefaultInputLimit;
    // A larger limit is what the kernel's 32-bit positions allow.
    constexpr unsigned long long kMost = INT32_MAX;
    // 3000000000 becomes 2147483647, and so does a number too long for strtoull, which reports
    // ERANGE.
    return static_cast<int64_t>(errno == ERANGE ? kMost : std::min(bytes, kMost));
}

#ifdef _WIN32
// Without _O_BINARY the runtime would turn CR LF into LF and end the input at a Ctrl-Z byte.
int openForReading(const std::string& name) {
    return _open(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
long readSome(int fd, uint8_t* into, size_t count) {
    return _read(fd, into, static_cast<unsigned>(std::min<size_t>(count, 1u << 30)));
}
void closeInput(int fd) { _close(fd); }
void binaryStandardInput() { _setmode(0, _O_BINARY); }
#else
// Blocking, as cat opens a pipe: a named pipe waits for its writer.
int openForReading(const std::string& name) {
    return ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}
long readSome(int fd, uint8_t* into, size_t count) {
    for (;;) {
        const ssize_t got = ::read(fd, into, count);
        // A signal that arrives before any byte is no read error, so the read is tried again.
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}
void closeInput(int fd) { ::close(fd); }
void binaryStandardInput() {}
#endif

// Reads `fd` to its end into `bytes`, at most `limit` bytes: 1 done, 0 more
// than the limit, -1 a read error (errno).
int readAll(int fd, int64_t limit, std::vector<uint8_t>& bytes) {
    constexpr size_t kChunk = size_t{1} << 16;
    size_t held = 0;
    for (;;) {
        if (bytes.size() - held < kChunk) {
            // One byte beyond the limit tells a longer input from one of the limit.
            const size_t most = static_cast<size_t>(limit) + 1;
            // With a limit of 100000 the buffer is 65536 bytes, then 100001 rather than 131072;
            // filling that last byte makes held exceed the limit.
            bytes.resize(std::min(most, std::max(held + kChunk, bytes.size() * 2)));
        }
        const size_t room = bytes.size() - held;
        // A read into no room would return 0 and pass for the end of the input.
        if (room == 0) return 0;
        const long got = readSome(fd, bytes.data() + held, room);
        if (got < 0) return -1;
        if (got == 0) break;
        held += static_cast<size_t>(got);
        if (held > static_cast<size_t>(limit)) return 0;
    }
    bytes.resize(held);
    bytes.shrink_to_fit();
    return 1;
}

}  // namespace

int64_t pipedInputLimit() {
    static const int64_t limit = limitFromEnvironment();
    return limit;
}

bool isPipedInput(const std::string& input) {
    if (input == kStandardInput) return true;
#ifdef _WIN32
    return false;
#else
    struct stat st;
    // A name that stat cannot find gives false, so it is not taken for a pipe.
    return stat(input.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
#endif
}

PipedInput::~PipedInput() {
    // The name is empty after a refused read, so a second holder of the same input does not end
    // the first one's registration. The body runs before bytes_ is freed.
    if (name_.empty()) return;
    stopServingFromMemory(name_);
    std::lock_guard<std::mutex> guard(gSizesLock);
    gSizes.erase(name_);
}

bool PipedInput::read(const std::string& input, std::string& why) {
    const std::string shown = inputName(input);
    const bool standard = input == kStandardInput;
    if (standard && isTerminal(stdin)) {
        why = "standard input is a terminal: pipe a design file into it, or name the file";
        return false;
    }
    // Descriptor 0 is standard input; it is left open after reading.
    int fd = 0;
    if (standard) {
        binaryStandardInput();
    } else if ((fd = openForReading(input)) < 0) {
        why = shown + ": " + openFailure(errno);
        return false;
    }
    const int64_t limit = pipedInputLimit();
    const int read = readAll(fd, limit, bytes_);
    // Kept now, since closing may change errno.
    const int error = errno;
    if (!standard) closeInput(fd);
    if (read < 0) {
        why = shown + ": cannot be read: " + reasonOf(error);
        return false;
    }
    if (read == 0) {
        why = shown + ": more than " + std::to_string(limit) +
              " bytes, the limit of an input read from a pipe (DGN_INPUT_LIMIT)";
        return false;
    }
    const int32_t status =
        serveFromMemory(input, bytes_.data(), static_cast<int32_t>(bytes_.size()));
    if (status != RK_OK) {
        why = shown +
              (status == RK_ERROR_NO_MEMORY ? ": out of memory" : ": cannot be read twice at once");
        return false;
    }
    // Set before the table entry is made, so that the destructor still unregisters the bytes if
    // that throws.
    name_ = input;
    std::lock_guard<std::mutex> guard(gSizesLock);
    gSizes[name_] = static_cast<int64_t>(bytes_.size());
    return true;
}

int64_t pipedInputSize(const std::string& input) {
    std::lock_guard<std::mutex> guard(gSizesLock);
    const auto at = gSizes.find(input);
    // An empty input has size 0, which -1 keeps apart from an unregistered name.
    return at == gSizes.end() ? -1 : at->second;
}

}  // namespace host
