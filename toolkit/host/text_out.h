// Text output through a large buffer that remembers its first failure, and
// numbers written so that they read back as the same value.
#ifndef DGN_TOOLKIT_HOST_TEXT_OUT_H
#define DGN_TOOLKIT_HOST_TEXT_OUT_H

#include <stdint.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace host {

// How TextOut writes reals. Both read back as the same value.
enum class NumberStyle {
    // The shortest form, fixed or scientific (100000 is "1e+05"): the SVG's.
    Shortest,
    // A whole value of less than 2^53 in magnitude as its integer digits
    // (1500099968, never 1.5e+09), any other the shortest form: the style of
    // JSON and of --summary.
    WholeAsIntegers,
};

class TextOut {
  public:
    explicit TextOut(std::FILE* out, NumberStyle style = NumberStyle::Shortest);
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    // What is still buffered is dropped: call flush() when the text is whole.
    ~TextOut();

    TextOut& operator<<(std::string_view text) {
        if (text.size() <= room()) {
            std::memcpy(end_, text.data(), text.size());
            end_ += text.size();
        } else {
            putLarge(text);
        }
        return *this;
    }
    TextOut& operator<<(const char* text) { return *this << std::string_view(text); }
    TextOut& operator<<(const std::string& text) { return *this << std::string_view(text); }
    TextOut& operator<<(int32_t value);
    // In the writer's NumberStyle: a float in a form that reads back as the
    // float, a double likewise (as a float when it is one).
    TextOut& operator<<(float value);
    TextOut& operator<<(double value);
    // Colour 0x00BBGGRR as "#rrggbb".
    TextOut& color(uint32_t bgr);

    // Hands what is buffered to the stream; false once a write has failed.
    bool flush();
    // Failures show once the buffer is handed on: flush() before the last look.
    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

  private:
    // The longest number written: "-1.7976931348623157e+308" and more.
    static constexpr size_t kNumberRoom = 32;

    size_t room() const { return static_cast<size_t>(limit_ - end_); }
    // Room for one number at the end of the buffer.
    char* numberSpace() {
        if (room() < kNumberRoom) drain();
        return end_;
    }
    void putLarge(std::string_view text);
    void drain();
    void write(const char* data, size_t size);

    const NumberStyle style_;
    std::FILE* out_;
    std::unique_ptr<char[]> buffer_;
    char* end_;
    char* limit_;
    std::string failure_;
};

// The shortest form of `value` that reads back as the same double, as
// std::to_chars writes it (the numbers of world files).
std::string shortestText(double value);
// A number in the style of JSON and --summary (NumberStyle::WholeAsIntegers);
// "null" when it is not finite.
std::string numberText(double value);
// A string as a JSON string literal, quotes included: always valid UTF-8,
// whatever `text` holds. Control characters are escaped as JSON requires; a
// byte that is not part of a well-formed UTF-8 sequence becomes U+FFFD, one
// for each maximal ill-formed subsequence (as Unicode recommends, and as
// Python's "replace" decoding does).
std::string jsonString(std::string_view text);

// A name or a value as a message shows it, so that a message is always one
// line of valid UTF-8: tab, newline and carriage return as \t, \n and \r,
// every other control character (C0, DEL and C1) and every byte that is not
// part of a well-formed UTF-8 sequence as \xNN, one escape a byte. A
// backslash is doubled, so that the escapes read back to the bytes given;
// not on Windows, where it separates directories (and where names hold no
// control characters).
std::string messageText(std::string_view text);
// The same into `buffer` of `size` bytes, allocating nothing (for the
// message that tells that memory has run out): its length, the text cut
// before the first escape or character that does not fit.
size_t messageTextInto(std::string_view text, char* buffer, size_t size);
// `text` with its ASCII letters in lower case.
std::string lowerCase(std::string text);

}  // namespace host

#endif
