// What dgnrender takes from the process it runs in, and how that process
// ends: its standard streams at start, and the temporary files that a signal
// ending it must not leave behind.
#ifndef DGN_TOOLKIT_HOST_PROCESS_H
#define DGN_TOOLKIT_HOST_PROCESS_H

#include <string>

namespace host {

// Opens each of descriptors 0, 1 and 2 that is closed on the null device, in
// the direction opposite to its use (so that writing to a standard output
// that was closed fails as before), so that no file opened later takes its
// place and receives what is meant for it. Returns whether standard output
// was closed.
bool openStandardStreams();

// A temporary file's name, known to the signal handlers from before the file
// is made until the holder lets go: a signal that ends the program removes
// the file. One holder has one name at a time.
class TemporaryName {
  public:
    TemporaryName() = default;
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() { release(); }

    // Makes the file `name` with `create` (which returns a descriptor, or -1
    // with errno set) once the name is known to the handlers; the file is
    // removed if a signal ends the program before release(). -1 with errno
    // set when it cannot be made: EINTR when the program is ending,
    // ENAMETOOLONG when the name is longer than any path.
    template <class Create>
    int create(const std::string& name, const Create& create) {
        if (!hold(name)) return -1;
        const int fd = create();
        settle(fd >= 0);
        return fd;
    }
    // The file is gone or in place under another name: no handler removes it.
    void release();

  private:
    bool hold(const std::string& name);
    void settle(bool made);

    int slot_ = -1;
};

// Makes `handler` the handler of `signal`, unless whoever started the
// program ignores it (nohup, a background job); other ending signals wait
// while it runs on its thread.
void handleSignal(int signal, void (*handler)(int));

// Installs the handlers of the signals whose default action ends the program
// (other than SIGINT and SIGTERM, which stop a run: batch.h), each removing
// the temporary files and then ending the program as the signal would
// have. A file size limit (SIGXFSZ) is ignored, so that the write that
// passes it fails with EFBIG and only that output is refused.
void installEndingHandlers();

// Removes every temporary file known and ends the program by `signal`'s
// default action. Safe in a signal handler.
[[noreturn]] void endBySignal(int signal);

}  // namespace host

#endif
