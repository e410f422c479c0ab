// An output written under a temporary name in its own directory and renamed
// into place only when it is complete: an output is either whole or absent.
#ifndef DGN_TOOLKIT_HOST_OUTPUT_FILE_H
#define DGN_TOOLKIT_HOST_OUTPUT_FILE_H

#include <cstdio>
#include <memory>
#include <string>

namespace host {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // removes the temporary unless committed

    // Creates the temporary for `target`; false with errno's reason in `why`.
    bool open(const std::string& target, std::string& why);
    std::FILE* stream() const { return stream_; }

    // Flushes, closes and renames the temporary onto the target. On failure
    // the temporary is removed and `why` holds the reason.
    bool commit(std::string& why);
    // Closes and removes the temporary.
    void discard();

    const std::string& temporaryName() const { return temporary_; }

  private:
    std::string target_;
    std::string temporary_;
    // The stream's buffer: pictures arrive a row at a time, and a row is far
    // less than what one write to the system is worth. Outlives the stream.
    std::unique_ptr<char[]> buffer_;
    std::FILE* stream_ = nullptr;
};

// The reason of an errno value in words ("no such file or directory").
std::string reasonOf(int error);
// A system message as part of a sentence: its first letter in lower case.
std::string inWords(std::string message);

}  // namespace host

#endif
