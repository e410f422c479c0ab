#include "toolkit/host/progress.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "toolkit/host/side_channels.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace host {

namespace {

// Long names are cut, so that the line never wraps on a terminal of 80 columns.
constexpr size_t kNameRoom = 40;
constexpr auto kLookInterval = std::chrono::milliseconds(100);

std::string shortName(const std::string& input) {
    std::string name = std::filesystem::path(input).filename().string();
    if (name.empty()) name = input;
    if (name.size() > kNameRoom) name = name.substr(0, kNameRoom - 3) + "...";
    return name;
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
    const std::string blank = "\r" + std::string(line_.size(), ' ') + "\r";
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
    if (line.size() < line_.size()) out += std::string(line_.size() - line.size(), ' ');
    std::fwrite(out.data(), 1, out.size(), out_);
    std::fflush(out_);
    line_ = line;
}

}  // namespace host
