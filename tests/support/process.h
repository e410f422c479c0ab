// Programs run as child processes through the shell: words quoted for it,
// the status a child ended with, and the programs this build made.
#ifndef DGN_TESTS_SUPPORT_PROCESS_H
#define DGN_TESTS_SUPPORT_PROCESS_H

#include <sys/wait.h>

#include <cstdlib>
#include <string>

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

#ifdef DGN_BIN_DIR
// The host program of this build.
inline std::string dgnrenderPath() { return std::string(DGN_BIN_DIR) + "/dgnrender"; }
#endif

}  // namespace testsupport

#endif
