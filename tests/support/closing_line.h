// The last line dgnrender writes after several inputs, terminal or not:
// `dgnrender: 9 converted, 2 left alone, 1 refused (2.4 s)`.
#ifndef DGN_TESTS_SUPPORT_CLOSING_LINE_H
#define DGN_TESTS_SUPPORT_CLOSING_LINE_H

#include <cctype>
#include <string>

namespace testsupport {

namespace closing {

// Takes `word` at `at` of `text`; false when it is not there.
inline bool take(const std::string& text, size_t& at, const std::string& word) {
    if (text.compare(at, word.size(), word) != 0) return false;
    at += word.size();
    return true;
}

// Takes one or more digits.
inline bool digits(const std::string& text, size_t& at) {
    const size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return at > start;
}

}  // namespace closing

// `err` without its closing line, which it must end with: the failures
// alone. `closing` receives the line without its time ("dgnrender: 9
// converted, 1 refused"); a missing closing line leaves `err` as it is and
// `closing` empty.
inline std::string withoutClosingLine(const std::string& err, std::string* closing = nullptr) {
    using closing::digits;
    using closing::take;
    if (closing != nullptr) closing->clear();
    if (err.size() < 2 || err.back() != '\n') return err;
    const size_t newline = err.rfind('\n', err.size() - 2);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    const std::string line = err.substr(begin);
    size_t at = 0;
    if (!take(line, at, "dgnrender: ") || !digits(line, at) ||
        !(take(line, at, " converted") || take(line, at, " read")))
        return err;
    size_t mark = at;
    if (!(take(line, at, ", ") && digits(line, at) && take(line, at, " left alone"))) at = mark;
    if (!take(line, at, ", ") || !digits(line, at) || !take(line, at, " refused")) return err;
    mark = at;
    if (!take(line, at, " (") || !digits(line, at) || !take(line, at, ".") || !digits(line, at) ||
        !take(line, at, " s)\n") || at != line.size())
        return err;
    if (closing != nullptr) *closing = line.substr(0, mark);
    return err.substr(0, begin);
}

}  // namespace testsupport

#endif
