// The environment of a child process whose allocations fail from the n-th
// on (the allocfail library preloaded): the n-th alone ("once") or it and
// every later one ("rest"), the counts reported into `report`. The rest of
// this process's environment is passed on, but for an earlier preload and
// failure settings.
#ifndef DGN_TESTS_FAULTS_FAILING_ALLOCATIONS_H
#define DGN_TESTS_FAULTS_FAILING_ALLOCATIONS_H

#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> failingAllocations(unsigned long n, bool rest,
                                                   const std::string& report) {
    std::vector<std::string> env = {
        "LD_PRELOAD=" DGN_ALLOC_FAIL_LIBRARY, "DGN_FAIL_AT=" + std::to_string(n),
        std::string("DGN_FAIL_MODE=") + (rest ? "rest" : "once"), "DGN_FAIL_REPORT=" + report};
    std::string sanitizer;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("ASAN_OPTIONS=", 0) == 0)
            sanitizer = v.substr(13);
        else if (v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("DGN_FAIL_", 0) != 0)
            env.push_back(v);
    }
    // The sanitizer's allocator lies below the failing one, which comes first
    // in the lookup order: its check of that order is off.
    env.push_back("ASAN_OPTIONS=" + sanitizer + (sanitizer.empty() ? "" : ":") +
                  "verify_asan_link_order=0");
    return env;
}

}  // namespace testsupport

#endif
