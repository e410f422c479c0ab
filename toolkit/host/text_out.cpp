#include "toolkit/host/text_out.h"

#include <errno.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "toolkit/host/output_file.h"

namespace host {

namespace {

// Large enough that handing it on costs little beside the copy itself.
constexpr size_t kBufferSize = size_t{1} << 18;

// A finite float, not -0, in its shortest form that reads back as the same
// float: std::to_chars' form, fixed or scientific whichever is shorter.
// Whole numbers of up to 2^24, which are most coordinates of a drawing, are
// written as integers, which is the form std::to_chars chooses for them
// unless a scientific one is shorter, as for 100000 ("1e+05"). Below 2^24
// every integer is a float of its own, so its shortest digits are its own.
char* floatChars(char* at, float value) {
    constexpr float kExactIntegers = 16777216.0f;  // 2^24
    if (value >= -kExactIntegers && value <= kExactIntegers) {
        const int32_t whole = static_cast<int32_t>(value);
        if (static_cast<float>(whole) == value && (whole == 0 || whole % 100000 != 0))
            return std::to_chars(at, at + 16, whole).ptr;
    }
    return std::to_chars(at, at + 32, value).ptr;
}

// A finite double in its shortest form that reads back as the same value:
// as a float when it is one.
char* doubleChars(char* at, double value) {
    if (std::fabs(value) <= std::numeric_limits<float>::max()) {
        const float asFloat = static_cast<float>(value);
        if (static_cast<double>(asFloat) == value)
            return floatChars(at, asFloat == 0.0f ? 0.0f : asFloat);
    }
    return std::to_chars(at, at + 32, value).ptr;
}

}  // namespace

std::string numberText(double value) {
    if (!std::isfinite(value)) return "null";
    char text[40];
    return std::string(text, doubleChars(text, value));
}

std::string jsonString(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += digits[u >> 4];
            out += digits[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TextOut::TextOut(std::FILE* out)
    : out_(out),
      buffer_(new char[kBufferSize]),
      end_(buffer_.get()),
      limit_(buffer_.get() + kBufferSize) {}

TextOut::~TextOut() = default;

void TextOut::write(const char* data, size_t size) {
    if (!failure_.empty() || size == 0) return;
    errno = 0;
    if (std::fwrite(data, 1, size, out_) != size)
        failure_ = errno != 0 ? reasonOf(errno) : "write error";
}

void TextOut::drain() {
    write(buffer_.get(), static_cast<size_t>(end_ - buffer_.get()));
    end_ = buffer_.get();
}

void TextOut::putLarge(std::string_view text) {
    drain();
    if (text.size() <= room()) {
        std::memcpy(end_, text.data(), text.size());
        end_ += text.size();
    } else {
        write(text.data(), text.size());
    }
}

bool TextOut::flush() {
    drain();
    return ok();
}

TextOut& TextOut::operator<<(int32_t value) {
    char* at = numberSpace();
    end_ = std::to_chars(at, at + kNumberRoom, value).ptr;
    return *this;
}

TextOut& TextOut::operator<<(float value) {
    if (!std::isfinite(value)) return *this << "null";  // JSON has no infinities
    if (value == 0.0f) value = 0.0f;                    // no "-0"
    char* at = numberSpace();
    end_ = floatChars(at, value);
    return *this;
}

TextOut& TextOut::operator<<(double value) {
    if (!std::isfinite(value)) return *this << "null";
    char* at = numberSpace();
    end_ = doubleChars(at, value);
    return *this;
}

TextOut& TextOut::color(uint32_t bgr) {
    static const char digits[] = "0123456789abcdef";
    const uint8_t rgb[3] = {static_cast<uint8_t>(bgr), static_cast<uint8_t>(bgr >> 8),
                            static_cast<uint8_t>(bgr >> 16)};
    char text[7] = {'#'};
    for (int i = 0; i < 3; ++i) {
        text[1 + 2 * i] = digits[rgb[i] >> 4];
        text[2 + 2 * i] = digits[rgb[i] & 15];
    }
    return *this << std::string_view(text, sizeof text);
}

}  // namespace host
