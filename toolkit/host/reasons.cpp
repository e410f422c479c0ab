// The words of the sentences that name a file and a system's reason, apart
// from the files and pipes they are about: a host that neither writes files
// nor reads pipes (the browser viewer) says them too.
#include <errno.h>

#include <cctype>
#include <cstring>
#include <string>
#include <system_error>

#include "toolkit/host/output_file.h"
#include "toolkit/host/piped_input.h"

namespace host {

std::string inWords(std::string message) {
    if (!message.empty())
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    return message;
}

std::string reasonOf(int error) {
    if (error == 0) return "unknown error";
    if (error == ENOMEM) return "out of memory";  // not strerror's "cannot allocate memory"
    return inWords(std::strerror(error));
}

std::string reasonOf(const std::error_code& error) {
    if (error == std::errc::not_enough_memory) return "out of memory";
    return inWords(error.message());
}

std::string inputName(const std::string& input) {
    return input == kStandardInput ? "standard input" : input;
}

}  // namespace host
