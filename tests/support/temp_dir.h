// A directory of its own for a test, removed with everything in it.
#ifndef DGN_TESTS_SUPPORT_TEMP_DIR_H
#define DGN_TESTS_SUPPORT_TEMP_DIR_H

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

class TempDir {
  public:
    // Empty `path()` when no directory could be made.
    TempDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
#ifdef _WIN32
        for (unsigned i = 0; path_.empty() && i < 1000; ++i) {
            const fs::path p = base / ("dgntest-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       std::to_string(GetTickCount()) + "-" + std::to_string(i));
            if (CreateDirectoryA(p.string().c_str(), nullptr)) path_ = p;
        }
#else
        std::string t = (base / "dgntest-XXXXXX").string();
        if (mkdtemp(t.data()) != nullptr) path_ = t;
#endif
    }
    // A test may have taken its own permissions away: they come back first.
    ~TempDir() {
        if (path_.empty()) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // Every name in this directory, or in `dir`, hidden ones too, sorted.
    std::vector<std::string> names() const { return names(path_); }
    static std::vector<std::string> names(const std::filesystem::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace testsupport

#endif
