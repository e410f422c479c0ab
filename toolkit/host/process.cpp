#include "toolkit/host/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace host {

namespace {

// One temporary file per conversion, and one conversion per thread: never
// more than the threads of the largest -j, and the main thread.
constexpr int kSlots = 1025;
// The longest path the system opens, its terminating zero included.
constexpr size_t kNameBytes = 4096;

// A slot goes Free -> Claimed (its owner writes the name) -> Named (the file
// may be being made) -> Made, and back to Free. A handler reads the name of a
// Named or Made slot only; once the program is ending, no slot is claimed
// again, so such a name no longer changes.
enum SlotState : int { kFree, kClaimed, kNamed, kMade };

struct Slot {
    std::atomic<int> state{kFree};
    char name[kNameBytes];
};

Slot gSlots[kSlots];
std::atomic<bool> gEnding{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "usable in a signal handler");

void removeFile(const char* name) {
#ifdef _WIN32
    _unlink(name);
#else
    unlink(name);
#endif
}

void yieldProcessor() {
#ifndef _WIN32
    sched_yield();
#endif
}

// Removes the file of every slot that may have one. A file whose making is
// under way on another thread is waited for a while: the thread sees the
// program ending only if it has not started making it.
void removeTemporaries() {
    for (Slot& s : gSlots) {
        int state = s.state.load();
        for (int spins = 0; state == kNamed && spins < 100000; ++spins) {
            yieldProcessor();
            state = s.state.load();
        }
        if (state == kNamed || state == kMade) removeFile(s.name);
    }
}

}  // namespace

bool TemporaryName::hold(const std::string& name) {
    release();
    if (name.size() >= kNameBytes) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = gSlots[i];
        int expected = kFree;
        if (!s.state.compare_exchange_strong(expected, kClaimed)) continue;
        // Seen after the handler's mark, or before the handler looks at the
        // slot: either way no handler reads the name being written.
        if (gEnding.load()) {
            s.state.store(kFree);
            errno = EINTR;
            return false;
        }
        std::memcpy(s.name, name.c_str(), name.size() + 1);
        s.state.store(kNamed);
        if (gEnding.load()) {  // the handler may have passed this slot
            s.state.store(kFree);
            errno = EINTR;
            return false;
        }
        slot_ = i;
        return true;
    }
    errno = EMFILE;
    return false;
}

void TemporaryName::settle(bool made) {
    if (slot_ < 0) return;
    if (made)
        gSlots[slot_].state.store(kMade);
    else
        release();
}

void TemporaryName::release() {
    if (slot_ < 0) return;
    gSlots[slot_].state.store(kFree);
    slot_ = -1;
}

void endBySignal(int signal) {
    // Another thread is ending the program already: its end is this one's.
    if (gEnding.exchange(true)) {
        for (;;) {
#ifdef _WIN32
            yieldProcessor();
#else
            pause();
#endif
        }
    }
    removeTemporaries();
#ifdef _WIN32
    std::signal(signal, SIG_DFL);
    std::raise(signal);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signal);
#endif
    std::_Exit(128 + signal);
}

#ifdef _WIN32

bool openStandardStreams() { return false; }

void handleSignal(int signal, void (*handler)(int)) { std::signal(signal, handler); }

void installEndingHandlers() {}

#else

bool openStandardStreams() {
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open: the null device takes this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) ::close(opened);
        if (fd == 1) outputClosed = true;
    }
    return outputClosed;
}

namespace {

extern "C" void onEndingSignal(int signal) { endBySignal(signal); }

// Every signal whose default action ends the program, but those of a fault
// in the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP),
// whose handlers belong to debuggers and sanitizers, and SIGINT and SIGTERM,
// which stop a run. SIGABRT is one: abort() after a failed check leaves no
// temporary either.
const int kEnding[] = {
    SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

}  // namespace

void handleSignal(int signal, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    // A handler is not interrupted by another ending signal on its thread.
    sigemptyset(&action.sa_mask);
    for (int s : kEnding) sigaddset(&action.sa_mask, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&action.sa_mask, s);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    struct sigaction old;
    // A signal ignored by whoever started the program (nohup, a background
    // job) stays ignored: its default is not in effect.
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    sigaction(signal, &action, nullptr);
}

void installEndingHandlers() {
    for (int s : kEnding) handleSignal(s, onEndingSignal);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) handleSignal(s, onEndingSignal);

    // Past a file size limit a write fails with EFBIG, which refuses that
    // output alone.
    std::signal(SIGXFSZ, SIG_IGN);
}

#endif

}  // namespace host
