// The filter module, loaded at run time by path; its exports found by name.
#ifndef DGN_TOOLKIT_HOST_MODULE_H
#define DGN_TOOLKIT_HOST_MODULE_H

#include <string>

#include "dgnfilter/dgnfilter.h"

namespace host {

class FilterModule {
  public:
    FilterModule() = default;
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;
    ~FilterModule();

    // Loads the module at `path` and finds fltInfo and fltLoad; on failure
    // returns false with the reason in `why`.
    bool open(const std::string& path, std::string& why);

    FltInfoFn info = nullptr;
    FltLoadFn load = nullptr;

  private:
    void* handle_ = nullptr;
};

// The module installed beside the running program: <dir>/../lib/libdgnfilter.so.N
// on Linux, dgnfilter.dll in the program's own directory on Windows.
std::string defaultModulePath(const char* argv0);

}  // namespace host

#endif
