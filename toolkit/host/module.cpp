#include "toolkit/host/module.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#elif defined(__EMSCRIPTEN__)
#include <string>
#else
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <cstring>
#endif

namespace host {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
void* openLibrary(const std::string& path, std::string& why) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) why = "Windows error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

fs::path executablePath(const char* argv0) {
    char buffer[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return fs::path(std::string(buffer, n));
    return fs::path(argv0 ? argv0 : "");
}

const char kModuleName[] = "dgnfilter.dll";
const char kModuleDir[] = ".";
#elif defined(__EMSCRIPTEN__)
// WebAssembly has no loader: the module is linked into the program, and
// opening it finds its exports there, by the same names.
void* openLibrary(const std::string&, std::string&) {
    static char linkedIn;
    return &linkedIn;
}

void* findSymbol(void*, const char* name) {
    const std::string n = name;
    if (n == "fltInfo") return reinterpret_cast<void*>(&fltInfo);
    if (n == "fltLoad") return reinterpret_cast<void*>(&fltLoad);
    return nullptr;
}

void closeLibrary(void*) {}

fs::path executablePath(const char*) { return fs::path("/"); }

const char kModuleName[] = "linked-in";
const char kModuleDir[] = ".";
#else
// The loader's reason ends with the system's where there is one: a lack of
// memory is said in the words every other message uses.
std::string loaderReason(const char* message) {
    std::string why = message ? message : "unknown reason";
    const std::string noMemory = std::strerror(ENOMEM);
    if (why.size() >= noMemory.size() &&
        why.compare(why.size() - noMemory.size(), noMemory.size(), noMemory) == 0)
        why.replace(why.size() - noMemory.size(), noMemory.size(), "out of memory");
    return why;
}

void* openLibrary(const std::string& path, std::string& why) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) why = loaderReason(dlerror());
    return handle;
}

void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }

void closeLibrary(void* handle) { dlclose(handle); }

fs::path executablePath(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self;
    return fs::absolute(fs::path(argv0 ? argv0 : ""), ec);
}

// The build names the module by its SONAME (libdgnfilter.so.N) and gives the
// library directory relative to the program's: the same in the build tree and
// in an installed package.
const char kModuleName[] = DGN_MODULE_NAME;
const char kModuleDir[] = DGN_MODULE_DIR;
#endif

}  // namespace

FilterModule::~FilterModule() {
    if (handle_ != nullptr) closeLibrary(handle_);
}

bool FilterModule::open(const std::string& path, std::string& why) {
    void* handle = openLibrary(path, why);
    if (handle == nullptr) return false;
    void* infoSymbol = findSymbol(handle, "fltInfo");
    void* loadSymbol = findSymbol(handle, "fltLoad");
    if (infoSymbol == nullptr || loadSymbol == nullptr) {
        why = std::string("it does not export ") + (infoSymbol ? "fltLoad" : "fltInfo");
        closeLibrary(handle);
        return false;
    }
    handle_ = handle;
    info = reinterpret_cast<FltInfoFn>(infoSymbol);
    load = reinterpret_cast<FltLoadFn>(loadSymbol);
    return true;
}

std::string defaultModulePath(const char* argv0) {
    fs::path dir = executablePath(argv0).parent_path();
    return (dir / kModuleDir / kModuleName).lexically_normal().string();
}

}  // namespace host
