// What the real kernels hold, over all threads: blocks, open files, device
// contexts, drawings. Taken before and after a call of the filter, which must
// leave them as it found them.
#ifndef DGN_TESTS_SUPPORT_KERNEL_COUNTERS_H
#define DGN_TESTS_SUPPORT_KERNEL_COUNTERS_H

#include <stdint.h>

#include <ostream>

#include "toolkit/raster/raster_toolkit.h"
#include "toolkit/vector/vector_toolkit.h"

namespace testsupport {

struct KernelCounters {
    int64_t blocks = 0;
    int32_t files = 0;
    int32_t contexts = 0;
    int64_t drawings = 0;

    static KernelCounters now() {
        return KernelCounters{rkOutstandingBlocks(), rkOpenFileCount(), rkLiveDeviceContexts(),
                              vkLiveDrawings()};
    }
    bool operator==(const KernelCounters& o) const {
        return blocks == o.blocks && files == o.files && contexts == o.contexts &&
               drawings == o.drawings;
    }
    bool operator!=(const KernelCounters& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& os, const KernelCounters& c) {
    return os << "{blocks " << c.blocks << ", files " << c.files << ", contexts " << c.contexts
              << ", drawings " << c.drawings << "}";
}

}  // namespace testsupport

#endif
