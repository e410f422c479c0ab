#include "toolkit/host/progress.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "toolkit/host/piped_input.h"
#include "toolkit/host/side_channels.h"
#include "toolkit/host/text_out.h"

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
    std::string raw = std::filesystem::path(inputName(input)).filename().string();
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

struct StatusLine::Task {
    std::string name;  // as the line shows it
    Phase phase = Phase::Idle;
    bool draws = false;
    int64_t size = 0;      // of the input, 0 when not known
    int64_t readBase = 0;  // the raster kernel's count of bytes read when loading began
    bool opened = false;   // the input has been seen open
    int64_t percent = -1;  // writing: the share written, -1 when not known
};

class StatusLine::Reporter : public Progress {
  public:
    Reporter(StatusLine& line, size_t index) : line_(line), index_(index) {}
    void loading(const std::string& input, bool draws) override {
        line_.loading(index_, input, draws);
    }
    void writing(int64_t done, int64_t total) override { line_.writing(index_, done, total); }

  private:
    StatusLine& line_;
    const size_t index_;
};

StatusLine::StatusLine(std::FILE* terminal, size_t total) : out_(terminal), total_(total) {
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
    reporters_.clear();
}

Progress* StatusLine::task(size_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    std::unique_ptr<Progress>& reporter = reporters_[index];
    if (!reporter) reporter = std::make_unique<Reporter>(*this, index);
    return reporter.get();
}

void StatusLine::finished(size_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.erase(index);
    reporters_.erase(index);
    ++done_;
    if (!hidden_) show();
}

void StatusLine::loading(size_t index, const std::string& input, bool draws) {
    std::error_code ec;
    int64_t size = pipedInputSize(input);
    if (size < 0) {
        const uintmax_t onDisk = std::filesystem::file_size(input, ec);
        size = ec ? 0 : static_cast<int64_t>(onDisk);
    }
    auto t = std::make_unique<Task>();
    t->name = shortName(input);
    t->draws = draws;
    t->size = size;
    t->readBase = bytesRead();
    t->phase = Phase::Loading;
    std::lock_guard<std::mutex> guard(lock_);
    tasks_[index] = std::move(t);
    if (!hidden_) show();
}

void StatusLine::writing(size_t index, int64_t done, int64_t total) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto at = tasks_.find(index);
    if (at == tasks_.end()) return;
    Task& t = *at->second;
    const int64_t percent = total > 0 ? std::clamp<int64_t>(done * 100 / total, 0, 100) : -1;
    if (t.phase == Phase::Writing && percent == t.percent) return;
    t.phase = Phase::Writing;
    t.percent = percent;
    if (!hidden_) show();
}

void StatusLine::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    hidden_ = true;
    blank();
}

void StatusLine::redraw() {
    std::lock_guard<std::mutex> guard(lock_);
    hidden_ = false;
    show();
}

StatusLine::Task* StatusLine::shown() {
    return tasks_.empty() ? nullptr : tasks_.begin()->second.get();
}

std::string StatusLine::text(Task& t) {
    if (t.phase == Phase::Writing)
        return t.percent >= 0 ? "writing " + percentText(t.percent) : std::string("writing");
    // The raster kernel counts what it reads and what it holds open over
    // every thread: with several inputs loading at once, no share is known.
    const bool alone = std::count_if(tasks_.begin(), tasks_.end(), [](const auto& entry) {
                           return entry.second->phase == Phase::Loading;
                       }) == 1;
    if (!alone) return "reading";
    // The load reads the input through the raster kernel, which closes it
    // when the drawing is read; a picture is drawn after that.
    const int64_t read = bytesRead() - t.readBase;
    const bool open = filesOpen();
    if (open) t.opened = true;
    if (!open && (t.opened || read > 0)) return t.draws ? "drawing" : "reading " + percentText(100);
    if (t.size <= 0) return "reading";
    return "reading " + percentText(std::clamp<int64_t>(read * 100 / t.size, 0, 99));
}

void StatusLine::watch() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!ending_) {
        wake_.wait_for(guard, kLookInterval);
        Task* t = shown();
        if (!ending_ && !hidden_ && t != nullptr && t->phase == Phase::Loading) show();
    }
}

void StatusLine::show() {
    Task* t = shown();
    if (t == nullptr) return;  // the last one shown stays until the next begins
    std::string line = "dgnrender: ";
    if (total_ > 1)
        line +=
            "[" + std::to_string(std::min(done_ + 1, total_)) + "/" + std::to_string(total_) + "] ";
    line += t->name + ": " + text(*t);
    write(line);
}

void StatusLine::write(const std::string& line) {
    if (line == line_) return;  // most looks find nothing new
    std::string out = "\r" + line;
    const size_t shown = columnsOf(line_), columns = columnsOf(line);
    if (columns < shown) out += std::string(shown - columns, ' ');
    std::fwrite(out.data(), 1, out.size(), out_);
    std::fflush(out_);
    line_ = line;
}

void StatusLine::blank() {
    if (line_.empty()) return;
    const std::string blank = "\r" + std::string(columnsOf(line_), ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), out_);
    std::fflush(out_);
    line_.clear();
}

}  // namespace host
