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
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <algorithm>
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
    bool prepared = false;  // for views of parts of the picture (VK_PREPARE_VIEWS)
    Drawing drawing;
    std::string message;  // the last failure's sentence
    std::string text;     // the last text answer (information, summary)
    std::string svg;
    BitmapHandle bitmap;
    bool hasBitmap = false;
    std::vector<unsigned char> row;  // one row of the bitmap, and 16 bytes that toCanvas may read
    std::vector<uint32_t> rgba;      // the canvas's pixels, each red, green, blue, alpha in memory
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
    v.prepared = false;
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
    if (v.hasBitmap && v.bitmap.width == width && v.bitmap.height == height) return true;
    releaseBitmap(v);
    std::memset(&v.bitmap, 0, sizeof v.bitmap);
    rkInitBitmap(&v.bitmap, width, height, BITMAP_BITS_PER_PIXEL);
    const int32_t status = rkAllocateBitmap(&v.bitmap, RK_ALLOCATE_PIXELS);
    if (status != RK_OK) {
        v.message = status == RK_ERROR_TOO_LARGE ? "the view is too large" : "out of memory";
        return false;
    }
    v.hasBitmap = true;
    v.row.assign(static_cast<size_t>(v.bitmap.bytesPerLine) + 16, 0);
    v.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    return true;
}

// A pixel as the canvas takes it: red, green, blue, opaque, in this order in memory.
uint32_t canvasPixel(unsigned char red, unsigned char green, unsigned char blue) {
    const unsigned char bytes[4] = {red, green, blue, 255};
    uint32_t pixel = 0;
    std::memcpy(&pixel, bytes, sizeof pixel);
    return pixel;
}

// The canvas's pixel of the colour 0x00BBGGRR.
uint32_t canvasPixel(uint32_t color) {
    return canvasPixel(static_cast<unsigned char>(color), static_cast<unsigned char>(color >> 8),
                       static_cast<unsigned char>(color >> 16));
}

// `count` pixels of a bitmap's row (blue, green, red) as the canvas's. The
// row may be read up to 16 bytes past its last pixel.
void toCanvas(const unsigned char* in, uint32_t* out, int32_t count) {
    int32_t x = 0;
#ifdef __wasm_simd128__
    // Four pixels at a time: their 12 bytes turned about, a byte of 255
    // after each pixel.
    const v128_t opaque = wasm_i8x16_splat(-1);
    for (; x + 4 <= count; x += 4, in += 12, out += 4) {
        const v128_t bgr = wasm_v128_load(in);
        wasm_v128_store(out, wasm_i8x16_shuffle(bgr, opaque, 2, 1, 0, 16, 5, 4, 3, 16, 8, 7, 6, 16,
                                                11, 10, 9, 16));
    }
#endif
    for (; x < count; ++x, in += 3) *out++ = canvasPixel(in[2], in[1], in[0]);
}

// The view's pixels for the canvas, the top row first. The picture's part
// of the canvas (`picture`, rows from the top) comes from the bitmap's rows
// (the bottom row first); the rest, when `fillAround`, is the background.
bool copyToRgba(Viewer& v, const KRect& picture, bool fillAround) {
    const int32_t width = v.bitmap.width, height = v.bitmap.height;
    const uint32_t background = canvasPixel(v.drawing.backgroundColor);
    if (rkAccessBitmap(&v.bitmap) != RK_OK) return false;
    bool ok = true;
    for (int32_t y = 0; y < height && ok; ++y) {
        uint32_t* out = &v.rgba[static_cast<size_t>(y) * static_cast<size_t>(width)];
        if (y < picture.top || y >= picture.bottom) {
            if (fillAround) std::fill(out, out + width, background);
            continue;
        }
        ok = rkGetRow(&v.bitmap, v.row.data(), height - 1 - y,
                      static_cast<uint32_t>(picture.right) * 3) == RK_OK;
        if (fillAround) {
            std::fill(out, out + picture.left, background);
            std::fill(out + picture.right, out + width, background);
        }
        toCanvas(v.row.data() + static_cast<size_t>(picture.left) * 3, out + picture.left,
                 picture.right - picture.left);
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
    // The first view of a part of the picture (zoomed in, or panned partly
    // off the canvas) prepares the drawing for many such views: the first
    // picture, fitted, does not wait for it.
    const bool part = left < 0 || top < 0 || int64_t{left} + viewWidth > width ||
                      int64_t{top} + viewHeight > height;
    if (part && !v.prepared) {
        vkPrepareRender(&v.drawing, VK_PREPARE_VIEWS);
        v.prepared = true;
    }
    const KRect view{left, top, left + viewWidth, top + viewHeight};
    v.drawing.destinationRect = view;
    // The canvas beyond the picture (a view zoomed out or panned away) shows
    // the drawing's own background. A drawing that paints its background
    // paints the picture's part of the bitmap (`picture`, the render's clip)
    // whole, and the rest is set in the copy for the canvas, so the bitmap is
    // not filled first; one that does not is drawn on a bitmap filled with it.
    const KRect picture{std::max(0, std::min(left, width)), std::max(0, std::min(top, height)),
                        std::max(0, std::min(view.right, width)),
                        std::max(0, std::min(view.bottom, height))};
    const bool paints = v.drawing.backgroundMode == BACKGROUND_MODE_PAINT;
    if (!paints) rkFillBitmap(&v.bitmap, v.drawing.backgroundColor);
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
    // Nothing of a view off the canvas is drawn: all of it is the background;
    // on a drawing that does not paint its background, the bitmap is read whole.
    const KRect none{0, 0, 0, 0};
    const bool drawn = picture.right > picture.left && picture.bottom > picture.top;
    const KRect whole{0, 0, width, height};
    if (!copyToRgba(v, !paints ? whole : drawn ? picture : none, paints)) {
        v.message = "the view cannot be read back";
        return 0;
    }
    return 1;
}

unsigned char* dvPixels() { return reinterpret_cast<unsigned char*>(viewer().rgba.data()); }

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
