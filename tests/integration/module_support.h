// The filter module loaded by path and its exports found by name, as a host
// finds them, over the real kernels; DGN files in a directory of their own.
#ifndef DGN_TESTS_INTEGRATION_MODULE_SUPPORT_H
#define DGN_TESTS_INTEGRATION_MODULE_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "tests/support/dgn_fixture.h"
#include "toolkit/raster/raster_toolkit.h"

namespace moduletest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The platform's loader.
#ifdef _WIN32
inline void* openLibrary(const char* path) { return LoadLibraryA(path); }
inline void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
inline std::string loaderError() { return "error " + std::to_string(GetLastError()); }
#else
inline void* openLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
inline void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
inline std::string loaderError() {
    const char* e = dlerror();
    return e != nullptr ? e : "";
}
#endif

// Loaded once for the whole program and never unloaded.
struct Module {
    void* handle = nullptr;
    FltInfoFn info = nullptr;
    FltLoadFn load = nullptr;
    FltSaveFn save = nullptr;

    static const Module& get() {
        static const Module m = [] {
            Module m;
            m.handle = openLibrary(DGN_MODULE_PATH);
            if (m.handle != nullptr) {
                m.info = reinterpret_cast<FltInfoFn>(findSymbol(m.handle, "fltInfo"));
                m.load = reinterpret_cast<FltLoadFn>(findSymbol(m.handle, "fltLoad"));
                m.save = reinterpret_cast<FltSaveFn>(findSymbol(m.handle, "fltSave"));
            }
            return m;
        }();
        return m;
    }
};

// A drawing of 100 x 50 units in red (colour index 3 of the built-in table):
// a long line along its top edge and a short one at its bottom left.
inline fixture::DgnFile redDrawing() {
    const uint16_t red = fixture::symbology(3, 2);
    return fixture::DgnFile()
        .header()
        .add(fixture::line2D({0, 50, 0}, {100, 50, 0}).withSymbology(red))
        .add(fixture::line2D({0, 0, 0}, {10, 0, 0}).withSymbology(red))
        .end();
}

// What the kernels hold, to compare before and after a call.
struct Resources {
    int64_t blocks = rkOutstandingBlocks();
    int32_t files = rkOpenFileCount();
    int32_t dcs = rkLiveDeviceContexts();
    bool operator==(const Resources& o) const {
        return blocks == o.blocks && files == o.files && dcs == o.dcs;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Resources& r) {
    return out << r.blocks << " blocks, " << r.files << " files, " << r.dcs << " device contexts";
}

class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const Module& m = Module::get();
        ASSERT_NE(m.handle, nullptr) << loaderError();
        ASSERT_NE(m.info, nullptr);
        ASSERT_NE(m.load, nullptr);
        ASSERT_NE(m.save, nullptr);
#ifdef _WIN32
        for (unsigned i = 0; dir_.empty() && i < 1000; ++i) {
            const fs::path p =
                fs::temp_directory_path() /
                ("dgnmodule-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i));
            if (CreateDirectoryA(p.string().c_str(), nullptr)) dir_ = p;
        }
        ASSERT_FALSE(dir_.empty());
#else
        std::string t = (fs::temp_directory_path() / "dgnmodule-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir_ = t;
#endif
        before_ = Resources();
    }
    void TearDown() override {
        EXPECT_EQ(Resources(), before_) << "left behind by the module";
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        fixture::DgnFile().raw(bytes).write(path);
        return path;
    }
    const Module& module() const { return Module::get(); }

  private:
    fs::path dir_;
    Resources before_;
};

}  // namespace moduletest

#endif
