// The query and the two loads made through the built module as a host makes
// them: the query's answer, the drawing read back object by object, and the
// bitmap's rows as delivered.
#ifndef DGN_TESTS_SUPPORT_MODULE_CALLS_H
#define DGN_TESTS_SUPPORT_MODULE_CALLS_H

#include <stdint.h>

#include <cstring>
#include <string>
#include <vector>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "tests/support/info_query.h"
#include "tests/support/module_loader.h"
#include "tests/support/record_bytes.h"
#include "toolkit/vector/vector_toolkit.h"

namespace modulecalls {

using testsupport::Bytes;

// The query's answer.
struct InfoResult {
    int32_t status = 0;
    FileInfo info;
};

inline InfoResult query(const std::string& path, int32_t width, int32_t height, int32_t fit) {
    InfoResult r;
    std::memset(&r.info, 0, sizeof r.info);
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.requestedWidth = width;
    request.requestedHeight = height;
    request.fitMode = fit;
    r.status = testsupport::queryOpenFile(path, request, &r.info, testsupport::builtModule().info);
    return r;
}

// The drawing result, read back object by object; the drawing is released.
struct DrawingResult {
    int32_t status = 0;
    std::vector<PenDesc> pens;
    std::vector<BrushDesc> brushes;
    std::vector<Bytes> objects;  // records as read back
};

inline DrawingResult loadDrawing(const std::string& path) {
    DrawingResult r;
    Drawing drawing;
    std::memset(&drawing, 0, sizeof drawing);
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.drawing = &drawing;
    r.status = testsupport::builtModule().load(&request);
    if (r.status == FLT_OK) {
        for (int32_t i = 0; i < vkPenCount(&drawing); ++i) {
            PenDesc p;
            vkGetPen(&drawing, i, &p);
            r.pens.push_back(p);
        }
        for (int32_t i = 0; i < vkBrushCount(&drawing); ++i) {
            BrushDesc b;
            vkGetBrush(&drawing, i, &b);
            r.brushes.push_back(b);
        }
        for (int32_t i = 0; i < vkObjectCount(&drawing); ++i) {
            VkObject o;
            std::memset(&o, 0, sizeof o);
            vkGetObject(&drawing, i, &o);
            r.objects.push_back(
                testsupport::bytesOf(o, o.header.size <= sizeof o ? o.header.size : sizeof o));
        }
    }
    vkDrawingFree(&drawing);
    return r;
}

// The bitmap result: every row as delivered, top row first.
struct BitmapResult {
    int32_t status = 0;
    std::vector<Bytes> rows;
    bool protocolKept = true;  // row numbers and flags as announced
};

namespace detail {
struct Receiver {
    BitmapResult* result;
    uint32_t bytes;  // row length expected
};
inline int32_t FLT_CDECL takeRow(uint32_t, BitmapHandle* bitmap, const uint8_t* row, int32_t flags,
                                 int32_t index, int32_t rowCount, uint32_t) {
    Receiver* r = nullptr;
    std::memcpy(&r, bitmap->reserved76, sizeof r);
    BitmapResult& out = *r->result;
    if (index != static_cast<int32_t>(out.rows.size()) || rowCount != 1 || (flags & 3) != 3 ||
        ((flags & 4) != 0) != (index == 0))
        out.protocolKept = false;
    out.rows.emplace_back(row, row + r->bytes);
    return FLT_OK;
}
}  // namespace detail

// `width` is the picture's width after fitting, which the caller knows from
// a query (or from fit mode 1): it fixes the row length.
inline BitmapResult loadBitmap(const std::string& path, int32_t width, int32_t height, int32_t fit,
                               int32_t fittedWidth) {
    BitmapResult r;
    detail::Receiver receiver{&r, static_cast<uint32_t>(fittedWidth) * 3};
    BitmapHandle bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    detail::Receiver* p = &receiver;
    std::memcpy(bitmap.reserved76, &p, sizeof p);
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = &detail::takeRow;
    request.requestedWidth = width;
    request.requestedHeight = height;
    request.fitMode = fit;
    r.status = testsupport::builtModule().load(&request);
    return r;
}

}  // namespace modulecalls

#endif
