// dgnrender run as a child process that a test can act on while it runs, and
// a watch that tells when the child first opens a file.
#ifndef DGN_TESTS_SUPPORT_DGNRENDER_CHILD_H
#define DGN_TESTS_SUPPORT_DGNRENDER_CHILD_H

// POSIX processes, signals and file watches; the Windows build tests its host
// program in its own suites.
#if !defined(_WIN32)

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace dgnrenderchild {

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

}  // namespace dgnrenderchild

#endif  // !_WIN32

#endif
