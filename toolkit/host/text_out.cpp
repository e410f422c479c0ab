#include "toolkit/host/text_out.h"

#include <errno.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "toolkit/host/output_file.h"

namespace host {

namespace {

// Large enough that handing it on costs little beside the copy itself.
constexpr size_t kBufferSize = size_t{1} << 18;

#ifdef __EMSCRIPTEN__
// The WebAssembly build's C++ library has std::to_chars for integers only:
// its shortest form of a real, made from the C library's exact %e. The
// fewest significant digits that read back as the same value give the
// digits; they are written fixed or scientific ("1e+05"), whichever is
// shorter, fixed on a tie, as std::to_chars writes them.
template <class Real>
char* shortestChars(char* at, Real value) {
    constexpr int kMostDigits = std::numeric_limits<Real>::max_digits10;
    char text[48];
    int digits = 1;
    for (; digits < kMostDigits; ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(value));
        const Real back = sizeof(Real) == sizeof(float)
                              ? static_cast<Real>(std::strtof(text, nullptr))
                              : static_cast<Real>(std::strtod(text, nullptr));
        if (back == value) break;
    }
    std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(value));
    // text: [-]d[.ddd]e(+|-)xx
    const char* p = text;
    std::string sign;
    if (*p == '-') {
        sign = "-";
        ++p;
    }
    std::string mantissa;
    for (; *p != 'e'; ++p)
        if (*p != '.') mantissa += *p;
    const int exponent = std::atoi(p + 1);
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
    const int n = static_cast<int>(mantissa.size());
    std::string scientific = mantissa.substr(0, 1);
    if (n > 1) scientific += "." + mantissa.substr(1);
    char tail[8];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
    scientific += tail;
    std::string fixed;
    if (exponent >= n - 1) {
        fixed = mantissa + std::string(static_cast<size_t>(exponent - (n - 1)), '0');
    } else if (exponent >= 0) {
        fixed = mantissa.substr(0, static_cast<size_t>(exponent + 1)) + "." +
                mantissa.substr(static_cast<size_t>(exponent + 1));
    } else {
        fixed = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + mantissa;
    }
    const std::string& chosen = scientific.size() < fixed.size() ? scientific : fixed;
    const std::string whole = sign + chosen;
    std::memcpy(at, whole.data(), whole.size());
    return at + whole.size();
}
#else
template <class Real>
char* shortestChars(char* at, Real value) {
    return std::to_chars(at, at + 32, value).ptr;
}
#endif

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
    return shortestChars(at, value);
}

// A finite double in its shortest form that reads back as the same value:
// as a float when it is one.
char* doubleChars(char* at, double value) {
    if (std::fabs(value) <= std::numeric_limits<float>::max()) {
        const float asFloat = static_cast<float>(value);
        if (static_cast<double>(asFloat) == value)
            return floatChars(at, asFloat == 0.0f ? 0.0f : asFloat);
    }
    return shortestChars(at, value);
}

// The same, but a whole value of less than 2^53 in magnitude (every such
// double is an integer of its own) as its integer digits: 1500099968, not
// 1.5e+09, and 100000, not 1e+05.
char* wholeOrShortestChars(char* at, double value) {
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    if (std::fabs(value) < kExactIntegers && std::trunc(value) == value)
        return std::to_chars(at, at + 24, static_cast<int64_t>(value)).ptr;
    return doubleChars(at, value);
}

}  // namespace

std::string shortestText(double value) {
    char text[40];
    return std::string(text, shortestChars(text, value));
}

