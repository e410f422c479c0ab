// Fuzz target: the information query (signature check on) over any input,
// with the real raster and vector kernels. Every input must give the status
// its framing earns, a FileInfo exactly as that status leaves it, and leave
// the kernels holding nothing more than before.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz/fuzz_support.h"
#include "tests/support/info_query.h"

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::InputFile input;
    input.write(data, size);
    const fuzzsupport::Request r = fuzzsupport::requestFor(size);
    const testsupport::KernelCounters before = testsupport::KernelCounters::now();

    FileInfo info, untouched;
    memset(&info, 0xA5, sizeof info);
    untouched = info;
    InfoRequest request;
    memset(&request, 0x11, sizeof request);
    request.passValue1 = 0xDEADBEEFu;
    request.passValue2 = static_cast<uint32_t>(size);
    request.requestedWidth = r.width;
    request.requestedHeight = r.height;
    request.fitMode = r.fitMode;

    const int32_t status =
        testsupport::queryOpenFile(input.path(), request, &info, [&](InfoRequest* asked) {
            const int32_t answer = fltInfo(asked);
            // The host's file is still open: the query never closes it.
            check(rkOpenFileCount() == before.files + 1, "host's file open", rkOpenFileCount(),
                  before.files + 1);
            return answer;
        });
    check(status != FLT_OPEN_FAILED, "rkOpen of the input");
    const int32_t want = testsupport::framingStatus(data, size, true);
    check(status == want, "fltInfo status", status, want);
    if (status == FLT_OK) {
        check(info.format == DGN_FORMAT_CODE, "format", info.format, DGN_FORMAT_CODE);
        check(info.width > 0 && info.height > 0, "positive size", info.width, info.height);
        if (r.fitMode == 1) {
            check(info.width == (r.width > 0 ? r.width : 400), "width as requested", info.width,
                  r.width);
            check(info.height == (r.height > 0 ? r.height : 400), "height as requested",
                  info.height, r.height);
        }
        check(info.bitsPerPixel == 24, "bits per pixel", info.bitsPerPixel, 24);
        check(info.sizeInBytes == fuzzsupport::imageBytes(info.width, info.height), "size in bytes",
              info.sizeInBytes, fuzzsupport::imageBytes(info.width, info.height));
        check(memcmp(info.compression, "None", 5) == 0, "compression name");
        check(info.clearedField1 == 0 && info.clearedField2 == 0, "cleared fields");
        check(info.passValue1 == request.passValue1 && info.passValue2 == request.passValue2,
              "pass values");
        // The bytes the query does not own keep the host's mark.
        FileInfo masked = info;
        masked.format = untouched.format;
        masked.width = untouched.width;
        masked.height = untouched.height;
        masked.bitsPerPixel = untouched.bitsPerPixel;
        masked.sizeInBytes = untouched.sizeInBytes;
        memcpy(masked.compression, untouched.compression, 5);
        masked.clearedField1 = untouched.clearedField1;
        masked.clearedField2 = untouched.clearedField2;
        masked.passValue1 = untouched.passValue1;
        masked.passValue2 = untouched.passValue2;
        check(memcmp(&masked, &untouched, sizeof masked) == 0, "FileInfo bytes not listed kept");
    } else {
        check(memcmp(&info, &untouched, sizeof info) == 0, "FileInfo untouched on failure");
    }

    fuzzsupport::expectSame(before, testsupport::KernelCounters::now(), "after fltInfo");
    return 0;
}
