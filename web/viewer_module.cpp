// The browser viewer's module: the filter, the two kernels and the host
// library's reading parts (the query and the load, the summary, the SVG
// writer and the failure sentences) behind a small C interface that the
// page's worker calls (web/site/worker.js).
//
// One drawing is open at a time. Its file comes from memory: the page hands
// the bytes over, and the raster kernel serves them under the file's own name
// (rkRegisterMemoryFile), so the filter opens and seeks it as any file and
// the sentences name it as the user does. Every function that can fail
// returns 0 and leaves the sentence in dvMessage().
//
// A view is a destination rectangle: the drawing is drawn into a bitmap of
// the canvas's size as it would be drawn, fitted with dgnrender's --fit exact,
// into a picture of viewWidth x viewHeight whose top-left corner lies at
// (left, top) of the canvas. So a zoom is a larger picture and a pan moves
// it; each view is drawn anew by the vector kernel at its own scale, and the
// view of the whole canvas at (0, 0) is the picture that `dgnrender -W W -H H
// --fit exact` writes.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterhost.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorhost.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/host/drawing_writers.h"
#include "toolkit/host/job.h"
#include "toolkit/host/module.h"
#include "toolkit/host/text_out.h"

namespace {

struct Viewer {
    host::FilterModule module;
    bool moduleOpen = false;
    std::string name;                // the file's name, as the sentences give it
    unsigned char* bytes = nullptr;  // the file, the caller's malloc, ours from dvOpen on
    bool registered = false;
    bool loaded = false;
    Drawing drawing;
    std::string message;  // the last failure's sentence
    std::string text;     // the last text answer (information, summary)
    std::string svg;
    BitmapHandle bitmap;
    bool hasBitmap = false;
    std::vector<unsigned char> row;
    std::vector<unsigned char> rgba;
    VkRenderTransform transform{};
};

Viewer& viewer() {
    static Viewer v;
    return v;
}

void releaseBitmap(Viewer& v) {
    if (!v.hasBitmap) return;
    rkFreeBitmap(&v.bitmap);
    v.hasBitmap = false;
}

void closeDrawing(Viewer& v) {
    if (v.loaded) vkDrawingFree(&v.drawing);
    v.loaded = false;
    if (v.registered) rkUnregisterMemoryFile(v.name.c_str());
    v.registered = false;
    free(v.bytes);
    v.bytes = nullptr;
    v.name.clear();
    v.svg.clear();
    v.svg.shrink_to_fit();
}

bool openModule(Viewer& v) {
    if (v.moduleOpen) return true;
    std::string why;
    if (!v.module.open(host::defaultModulePath(nullptr), why)) {
        v.message = "the filter module cannot be found: " + why;
        return false;
    }
    v.moduleOpen = true;
    return true;
}

// A bitmap of `width` x `height` to draw into, kept from the last view when
// it has that size.
bool bitmapOf(Viewer& v, int32_t width, int32_t height) {
    if (v.hasBitmap && v.bitmap.height == height &&
        v.rgba.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return true;
    releaseBitmap(v);
    std::memset(&v.bitmap, 0, sizeof v.bitmap);
    rkInitBitmap(&v.bitmap, width, height, BITMAP_BITS_PER_PIXEL);
    const int32_t status = rkAllocateBitmap(&v.bitmap, RK_ALLOCATE_PIXELS);
    if (status != RK_OK) {
        v.message = status == RK_ERROR_TOO_LARGE ? "the view is too large" : "out of memory";
        return false;
    }
    v.hasBitmap = true;
    v.row.assign(static_cast<size_t>(v.bitmap.bytesPerLine), 0);
    v.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 255);
    return true;
}

// The bitmap's rows (blue, green, red; the bottom row first) as the canvas
// takes them: red, green, blue, opaque; the top row first.
bool copyToRgba(Viewer& v, int32_t width, int32_t height) {
    if (rkAccessBitmap(&v.bitmap) != RK_OK) return false;
    bool ok = true;
    for (int32_t y = 0; y < height && ok; ++y) {
        ok = rkGetRow(&v.bitmap, v.row.data(), height - 1 - y,
                      static_cast<uint32_t>(v.row.size())) == RK_OK;
        unsigned char* out = &v.rgba[static_cast<size_t>(y) * static_cast<size_t>(width) * 4];
        const unsigned char* in = v.row.data();
        for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    rkReleaseBitmap(&v.bitmap);
    return ok;
}

const char* answer(Viewer& v, std::string text) {
    v.text = std::move(text);
    return v.text.c_str();
}

}  // namespace

extern "C" {

// Opens the `size` bytes at `bytes` (allocated with malloc: the viewer frees
// them) as the drawing of the file `name`, closing the one open before.
// 1, or 0 with the sentence.
int dvOpen(const char* name, unsigned char* bytes, int32_t size) {
    Viewer& v = viewer();
    closeDrawing(v);
    v.bytes = bytes;
    v.name = name != nullptr && name[0] != '\0' ? name : "drawing.dgn";
    if (!openModule(v)) return 0;
    const int32_t registered = rkRegisterMemoryFile(v.name.c_str(), bytes, size);
    if (registered != RK_OK) {
        v.message = v.name + ": " +
                    (registered == RK_ERROR_NO_MEMORY ? "out of memory" : "cannot be opened");
        return 0;
    }
    v.registered = true;
    const host::Outcome loaded = host::runDrawingLoad(v.module, v.name, v.drawing);
    if (!loaded.ok) {
        // The load initialises the record whatever happens: it goes too.
        vkDrawingFree(&v.drawing);
        v.message = loaded.message;
        return 0;
    }
    v.loaded = true;
    return 1;
}

// The open drawing in numbers, as one JSON object: its objects, pens and
// brushes, its extents (null when nothing is drawn, as in its JSON), its
// background colour (0x00BBGGRR) and the size of its picture at dgnrender's
// default of 400 x 400.
const char* dvInfo() {
    Viewer& v = viewer();
    if (!v.loaded) return answer(v, "null");
    VkExtents extents{};
    vkGetExtents(&v.drawing, &extents);
    int32_t width = 0, height = 0;
    host::drawingPictureSize(v.drawing, host::SizeRequest{}, width, height);
    return answer(v, "{\"objects\": " + std::to_string(vkObjectCount(&v.drawing)) +
                         ", \"pens\": " + std::to_string(vkPenCount(&v.drawing)) +
                         ", \"brushes\": " + std::to_string(vkBrushCount(&v.drawing)) +
                         ", \"extents\": " + host::extentsJson(extents) +
                         ", \"background\": " + std::to_string(v.drawing.backgroundColor) +
                         ", \"width\": " + std::to_string(width) +
                         ", \"height\": " + std::to_string(height) + "}");
}

// What `dgnrender --summary` prints for the file; null with the sentence.
const char* dvSummary() {
    Viewer& v = viewer();
    if (!v.registered) return nullptr;
    const host::Outcome o = host::runSummary(v.module, v.name, false, false, host::Conversion{});
    if (!o.ok) {
        v.message = o.message;
        return nullptr;
    }
    return answer(v, o.text);
}

// Draws the view: the canvas of `width` x `height` pixels shows the picture
// of viewWidth x viewHeight with its top-left corner at (left, top). The
// pixels are then at dvPixels() (RGBA, the top row first). 1, or 0 with the
// sentence.
int dvRender(int32_t width, int32_t height, int32_t left, int32_t top, int32_t viewWidth,
             int32_t viewHeight) {
    Viewer& v = viewer();
    if (!v.loaded) {
        v.message = "no drawing is open";
        return 0;
    }
    if (width < 1 || height < 1 || viewWidth < 1 || viewHeight < 1 ||
        int64_t{left} + viewWidth > INT32_MAX || int64_t{top} + viewHeight > INT32_MAX) {
        v.message = "the view is too large";
        return 0;
    }
    if (!bitmapOf(v, width, height)) return 0;
    const DeviceContext dc = rkCreateBitmapDC(&v.bitmap);
    if (dc == 0) {
        v.message = "out of memory";
        return 0;
    }
    // The canvas beyond the picture (a view zoomed out or panned away) shows
    // the drawing's own background, which the render paints the picture with.
    rkFillBitmap(&v.bitmap, v.drawing.backgroundColor);
    vkPrepareRender(&v.drawing, 0);
    v.drawing.destinationRect = KRect{left, top, left + viewWidth, top + viewHeight};
    VkRenderTransform stale;
    vkTakeRenderTransform(&stale);  // an earlier render's is not this one's
    const KPoint offset = {0, 0};
    const int32_t status = vkRender(&v.drawing, &offset);
    rkDeleteBitmapDC(dc);
    if (status != VK_OK) {
        v.message = status == VK_ERROR_NO_MEMORY
                        ? "out of memory"
                        : "the view cannot be drawn (status " + std::to_string(status) + ")";
        return 0;
    }
    if (vkTakeRenderTransform(&v.transform) != 1) v.transform = VkRenderTransform{};
    if (!copyToRgba(v, width, height)) {
        v.message = "the view cannot be read back";
        return 0;
    }
    return 1;
}

unsigned char* dvPixels() { return viewer().rgba.data(); }

// Where the last view put the drawing, as one JSON object: canvas pixel (i, j)
// (its centre, j from the top) shows the drawing's point (drawX + (i -
// deviceX) / scale, drawY - (j - deviceY) / scale). null when nothing was
// placed (an empty drawing, or a view wholly off the canvas).
const char* dvTransform() {
    Viewer& v = viewer();
    const VkPictureTransform& t = v.transform.picture;
    if (!t.valid) return answer(v, "null");
    return answer(v, "{\"scale\": " + host::numberText(t.scale) +
                         ", \"drawX\": " + host::numberText(t.drawX + v.transform.originX) +
                         ", \"drawY\": " + host::numberText(t.drawY + v.transform.originY) +
                         ", \"deviceX\": " + host::numberText(t.deviceX) +
                         ", \"deviceY\": " + host::numberText(t.deviceY) + "}");
}

// The drawing as SVG, written by dgnrender's writer for a picture of `width`
// x `height` fitted as dgnrender fits it (-W width -H height): its length,
// the bytes at dvSvgBytes(); 0 with the sentence.
int32_t dvSvg(int32_t width, int32_t height) {
    Viewer& v = viewer();
    if (!v.loaded) {
        v.message = "no drawing is open";
        return 0;
    }
    int32_t w = 0, h = 0;
    host::drawingPictureSize(v.drawing, host::SizeRequest{width, height, VK_FIT_ASPECT}, w, h);
    char* buffer = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&buffer, &length);
    if (out == nullptr) {
        v.message = "out of memory";
        return 0;
    }
    std::string why;
    const host::Written written = host::writeSvg(out, v.drawing, w, h, why);
    fclose(out);
    if (written == host::Written::Done) {
        v.svg.assign(buffer, length);
    } else {
        v.message = written == host::Written::Refused ? v.name + ": " + why : why;
        v.svg.clear();
    }
    free(buffer);
    return written == host::Written::Done ? static_cast<int32_t>(v.svg.size()) : 0;
}

const char* dvSvgBytes() { return viewer().svg.data(); }

// The sentence of the last failure.
const char* dvMessage() { return viewer().message.c_str(); }

// Closes the open drawing and drops the view's pixels.
void dvClose() {
    Viewer& v = viewer();
    closeDrawing(v);
    releaseBitmap(v);
    v.rgba.clear();
    v.rgba.shrink_to_fit();
}

}  // extern "C"
