#include "toolkit/host/progress.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "toolkit/host/side_channels.h"
#include "toolkit/host/text_out.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace host {

namespace {

// Long names are cut, so that the line never wraps on a terminal of 80
// columns: counted in characters, an escape being as many as it shows.
constexpr size_t kNameRoom = 40;
constexpr auto kLookInterval = std::chrono::milliseconds(100);

// The length of the character or escape that begins `text`, a name as
// messageText escapes it: valid UTF-8 and whole escapes.
size_t unitLength(std::string_view text) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    size_t n = 1;
    if (c == '\\' && text.size() > 1)
        n = text[1] == 'x' ? 4 : 2;
    else if (c >= 0xF0)
        n = 4;
    else if (c >= 0xE0)
        n = 3;
    else if (c >= 0xC0)
        n = 2;
    return std::min(n, text.size());
}

// The input's file name as the status line shows it: escaped, and cut at a
// character (never inside a UTF-8 sequence or an escape) when it is long.
std::string shortName(const std::string& input) {
    std::string raw = std::filesystem::path(input).filename().string();
    if (raw.empty()) raw = input;
    const std::string name = messageText(raw);
    size_t columns = 0, cut = 0;
    for (size_t at = 0; at < name.size();) {
        const size_t n = unitLength(std::string_view(name).substr(at));
        columns += name[at] == '\\' ? n : 1;
        at += n;
        if (columns <= kNameRoom - 3) cut = at;
        if (columns > kNameRoom) return name.substr(0, cut) + "...";
    }
    return name;
}

// The characters of a line of valid UTF-8: its bytes but those that continue
// a sequence. What the line takes on the terminal, and what blanks it.
size_t columnsOf(const std::string& line) {
    return static_cast<size_t>(std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string percentText(int64_t percent) { return std::to_string(percent) + "%"; }

}  // namespace

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

StatusLine::StatusLine(std::FILE* terminal) : out_(terminal) {
    watcher_ = std::thread([this] { watch(); });
}

StatusLine::~StatusLine() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    clear();
}

void StatusLine::loading(const std::string& input, bool draws) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(input, ec);
    std::lock_guard<std::mutex> guard(lock_);
    name_ = shortName(input);
    draws_ = draws;
    size_ = ec ? 0 : static_cast<int64_t>(size);
    readBase_ = bytesRead();
    opened_ = false;
    phase_ = Phase::Loading;
    percent_ = -1;
    show(loadingText());
}

void StatusLine::writing(int64_t done, int64_t total) {
    std::lock_guard<std::mutex> guard(lock_);
    const int64_t percent = total > 0 ? std::clamp<int64_t>(done * 100 / total, 0, 100) : -1;
    if (phase_ == Phase::Writing && percent == percent_) return;
    phase_ = Phase::Writing;
    percent_ = percent;
    show(percent >= 0 ? "writing " + percentText(percent) : std::string("writing"));
}

void StatusLine::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    phase_ = Phase::Idle;
    if (line_.empty()) return;
    const std::string blank = "\r" + std::string(columnsOf(line_), ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), out_);
    std::fflush(out_);
    line_.clear();
}

std::string StatusLine::loadingText() {
    // The load reads the input through the raster kernel, which closes it
    // when the drawing is read; a picture is drawn after that.
    const int64_t read = bytesRead() - readBase_;
    const bool open = filesOpen();
    if (open) opened_ = true;
    if (!open && (opened_ || read > 0)) {
        percent_ = 100;
        return draws_ ? "drawing" : "reading " + percentText(100);
    }
    if (size_ <= 0) return "reading";
    percent_ = std::clamp<int64_t>(read * 100 / size_, 0, 99);
    return "reading " + percentText(percent_);
}

void StatusLine::watch() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!ending_) {
        wake_.wait_for(guard, kLookInterval);
        if (!ending_ && phase_ == Phase::Loading) show(loadingText());
    }
}

void StatusLine::show(const std::string& text) {
    const std::string line = "dgnrender: " + name_ + ": " + text;
    if (line == line_) return;  // most looks find nothing new
    std::string out = "\r" + line;
    const size_t shown = columnsOf(line_), columns = columnsOf(line);
    if (columns < shown) out += std::string(shown - columns, ' ');
    std::fwrite(out.data(), 1, out.size(), out_);
    std::fflush(out_);
    line_ = line;
}

}  // namespace host