std::string numberText(double value) {
    if (!std::isfinite(value)) return "null";
    char text[40];
    return std::string(text, wholeOrShortestChars(text, value));
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// What begins `text` (not empty): a well-formed UTF-8 sequence, or the
// maximal ill-formed subsequence there, which is at least one byte long
// (Unicode's table of well-formed sequences: no overlong forms, no
// surrogates, nothing beyond U+10FFFF).
struct Utf8Unit {
    size_t length;
    bool valid;
};

Utf8Unit utf8Unit(std::string_view text) {
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {1, true};
    size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return {1, false};
    }
    for (size_t i = 1; i < need; ++i) {
        if (i >= text.size()) return {i, false};
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < low || c > high) return {i, false};
        low = 0x80;
        high = 0xBF;
    }
    return {need, true};
}

#ifdef _WIN32
constexpr bool kDoubleBackslash = false;
#else
constexpr bool kDoubleBackslash = true;
#endif

// Hands `text` as messageText escapes it to `put(data, size, plain)`: each
// run of bytes that needs no escape in one call (`plain`), each escape in
// one of its own.
template <class Put>
void escapeForMessage(std::string_view text, const Put& put) {
    size_t plain = 0;  // where the run not yet handed on begins
    size_t at = 0;
    while (at < text.size()) {
        const Utf8Unit unit = utf8Unit(text.substr(at));
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // C1 controls are U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
        const bool control =
            c < 0x20 || c == 0x7F ||
            (c == 0xC2 && unit.valid && static_cast<unsigned char>(text[at + 1]) < 0xA0);
        if (unit.valid && !control && !(c == '\\' && kDoubleBackslash)) {
            at += unit.length;
            continue;
        }
        put(text.data() + plain, at - plain, true);
        if (c == '\\') {
            put("\\\\", 2, false);
        } else if (c == '\t') {
            put("\\t", 2, false);
        } else if (c == '\n') {
            put("\\n", 2, false);
        } else if (c == '\r') {
            put("\\r", 2, false);
        } else {
            for (size_t i = 0; i < unit.length; ++i) {
                const unsigned char b = static_cast<unsigned char>(text[at + i]);
                const char escape[4] = {'\\', 'x', kHexDigits[b >> 4], kHexDigits[b & 15]};
                put(escape, sizeof escape, false);
            }
        }
        at += unit.length;
        plain = at;
    }
    put(text.data() + plain, text.size() - plain, true);
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const Utf8Unit unit = utf8Unit(text.substr(at));
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (!unit.valid) {
            out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            switch (c) {
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    out += "\\u00";
                    out += kHexDigits[c >> 4];
                    out += kHexDigits[c & 15];
                    break;
            }
        } else {
            out.append(text, at, unit.length);
        }
        at += unit.length;
    }
    return out + "\"";
}

std::string messageText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    escapeForMessage(text, [&](const char* data, size_t size, bool) { out.append(data, size); });
    return out;
}

size_t messageTextInto(std::string_view text, char* buffer, size_t size) {
    size_t used = 0;
    bool full = false;
    escapeForMessage(text, [&](const char* data, size_t n, bool plain) {
        if (full) return;
        if (n > size - used) {
            // Plain text is cut at a character; an escape is whole or absent.
            const size_t whole = n;
            n = plain ? size - used : 0;
            while (n > 0 && n < whole && (static_cast<unsigned char>(data[n]) & 0xC0) == 0x80) --n;
            full = true;
        }
        std::memcpy(buffer + used, data, n);
        used += n;
    });
    return used;
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TextOut::TextOut(std::FILE* out, NumberStyle style)
    : style_(style),
      out_(out),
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
    end_ = style_ == NumberStyle::WholeAsIntegers ? wholeOrShortestChars(at, value)
                                                  : floatChars(at, value);
    return *this;
}

TextOut& TextOut::operator<<(double value) {
    if (!std::isfinite(value)) return *this << "null";
    if (value == 0.0) value = 0.0;
    char* at = numberSpace();
    end_ = style_ == NumberStyle::WholeAsIntegers ? wholeOrShortestChars(at, value)
                                                  : doubleChars(at, value);
    return *this;
}

TextOut& TextOut::color(uint32_t bgr) {
    const char* digits = kHexDigits;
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
