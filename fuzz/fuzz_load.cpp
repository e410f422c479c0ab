// Fuzz target: the load (no signature check) over any input, with the real
// raster and vector kernels, in both results: the drawing copied into the
// host's record and read back, and a small bitmap rendered and delivered row
// by row. The two results and, for inputs that carry the signature, the
// information query must agree; nothing may be left behind.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz/fuzz_support.h"
#include "tests/support/info_query.h"

using fuzzsupport::check;

namespace {

// What takeRow has seen of the current load. It is reset before each bitmap load, since rows
// doubles as the index expected next.
struct Delivery {
    int32_t rows = 0;
    BitmapHandle* host = nullptr;
    bool sawLast = false;
};
Delivery gDelivery;

int32_t FLT_CDECL takeRow(uint32_t callbackInfo, BitmapHandle* bitmap, const uint8_t* row,
                          int32_t flags, int32_t index, int32_t rowCount, uint32_t userData) {
    check(callbackInfo == 0xC0FFEEu && userData == 0xFACADEu, "callback values");
    check(bitmap == gDelivery.host, "host bitmap handed to the callback");
    check(row != nullptr, "row buffer");
    check(index == gDelivery.rows, "row number", index, gDelivery.rows);
    check(rowCount == 1, "row count", rowCount, 1);
    // Bits 1 and 2 must be set on every row and nothing above bit 8 may be. A middle row carries
    // 3, the only row of a one-row picture 3 + 4 + 8 = 15.
    check((flags & 3) == 3 && (flags & ~15) == 0, "row flags", flags, 3);
    check(((flags & 4) != 0) == (index == 0), "first-row flag", flags, index);
    check(!gDelivery.sawLast, "a row after the last one");
    gDelivery.sawLast = (flags & 8) != 0;
    // The drawing is released before the first row goes out.
    check(rkLiveDeviceContexts() == 0, "device context live during delivery");
    // Raised after the checks, so that index is compared with the number of rows before this one.
    ++gDelivery.rows;
    return FLT_OK;
}

// Reads the whole drawing back through the kernel's read-back operations.
int32_t readBack(const Drawing* d) {
    const int32_t pens = vkPenCount(d), brushes = vkBrushCount(d), objects = vkObjectCount(d);
    check(pens >= 0 && brushes >= 0 && objects >= 0, "read-back counts");
    for (int32_t i = 0; i < objects; ++i) {
        VkObject o;
        check(vkGetObject(d, i, &o) == VK_OK, "vkGetObject", i, objects);
        // A line has no brush and keeps -1, which the range check below accepts. A pen is
        // compulsory: -1 fails there.
        int32_t pen = -1, brush = -1;
        switch (o.header.kind) {
            case OBJECT_KIND_LINE:
                pen = o.line.penId;
                break;
            case OBJECT_KIND_POLYGON:
                pen = o.polygon.penId;
                brush = o.polygon.brushId;
                break;
            case OBJECT_KIND_ELLIPSE:
                pen = o.ellipse.penId;
                brush = o.ellipse.brushId;
                break;
            default:
                fuzzsupport::fail("object kind", o.header.kind, 0);
        }
        check(pen >= 0 && pen < pens, "object's pen", pen, pens);
        check(brush >= -1 && brush < brushes, "object's brush", brush, brushes);
    }
    VkExtents e;
    check(vkGetExtents(d, &e) == VK_OK, "vkGetExtents");
    // An empty drawing is a valid result, and then the extents must be marked invalid.
    check((e.valid != 0) == (objects > 0), "extents valid", e.valid, objects);
    return objects;
}

// The 0x22 fill keeps fields not set here from passing as zero. Both targets start null and the
// caller sets one: with a bitmap the load renders, without one it copies the drawing.
LoadRequest requestOf(const char* path, const fuzzsupport::Request& r) {
    LoadRequest request;
    memset(&request, 0x22, sizeof request);
    request.fileName = path;
    request.bitmap = nullptr;
    request.rowCallback = &takeRow;
    request.userData = 0xFACADEu;
    request.callbackInfo = 0xC0FFEEu;
    request.passValue1 = 1;
    request.passValue2 = 2;
    request.requestedWidth = r.width;
    request.requestedHeight = r.height;
    request.fitMode = r.fitMode;
    request.drawing = nullptr;
    return request;
}

}  // namespace

