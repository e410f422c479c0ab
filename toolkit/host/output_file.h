// An output written under a temporary name in its own directory and renamed
// into place only when it is complete: an output is either whole or absent.
#ifndef DGN_TOOLKIT_HOST_OUTPUT_FILE_H
#define DGN_TOOLKIT_HOST_OUTPUT_FILE_H

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "toolkit/host/process.h"

namespace host {

// The output name that stands for standard output.
constexpr const char* kStandardOutput = "-";

// kStandardOutput stands for standard output, which is written as it comes;
// so is an existing output that is no regular file (a pipe, a device such as
// /dev/null, through links too): opened for writing as cp opens it, never
// replaced by a file, with no temporary and nothing to put in place. Such an
// output cannot be whole or absent: a conversion that fails leaves in it
// what was written. A directory is refused.
//
// An existing output is replaced only when the user may write it, as cp would
// (root may write any file it is not barred from by the file system), and the
// new file takes the old one's permissions and, where it can, its owner. An
// output that is a symbolic link is written through it, as cp does: the
// temporary is made beside the file the links name and renamed onto it, and
// the links stay. Another name of the same file (a hard link) keeps the old
// contents: the new file is a new file.
class OutputFile {
  public:
    enum class Result { Done, Exists, Failed };

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // removes the temporary unless committed

    // Creates the temporary for `target`. Exists: `keepExisting` was asked
    // and the target is there. Failed: the reason is in `why`.
    Result open(const std::string& target, bool keepExisting, std::string& why);
    std::FILE* stream() const { return stream_; }
    // The errno value with which open() could not make the temporary (0:
    // none, or it failed otherwise).
    int openError() const { return openError_; }

    // Flushes, closes and renames the temporary onto the target (Exists:
    // `keepExisting` and the target appeared meanwhile). On failure the
    // temporary is removed and `why` holds the reason.
    Result commit(std::string& why);
    // Closes and removes the temporary.
    void discard();

  private:
    Result openStraight(const std::string& target, std::string& why);

    std::string target_;
    // The file that is replaced: the target, or the file its links name.
    std::string place_;
    std::string temporary_;
    bool keepExisting_ = false;
    bool standardOutput_ = false;
    bool straight_ = false;  // a pipe or a device, written into as it comes
    // The stream's buffer: pictures arrive a row at a time, and a row is far
    // less than what one write to the system is worth. Outlives the stream.
    std::unique_ptr<char[]> buffer_;
    std::FILE* stream_ = nullptr;
    int fd_ = -1;               // the temporary's descriptor, which stream_ owns
    TemporaryName registered_;  // removed if a signal ends the program
    int openError_ = 0;
};

// Whether `target` exists (following links) and is neither a regular file nor
// a directory: a pipe or a device, which is written straight into and whose
// name tells no format.
bool writesStraightInto(const std::string& target);
// Whether `stream` is a terminal (progress is shown there, a piped input is not read from it).
bool isTerminal(std::FILE* stream);
// Whether the output `target` (kStandardOutput too) is a terminal.
bool isTerminalOutput(const std::string& target);

// The reason of an errno value in words ("no such file or directory"). A
// lack of memory is "out of memory", whoever found it.
std::string reasonOf(int error);
std::string reasonOf(const std::error_code& error);
// A system message as part of a sentence: its first letter in lower case.
std::string inWords(std::string message);

}  // namespace host

#endif
