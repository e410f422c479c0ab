#include "toolkit/host/text_out.h"

#include <errno.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "toolkit/host/output_file.h"

namespace host {

void TextOut::put(const char* data, size_t size) {
    if (!failure_.empty() || size == 0) return;
    errno = 0;
    if (std::fwrite(data, 1, size, out_) != size)
        failure_ = errno != 0 ? reasonOf(errno) : "write error";
}

TextOut& TextOut::operator<<(const char* text) {
    put(text, std::strlen(text));
    return *this;
}

TextOut& TextOut::operator<<(const std::string& text) {
    put(text.data(), text.size());
    return *this;
}

TextOut& TextOut::operator<<(int32_t value) {
    char buffer[16];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    put(buffer, static_cast<size_t>(r.ptr - buffer));
    return *this;
}

TextOut& TextOut::operator<<(float value) {
    if (!std::isfinite(value)) return *this << "null";  // JSON has no infinities
    if (value == 0.0f) value = 0.0f;                    // no "-0"
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    put(buffer, static_cast<size_t>(r.ptr - buffer));
    return *this;
}

TextOut& TextOut::operator<<(double value) {
    if (!std::isfinite(value)) return *this << "null";
    if (std::fabs(value) <= std::numeric_limits<float>::max()) {
        const float asFloat = static_cast<float>(value);
        if (static_cast<double>(asFloat) == value) return *this << asFloat;
    }
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    put(buffer, static_cast<size_t>(r.ptr - buffer));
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
    put(text, sizeof text);
    return *this;
}

}  // namespace host
