// The information query as a host makes it: the file opened through the raster
// kernel, the query made on it, the file closed again.
#ifndef DGN_TESTS_SUPPORT_INFO_QUERY_H
#define DGN_TESTS_SUPPORT_INFO_QUERY_H

#include <stdint.h>

#include <string>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"

namespace testsupport {

// Opens `path` for reading, points `request` (which holds the rest: size,
// fit, pass values) at the file and at `info`, calls `ask(&request)` while the
// file is open and closes it. FLT_OPEN_FAILED, with `ask` not called, when the
// file cannot be opened. `ask` makes the call: the export itself (an FltInfoFn,
// or fltInfo linked in), or a measured call of it.
template <typename Ask>
int32_t queryOpenFile(const std::string& path, InfoRequest request, FileInfo* info, Ask&& ask) {
    const int32_t file = rkOpen(path.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) return FLT_OPEN_FAILED;
    request.fileHandle = file;
    request.fileInfo = info;
    const int32_t status = ask(&request);
    rkClose(file);
    return status;
}

}  // namespace testsupport

#endif