// A bitmap over the limit is refused by the kernel, an outcome the target accepts for input that
// parses.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Fitted sizes can be as tall as 32 bits allow: keep bitmaps small.
    rkSetBitmapLimit(4u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so one memory file serves all inputs; write truncates it before storing the next.
    static fuzzsupport::InputFile input;
    input.write(data, size);
    // Size 7, for example, gives width 1 (7 % 5 = 2), height 17 (7 % 4 = 3) and fit mode 1 (7 % 6
    // = 1).
    const fuzzsupport::Request r = fuzzsupport::requestFor(size);
    const testsupport::KernelCounters before = testsupport::KernelCounters::now();
    const int32_t want = testsupport::framingStatus(data, size, false);

    // Drawing result.
    Drawing drawing;
    // Zeroed for two reasons: a failed load must leave these bytes as they are, and vkDrawingFree
    // below runs on the record even then.
    memset(&drawing, 0, sizeof drawing);
    LoadRequest request = requestOf(input.path(), r);
    request.drawing = &drawing;
    const int32_t drawn = fltLoad(&request);
    check(drawn == want, "fltLoad drawing status", drawn, want);
    if (drawn == FLT_OK) {
        check(vkLiveDrawings() <= before.drawings + 1, "only the host's drawing is live");
        readBack(&drawing);
    } else {
        Drawing zero;
        memset(&zero, 0, sizeof zero);
        check(memcmp(&drawing, &zero, sizeof zero) == 0, "host drawing untouched on failure");
    }
    // The copy belongs to the host's record, so it must be freed before the counters are compared.
    vkDrawingFree(&drawing);
    fuzzsupport::expectSame(before, testsupport::KernelCounters::now(), "after the drawing result");

    // Bitmap result.
    BitmapHandle host;
    // The nonzero fill makes the later test of inheritedSetting == 0 show that the load wrote the
    // field.
    memset(&host, 0x3C, sizeof host);
    request = requestOf(input.path(), r);
    request.bitmap = &host;
    gDelivery = Delivery{};
    gDelivery.host = &host;
    const int32_t rendered = fltLoad(&request);
    // Parsing comes before the bitmap is acquired, so a parse failure must give the same status as
    // the drawing result and no rows.
    if (drawn != FLT_OK) {
        check(rendered == drawn, "bitmap status after a failed parse", rendered, drawn);
        check(gDelivery.rows == 0, "rows after a failed parse", gDelivery.rows, 0);
    } else if (rendered == FLT_OK) {
        check(gDelivery.rows > 0 && gDelivery.sawLast, "every row delivered", gDelivery.rows);
        check(host.passValue1 == 1 && host.passValue2 == 2 && host.inheritedSetting == 0,
              "host bitmap fields");
    } else {
        // The same input has already parsed, so the one failure accepted here is the bitmap limit,
        // which strikes before the first row goes out.
        check(rendered == RK_ERROR_TOO_LARGE, "bitmap status", rendered, RK_ERROR_TOO_LARGE);
        check(gDelivery.rows == 0, "rows of a refused bitmap", gDelivery.rows, 0);
    }
    fuzzsupport::expectSame(before, testsupport::KernelCounters::now(), "after the bitmap result");

    // The query agrees with the load on inputs that carry the signature.
    if (testsupport::hasSignature(data, size)) {
        FileInfo info;
        memset(&info, 0, sizeof info);
        InfoRequest query;
        memset(&query, 0, sizeof query);
        query.requestedWidth = r.width;
        query.requestedHeight = r.height;
        query.fitMode = r.fitMode;
        const int32_t answered = testsupport::queryOpenFile(input.path(), query, &info, fltInfo);
        check(answered != FLT_OPEN_FAILED, "rkOpen of the input");
        check(answered == drawn, "fltInfo agrees with fltLoad", answered, drawn);
        // Each callback carries one row, so the row count is the bitmap's height. A refused bitmap
        // has no rows while the query still reports a size, hence the test of both statuses.
        if (answered == FLT_OK && rendered == FLT_OK)
            check(info.height == gDelivery.rows, "query height is the bitmap's", info.height,
                  gDelivery.rows);
        fuzzsupport::expectSame(before, testsupport::KernelCounters::now(), "after fltInfo");
    }
    return 0;
}
