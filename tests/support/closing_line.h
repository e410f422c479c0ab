// The last line dgnrender writes after several inputs, terminal or not:
// `dgnrender: 9 converted, 2 left alone, 1 refused (2.4 s)`.
#ifndef DGN_TESTS_SUPPORT_CLOSING_LINE_H
#define DGN_TESTS_SUPPORT_CLOSING_LINE_H

#include <regex>
#include <string>

namespace testsupport {

// `err` without its closing line, which it must end with: the failures
// alone. `closing` receives the line without its time ("dgnrender: 9
// converted, 1 refused"); a missing closing line leaves `err` as it is and
// `closing` empty.
inline std::string withoutClosingLine(const std::string& err, std::string* closing = nullptr) {
    static const std::regex line(
        R"(dgnrender: \d+ (converted|read)(, \d+ left alone)?, \d+ refused( \(\d+\.\d s\))\n$)");
    const size_t start = err.empty() ? 0 : err.rfind('\n', err.size() - 2);
    const size_t begin = start == std::string::npos || err.empty() ? 0 : start + 1;
    std::smatch m;
    const std::string last = err.substr(begin);
    if (!std::regex_match(last, m, line)) {
        if (closing != nullptr) closing->clear();
        return err;
    }
    if (closing != nullptr) *closing = last.substr(0, static_cast<size_t>(m.position(3)));
    return err.substr(0, begin);
}

}  // namespace testsupport

#endif
