// Running dgnrender through the shell, and reading back the pictures it wrote.
#ifndef DGN_TESTS_SUPPORT_DGNRENDER_SHELL_H
#define DGN_TESTS_SUPPORT_DGNRENDER_SHELL_H

#include <png.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bmp_reader.h"
#include "tests/support/dgn_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/small_drawing.h"
#include "tests/support/temp_dir.h"

namespace hosttest {

namespace fs = std::filesystem;
using testsupport::dgnrenderPath;
using testsupport::quote;
using testsupport::readFile;
using testsupport::runShell;
using testsupport::TempDir;
using testsupport::writeFile;

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// Runs dgnrender with `args` through the shell, after `prelude` (shell
// commands such as a file size limit) and behind `launcher` (a program that
// runs it, such as setpriv).
inline Result run(const std::vector<std::string>& args, const std::string& prelude = "",
                  const std::vector<std::string>& launcher = {}) {
    TempDir capture;
    std::string command = prelude + (prelude.empty() ? "" : "; ") + "exec";
    for (const std::string& a : launcher) command += " " + quote(a);
    command += " " + quote(dgnrenderPath());
    for (const std::string& a : args) command += " " + quote(a);
    command += " >" + quote(capture / "out") + " 2>" + quote(capture / "err") + " </dev/null";
    Result r;
    r.status = runShell(command);
    r.out = readFile(capture / "out");
    r.err = readFile(capture / "err");
    return r;
}

// Runs dgnrender on a pseudo-terminal that script(1) makes: its standard
// error and input, and its standard output too unless `outputToFile`, which
// puts that into `out`. `err` is what the terminal shows, with its line ends
// turned back into "\n".
inline Result runOnPseudoTerminal(const std::vector<std::string>& args, bool outputToFile) {
    TempDir capture;
    std::string inner = "exec " + quote(dgnrenderPath());
    for (const std::string& a : args) inner += " " + quote(a);
    if (outputToFile) inner += " >" + quote(capture / "out");
    const std::string command = "script -qfec " + quote(inner) + " /dev/null >" +
                                quote(capture / "err") + " 2>&1 </dev/null";
    Result r;
    r.status = runShell(command);
    if (outputToFile) r.out = readFile(capture / "out");
    const std::string err = readFile(capture / "err");
    for (const char c : err) {
        if (c == '\n' && !r.err.empty() && r.err.back() == '\r') r.err.pop_back();
        r.err += c;
    }
    return r;
}

// Runs dgnrender with its standard error on a terminal and its standard
// output into a file.
inline Result runOnTerminal(const std::vector<std::string>& args) {
    return runOnPseudoTerminal(args, true);
}

// Runs the shell command `command`, in which "$DGNRENDER" names the program
// (pipes and redirections of its own), with the standard streams of the
// whole caught: its output, errors and the status of its last command.
inline Result runCommand(const std::string& command) {
    TempDir capture;
    const std::string full = "DGNRENDER=" + quote(dgnrenderPath()) + "; { " + command + "\n} >" +
                             quote(capture / "out") + " 2>" + quote(capture / "err") +
                             " </dev/null";
    Result r;
    r.status = runShell(full);
    r.out = readFile(capture / "out");
    r.err = readFile(capture / "err");
    return r;
}

// Runs dgnrender with its standard input, output and error all on a
// pseudo-terminal.
inline Result runAllOnTerminal(const std::vector<std::string>& args) {
    return runOnPseudoTerminal(args, false);
}

using bmpreader::Picture;
using bmpreader::readBmp;

inline Picture readPng(const std::string& path) {
    Picture pic;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pic;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return pic;
    }
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    pic.pixels.resize(pixels.size() / 3);
    for (size_t i = 0; i < pic.pixels.size(); ++i)
        pic.pixels[i] = (uint32_t{pixels[3 * i]} << 16) | (uint32_t{pixels[3 * i + 1]} << 8) |
                        pixels[3 * i + 2];
    return pic;
}

using fixture::smallDrawing;

// A drawing that takes a while to draw at a large size: 2,000 lines of many
// colours.
inline fixture::DgnFile heavyDrawing() {
    fixture::DgnFile heavy;
    heavy.header();
    for (int i = 0; i < 2000; ++i)
        heavy.add(fixture::line2D({i % 1000, (i * 7) % 1000}, {(i * 13) % 1000, (i * 3) % 1000})
                      .withSymbology(fixture::symbology(i % 255, i % 3)));
    heavy.end();
    return heavy;
}

// Waits while the child `pid` runs until `dir` holds a hidden file, an
// output's temporary: true, or false when the child ended first (it is left
// to be waited for) or after a minute.
inline bool temporaryAppears(const fs::path& dir, pid_t pid) {
    for (int polls = 0; polls < 12000; ++polls) {
        for (const std::string& name : TempDir::names(dir))
            if (name[0] == '.') return true;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == pid)
            return false;
        usleep(5000);
    }
    return false;
}

// The box of the pixels that `wanted` picks: left, top, right, bottom, or
// all -1 when there are none.
inline std::vector<int> boxOf(const Picture& pic, bool (*wanted)(uint32_t)) {
    std::vector<int> box = {-1, -1, -1, -1};
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            if (!wanted(pic.at(x, y))) continue;
            if (box[0] < 0) box = {x, y, x, y};
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x),
                   std::max(box[3], y)};
        }
    }
    return box;
}

}  // namespace hosttest

#endif
