// Programs run as child processes, through the shell or started directly:
// words quoted for the shell, the status a child ended with, whether a
// program is there, and the host program this build made.
#ifndef DGN_TESTS_SUPPORT_PROCESS_H
#define DGN_TESTS_SUPPORT_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

// `s` as one word of a shell command, whatever it holds.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A child's exit status, or 128 + the signal that ended it, from what wait
// reported.
inline int exitStatus(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Runs `command` with /bin/sh and gives its exit status as exitStatus does.
inline int runShell(const std::string& command) {
    return exitStatus(std::system(("/bin/sh -c " + quote(command)).c_str()));
}

// The standard streams of a child: a file each (made or emptied for output),
// or closed when the name is empty.
struct ChildStreams {
    std::string in = "/dev/null";
    std::string out, err;
};

// Starts `args` (the program looked up on PATH when its name holds no '/')
// with `streams` and no other descriptor, every signal at its default action
// and none blocked; in `env`, or in the test's own environment when that is
// null. The child's id, or -1 when it could not be started.
inline pid_t spawnProcess(std::vector<std::string> args, const ChildStreams& streams,
                          std::vector<std::string>* env = nullptr) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (env != nullptr) {
        for (std::string& v : *env) envp.push_back(v.data());
        envp.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::pair<int, const std::string*> files[] = {
        {0, &streams.in}, {1, &streams.out}, {2, &streams.err}};
    for (const auto& [fd, name] : files) {
        if (name->empty())
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, name->c_str(),
                                             fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
    }
    // Nothing else of the test's: a child's descriptors are its streams.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(),
                     env != nullptr ? envp.data() : environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The same with standard input from /dev/null and standard output and error
// into the files `out` and `err`.
inline pid_t spawnProcess(std::vector<std::string> args, const std::string& out,
                          const std::string& err, std::vector<std::string>* env = nullptr) {
    return spawnProcess(std::move(args), ChildStreams{"/dev/null", out, err}, env);
}

// Waits for the child `pid` to end: its status as exitStatus gives it, or -1
// when there is no such child.
inline int waitForProcess(pid_t pid) {
    int w = 0;
    if (pid <= 0 || waitpid(pid, &w, 0) != pid) return -1;
    return exitStatus(w);
}

// Whether the shell finds `program`: a name on PATH, or a path.
inline bool onPath(const std::string& program) {
    return runShell("command -v " + quote(program) + " >/dev/null 2>&1") == 0;
}

// The words in front of a command that run it as the user nobody, in no
// group: for root, whom permissions do not bind.
inline std::vector<std::string> asNobody() {
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

#ifdef DGN_BIN_DIR
// The host program of this build.
inline std::string dgnrenderPath() { return std::string(DGN_BIN_DIR) + "/dgnrender"; }
#endif

}  // namespace testsupport

#endif
