// Inputs that cannot be read as files: standard input (`-`), /dev/stdin, a
// named pipe, a character device. The filter opens its input by name and
// seeks in it, so such an input is read whole into memory first and given to
// the raster kernel as a memory file under the input's own name: every open
// of that name (the filter's load, its query, the inventory of --summary)
// then reads the bytes from memory.
#ifndef DGN_TOOLKIT_HOST_PIPED_INPUT_H
#define DGN_TOOLKIT_HOST_PIPED_INPUT_H

#include <stdint.h>

#include <string>
#include <vector>

namespace host {

// The input name that stands for standard input.
constexpr const char* kStandardInput = "-";

// The most bytes a piped input may hold when DGN_INPUT_LIMIT does not say
// otherwise: 1 GiB, as the bitmap limit. The raster kernel's positions are
// 32-bit, so no limit goes beyond 2^31 - 1.
constexpr int64_t kDefaultInputLimit = int64_t{1} << 30;

// The limit in force: DGN_INPUT_LIMIT of the environment (bytes, digits
// only; 0 or anything else leaves the default), read once.
int64_t pipedInputLimit();

// Whether `input` must be read into memory: standard input, or a name that
// is neither a regular file nor a directory (what the raster kernel would
// refuse to open as not a regular file).
bool isPipedInput(const std::string& input);

// How an input is named in messages: standard input by those words.
std::string inputName(const std::string& input);

// One piped input read into memory and registered as a memory file under the
// input's name, until the holder goes.
class PipedInput {
  public:
    PipedInput() = default;
    PipedInput(const PipedInput&) = delete;
    PipedInput& operator=(const PipedInput&) = delete;
    ~PipedInput();

    // Reads `input` to its end: true, or false with the sentence that says
    // why (naming the input). std::bad_alloc when memory runs out.
    bool read(const std::string& input, std::string& why);

  private:
    std::string name_;  // registered when not empty
    std::vector<uint8_t> bytes_;
};

// The size of the piped input registered as `input`, or -1 when there is
// none: what a progress report compares the bytes read with.
int64_t pipedInputSize(const std::string& input);

}  // namespace host

#endif
