// The filter module loaded by path and its exports found by name, as a host
// finds them, through the platform's loader.
#ifndef DGN_TESTS_SUPPORT_MODULE_LOADER_H
#define DGN_TESTS_SUPPORT_MODULE_LOADER_H

#ifdef _WIN32
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#endif

#include <string>

#include "dgnfilter/dgnfilter.h"

namespace testsupport {

#ifdef _WIN32
inline void* openLibrary(const char* path) { return LoadLibraryA(path); }
inline void* findSymbol(void* library, const char* name) {
    // Through void*: the exports' types are not GetProcAddress's.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
inline void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
inline std::string loaderError() { return "error " + std::to_string(GetLastError()); }
// `name` in the running program's directory, where the Windows build puts
// its DLLs and programs.
inline std::string besideProgram(const std::string& name) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string program(path, n);
    return program.substr(0, program.find_last_of("\\/") + 1) + name;
}
#elif defined(__EMSCRIPTEN__)
// WebAssembly has no loader: the module is linked into the test program, and
// "loading" it finds its exports there, by the same names.
inline void* openLibrary(const char*) {
    static char linkedIn;
    return &linkedIn;
}
inline void* findSymbol(void*, const char* name) {
    const std::string n = name;
    if (n == "fltInfo") return reinterpret_cast<void*>(&fltInfo);
    if (n == "fltLoad") return reinterpret_cast<void*>(&fltLoad);
    if (n == "fltSave") return reinterpret_cast<void*>(&fltSave);
    return nullptr;
}
inline void closeLibrary(void*) {}
inline std::string loaderError() { return ""; }
#else
inline void* openLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
inline void* findSymbol(void* library, const char* name) { return dlsym(library, name); }
inline void closeLibrary(void* library) { dlclose(library); }
inline std::string loaderError() {
    const char* e = dlerror();
    return e != nullptr ? e : "";
}
#endif

// The module's library and its three exports; null where one is missing.
struct FilterModule {
    void* library = nullptr;
    FltInfoFn info = nullptr;
    FltLoadFn load = nullptr;
    FltSaveFn save = nullptr;

    bool ok() const { return info != nullptr && load != nullptr && save != nullptr; }

    // Loads the library at `path`; the caller closes `library` when done.
    static FilterModule open(const std::string& path) {
        FilterModule m;
        m.library = openLibrary(path.c_str());
        if (m.library != nullptr) {
            m.info = reinterpret_cast<FltInfoFn>(findSymbol(m.library, "fltInfo"));
            m.load = reinterpret_cast<FltLoadFn>(findSymbol(m.library, "fltLoad"));
            m.save = reinterpret_cast<FltSaveFn>(findSymbol(m.library, "fltSave"));
        }
        return m;
    }
};

#ifdef DGN_MODULE_PATH
// The module this build made, loaded once for the whole program and never
// unloaded.
inline const FilterModule& builtModule() {
    static const FilterModule m = FilterModule::open(DGN_MODULE_PATH);
    return m;
}
#endif

}  // namespace testsupport

#endif
