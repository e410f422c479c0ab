// The render against its peers, drawing the same objects at the same size on
// one thread and timed on the drawing alone:
//
//   render_peers FILE.dgn [-W WIDTH] [-r RUNS] [-o OUT.bmp] RENDERER
//
// RENDERER: `ours` (vkRender, one thread), `agg` (AGG's scanline renderer
// with conv_stroke, a stroke for each chain, polygon, ellipse and arc),
// `cairo` and `cairo-fast` (Cairo's default and fast anti-aliasing; only in a
// build that found Cairo). The file is converted by the filter once; every
// renderer gets the drawing's objects as the vector kernel reads them back,
// placed by the picture's own transform (vkGetPictureTransform), with the
// pens' widths, colours and dash patterns, round caps and joins (butt caps
// for dashes), the brushes' fills, ellipses and arcs in as many steps as the
// kernel takes. Prints one line: the renderer, the picture's size, the
// objects, the segments stroked, and the best and median of the runs in
// seconds.
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/context.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/status.h"
#include "dgnfilter/vectorhost.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/vector/pens_and_arcs.h"
#include "toolkit/vector/render/geometry.h"

#ifdef DGN_BENCH_CAIRO
#include <cairo.h>
#endif

namespace {

// Reads a DGN file into a `Scene` of shapes and pens in device pixels, then times one chosen
// renderer over several runs. AGG and Cairo draw from that scene into a fresh white `Picture` each
// run. The kernel's own render instead parses the file a second time and draws its own drawing
// into its own bitmap, taking only the size from the scene, so `loadScene` must come before
// `prepareOurs`. Loading and preparing stay outside the clock.
struct Pt {
    double x, y;
};

// One thing to draw, in device pixels (y down, pixel centres on whole numbers).
struct Shape {
    // The drawing functions read `points[0]` without a test, so a shape needs at least one point.
    std::vector<Pt> points;
    // The closing edge is implied: the first point is not repeated at the end.
    bool closed = false;
    bool filled = false;
    uint32_t fill = 0;  // 0x00BBGGRR
    // Index into `Scene::pens`, which keeps the drawing's own pen numbering.
    int32_t pen = 0;
};

// Width is in device pixels. `dash` is borrowed, null for a solid line, and its lengths are
// multiples of the width.
struct Pen {
    double width;
    uint32_t color;
    const vk::DashPattern* dash;
};

struct Scene {
    int32_t width = 0, height = 0;
    std::vector<Pen> pens;
    std::vector<Shape> shapes;
    size_t objects = 0, segments = 0;
};

// Exact comparison in drawing coordinates, before the mapping to pixels: only ends that coincide
// exactly continue a chain.
bool samePoint(const DrawPoint& a, const DrawPoint& b) { return a.x == b.x && a.y == b.y; }

// The drawing's objects as shapes: consecutive lines of one pen that continue
// each other are one chain, as the kernel's store keeps them.
bool loadScene(const char* path, int32_t width, Scene& scene) {
    int32_t file = rkOpen(path, RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) return false;
    dgn::ConversionContext ctx{};
    // `prepareOurs` sets the same two fields; keep them equal, or the renderers would no longer
    // draw the same conversion.
    ctx.checkSignature = 1;
    ctx.localOrigin = 1;
    const bool parsed = dgn::dgnParse(&ctx, file) == FLT_OK;
    rkClose(file);
    // A reference into `ctx`, so everything needed must be copied into the scene before the
    // context is destroyed.
    Drawing& d = ctx.drawing;
    // Both sides start at the requested width; `vkFitSize` gets them by pointer, and what it
    // leaves there is the picture's size, which the transform below needs.
    int32_t w = width, h = width;
    VkPictureTransform t{};
    if (!parsed || vkFitSize(&d, 2, &w, &h) != VK_OK ||
        vkGetPictureTransform(&d, w, h, &t) != VK_OK || !t.valid) {
        dgn::dgnContextDestroy(&ctx);
        return false;
    }
    scene.width = w;
    scene.height = h;
    // Pens are appended in id order without gaps, so a pen id from an object indexes `scene.pens`
    // directly.
    for (int32_t i = 0, n = vkPenCount(&d); i < n; ++i) {
        PenDesc p;
        vkGetPen(&d, i, &p);
        scene.pens.push_back(
            Pen{vk::penWidthPixels(p), p.color & 0xFFFFFF, vk::patternOf(p.style)});
    }
    auto map = [&](double x, double y) {
        // Drawing y grows upwards and device y downwards, hence the minus. With deviceY 100, drawY
        // 0 and scale 0.5, y = 40 lands on 100 - 20 = 80.
        return Pt{t.deviceX + (x - t.drawX) * t.scale, t.deviceY - (y - t.drawY) * t.scale};
    };
    // Leaves the shape unfilled when the id is negative, the brush can't be read or its style is
    // not 0.
    auto brush = [&](int32_t id, Shape& s) {
        BrushDesc b;
        if (id < 0 || vkGetBrush(&d, id, &b) != VK_OK || b.style != 0) return;
        s.filled = true;
        s.fill = b.color & 0xFFFFFF;
    };
    const int32_t count = vkObjectCount(&d);
    scene.objects = static_cast<size_t>(count);
    DrawPoint last{};
    bool chaining = false;
    for (int32_t i = 0; i < count; ++i) {
        VkObject o;
        vkGetObject(&d, i, &o);
        if (o.header.kind == OBJECT_KIND_LINE) {
            const LineObject& l = o.line;
            // Lines A-B and B-C of one pen become one shape with three points; another pen or a
            // gap starts a new shape. `chaining` is tested first because `shapes` may still be
            // empty, and `back()` would then be invalid.
            if (!(chaining && samePoint(l.start, last) && scene.shapes.back().pen == l.penId)) {
                scene.shapes.push_back(Shape{});
                scene.shapes.back().pen = l.penId;
                scene.shapes.back().points.push_back(map(l.start.x, l.start.y));
            }
            scene.shapes.back().points.push_back(map(l.end.x, l.end.y));
            last = l.end;
            chaining = true;
            continue;
        }
        // Any other object ends the chain; otherwise the next line could be appended to the points
        // of a polygon or ellipse.
        chaining = false;
        Shape s;
        if (o.header.kind == OBJECT_KIND_POLYGON) {
            s.pen = o.polygon.penId;
            for (const DrawPoint& c : o.polygon.corners) s.points.push_back(map(c.x, c.y));
            s.closed = true;
            brush(o.polygon.brushId, s);
        } else {
            // Whatever is neither a line nor a polygon is read as an ellipse, so a new object kind
            // would need its own branch before this one.
            const EllipseObject& e = o.ellipse;
            s.pen = e.penId;
            const Pt c = map(e.center.x, e.center.y);
            // Radii can carry a sign; the size in pixels needs the magnitude, while `arcAngles`
            // below gets the signed values.
            const double rx = std::fabs(double{e.radii.x}) * t.scale;
            const double ry = std::fabs(double{e.radii.y}) * t.scale;
            double start = 0, sweep = vk::kTwoPi;
            if (e.fullEllipse) {
                s.closed = true;
                brush(e.brushId, s);
            } else {
                // Arcs stay open and take no brush, even if the object names one.
                const vk::ArcAngles a = vk::arcAngles(e.center.x, e.center.y, e.radii.x, e.radii.y,
                                                      e.start.x, e.start.y, e.end.x, e.end.y);
                start = a.start;
                sweep = a.sweep;
            }
            const int steps = vk::ellipseSteps(std::max(rx, ry), sweep);
            // With 8 steps a full ellipse needs 8 points, since closing it draws the last edge,
            // but an arc needs 9 to include both ends.
            const int points = e.fullEllipse ? steps : steps + 1;
            for (int k = 0; k < points; ++k) {
                const double angle = start + sweep * k / steps;
                // Angles run counter-clockwise as seen in the picture: a quarter turn gives `c.y -
                // ry`, which is above the centre.
                s.points.push_back(Pt{c.x + rx * std::cos(angle), c.y - ry * std::sin(angle)});
            }
        }
        scene.shapes.push_back(std::move(s));
    }
    // A closed shape of 4 points counts 4 segments, an open chain of 3 points counts 2.
    for (const Shape& s : scene.shapes)
        scene.segments += s.closed ? s.points.size() : s.points.size() - 1;
    dgn::dgnContextDestroy(&ctx);
    return true;
}

// A 24-bit picture, top row first, 4-byte rows.
struct Picture {
    int32_t width, height, stride;
    std::vector<uint8_t> pixels;
    // Rounds the row up to a multiple of 4 bytes: width 5 gives 15 bytes, (15 + 3) & ~3 = 16. The
    // pixels start white, the paper that anti-aliased edges blend with.
    Picture(int32_t w, int32_t h) : width(w), height(h), stride((w * 3 + 3) & ~3) {
        pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0xFF);
    }
};

void writeBmp(const Picture& p, const char* path) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return;
    const uint32_t bytes = static_cast<uint32_t>(p.pixels.size());
    uint8_t h[54] = {'B', 'M'};
    // Copies the value in the host's byte order, so the header comes out right on a little-endian
    // machine. `memcpy` also copes with offsets such as 2 that are not aligned.
    auto put = [&](int at, uint32_t v) { std::memcpy(h + at, &v, 4); };
    put(2, 54 + bytes);
    put(10, 54);
    put(14, 40);
    put(18, static_cast<uint32_t>(p.width));
    put(22, static_cast<uint32_t>(-p.height));  // top-down
    h[26] = 1;
    h[28] = 24;
    put(34, bytes);
    std::fwrite(h, 1, sizeof h, f);
    std::fwrite(p.pixels.data(), 1, p.pixels.size(), f);
    std::fclose(f);
}

// ---- AGG: scanline renderer, conv_stroke -------------------------------------

void drawAgg(const Scene& scene, Picture& pic) {
    // Wraps the picture's pixels without copying, so AGG draws straight into `pic`. The BGR format
    // matches the byte order that `writeBmp` stores.
    agg::rendering_buffer rbuf(pic.pixels.data(), static_cast<unsigned>(pic.width),
                               static_cast<unsigned>(pic.height), pic.stride);
    agg::pixfmt_bgr24 pixf(rbuf);
    agg::renderer_base<agg::pixfmt_bgr24> base(pixf);
    agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_bgr24>> ren(base);
    agg::rasterizer_scanline_aa<> ras;
    agg::scanline_u8 sl;
    agg::path_storage path;
    // Red sits in the low byte: 0x000000FF becomes rgba8(255, 0, 0).
    auto color = [](uint32_t c) { return agg::rgba8(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
    for (const Shape& s : scene.shapes) {
        path.remove_all();
        // The scene has pixel centres on whole numbers, AGG on halves, so 10 must become 10.5 to
        // hit the same pixel. `drawCairo` shifts likewise.
        path.move_to(s.points[0].x + 0.5, s.points[0].y + 0.5);
        for (size_t k = 1; k < s.points.size(); ++k)
            path.line_to(s.points[k].x + 0.5, s.points[k].y + 0.5);
        if (s.closed) path.close_polygon();
        // The fill goes first so that the outline lies over its edge. Fewer than three points
        // enclose no area.
        if (s.filled && s.points.size() >= 3) {
            ras.reset();
            ras.filling_rule(agg::fill_even_odd);
            ras.add_path(path);
            ren.color(color(s.fill));
            agg::render_scanlines(ras, sl, ren);
        }
        const Pen& pen = scene.pens[static_cast<size_t>(s.pen)];
        ras.reset();
        // A stroke's outline overlaps itself at joins and crossings; the even-odd rule used for
        // fills would punch holes there.
        ras.filling_rule(agg::fill_non_zero);
        if (pen.dash != nullptr) {
            agg::conv_dash<agg::path_storage> dashed(path);
            // Entries are taken in pairs, dash then gap, and scaled by the pen: lengths 3 and 1
            // with width 2 give 6 pixels on and 2 off.
            for (int i = 0; i + 1 < pen.dash->count; i += 2)
                dashed.add_dash(pen.dash->lengths[i] * pen.width,
                                pen.dash->lengths[i + 1] * pen.width);
            agg::conv_stroke<agg::conv_dash<agg::path_storage>> stroke(dashed);
            stroke.width(pen.width);
            stroke.line_join(agg::round_join);
            stroke.line_cap(agg::butt_cap);
            ras.add_path(stroke);
        } else {
            agg::conv_stroke<agg::path_storage> stroke(path);
            stroke.width(pen.width);
            stroke.line_join(agg::round_join);
            stroke.line_cap(agg::round_cap);
            ras.add_path(stroke);
        }
        ren.color(color(pen.color));
        agg::render_scanlines(ras, sl, ren);
    }
}

// ---- Cairo ------------------------------------------------------------------

#ifdef DGN_BENCH_CAIRO
void drawCairo(const Scene& scene, Picture& pic, bool fast) {
    // Creating the surface, like the copy at the end, happens inside this function and so counts
    // in the measured time.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, pic.width, pic.height);
    cairo_t* cr = cairo_create(surface);
    // A new image surface starts out black, so it is painted white to match `Picture`.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, fast ? CAIRO_ANTIALIAS_FAST : CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    auto source = [&](uint32_t c) {
        cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                             ((c >> 16) & 0xFF) / 255.0);
    };
    std::vector<double> dashes;
    for (const Shape& s : scene.shapes) {
        cairo_new_path(cr);
        cairo_move_to(cr, s.points[0].x + 0.5, s.points[0].y + 0.5);
        for (size_t k = 1; k < s.points.size(); ++k)
            cairo_line_to(cr, s.points[k].x + 0.5, s.points[k].y + 0.5);
        if (s.closed) cairo_close_path(cr);
        if (s.filled && s.points.size() >= 3) {
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            source(s.fill);
            // Keeps the path, which the stroke below uses again.
            cairo_fill_preserve(cr);
        }
        const Pen& pen = scene.pens[static_cast<size_t>(s.pen)];
        cairo_set_line_width(cr, pen.width);
        if (pen.dash != nullptr) {
            dashes.clear();
            for (int i = 0; i < pen.dash->count; ++i)
                dashes.push_back(pen.dash->lengths[i] * pen.width);
            cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        } else {
            // The dash setting persists in the context from shape to shape, so a solid pen has to
            // switch it off.
            cairo_set_dash(cr, nullptr, 0, 0);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        }
        source(pen.color);
        cairo_stroke(cr);
    }
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(surface);
    // Into the picture (BGRX to BGR), outside the clock's interest but cheap.
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Takes the first 3 of each 4-byte pixel, which on a little-endian machine are blue, green and
    // red. The two strides differ, so rows are addressed separately.
    for (int32_t y = 0; y < pic.height; ++y)
        for (int32_t x = 0; x < pic.width; ++x)
            std::memcpy(&pic.pixels[static_cast<size_t>(y) * pic.stride + x * 3],
                        data + static_cast<ptrdiff_t>(y) * stride + x * 4, 3);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
#endif

// ---- Ours: the vector kernel on one thread -----------------------------------

struct Ours {
    // Holds its own parsed drawing and bitmap, which stay in place across the runs.
    dgn::ConversionContext ctx{};
    BitmapHandle bitmap{};
    bool ok = false;
};

bool prepareOurs(const char* path, const Scene& scene, Ours& o) {
    int32_t file = rkOpen(path, RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) return false;
    o.ctx.checkSignature = 1;
    o.ctx.localOrigin = 1;
    const bool parsed = dgn::dgnParse(&o.ctx, file) == FLT_OK;
    rkClose(file);
    if (!parsed) return false;
    rkInitBitmap(&o.bitmap, scene.width, scene.height, BITMAP_BITS_PER_PIXEL);
    if (rkAllocateBitmap(&o.bitmap, RK_ALLOCATE_PIXELS) != RK_OK) return false;
    // Paints the same white background that the other renderers start from. The drawing's fields
    // are filled in before `vkPrepareRender` is given it.
    o.ctx.drawing.backgroundMode = BACKGROUND_MODE_PAINT;
    o.ctx.drawing.backgroundColor = 0x00FFFFFF;
    o.ctx.drawing.destinationRect = KRect{0, 0, scene.width, scene.height};
    vkPrepareRender(&o.ctx.drawing, 0);
    vkSetRenderThreads(1);
    return o.ok = true;
}

// Draws into `o.bitmap` and leaves `pic` blank, which is why `main` writes no BMP for this
// renderer.
void drawOurs(Ours& o, Picture& pic) {
    DeviceContext dc = rkCreateBitmapDC(&o.bitmap);
    KPoint offset{0, 0};
    vkRender(&o.ctx.drawing, &offset);
    rkDeleteBitmapDC(dc);
    (void)pic;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    std::string renderer;
    int32_t width = 4096;
    int runs = 3;
    // An option without a value after it falls through to the positional arguments: the first is
    // the input, and of any later ones the last names the renderer.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-W" && i + 1 < argc)
            width = std::atoi(argv[++i]);
        else if (a == "-r" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (input == nullptr)
            input = argv[i];
        else
            renderer = a;
    }
    if (input == nullptr || renderer.empty() || width < 1) {
        std::fprintf(stderr,
                     "usage: %s FILE.dgn [-W WIDTH] [-r RUNS] [-o OUT.bmp] "
                     "ours|agg|cairo|cairo-fast\n",
                     argv[0]);
        return 2;
    }
#ifndef DGN_BENCH_CAIRO
    // A prefix test that catches both Cairo names before time is spent on loading the file.
    if (renderer.rfind("cairo", 0) == 0) {
        std::fprintf(stderr, "%s: built without Cairo (libcairo2-dev)\n", argv[0]);
        return 3;
    }
#endif
    Scene scene;
    if (!loadScene(input, width, scene)) {
        std::fprintf(stderr, "%s: cannot convert %s\n", argv[0], input);
        return 1;
    }
    Ours ours;
    if (renderer == "ours" && !prepareOurs(input, scene, ours)) {
        std::fprintf(stderr, "%s: cannot prepare the kernel's render\n", argv[0]);
        return 1;
    }
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        // A fresh white picture for each run, allocated before the clock starts, so no run blends
        // over the result of the one before.
        Picture pic(scene.width, scene.height);
        const auto start = std::chrono::steady_clock::now();
        if (renderer == "ours")
            drawOurs(ours, pic);
        else if (renderer == "agg")
            drawAgg(scene, pic);
#ifdef DGN_BENCH_CAIRO
        else if (renderer == "cairo" || renderer == "cairo-fast")
            drawCairo(scene, pic, renderer == "cairo-fast");
#endif
        else {
            // An unknown name is noticed only here, in the first run, after the file has been
            // loaded.
            std::fprintf(stderr, "%s: no renderer %s\n", argv[0], renderer.c_str());
            return 2;
        }
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Written after the time is taken, and from the first run only.
        if (output != nullptr && r == 0 && renderer != "ours") writeBmp(pic, output);
    }
    std::sort(times.begin(), times.end());
    // `runs` is at least 1, so `front()` is valid. The median is the element at size / 2: index 1
    // of 3 runs, and for 4 runs index 2, the upper of the middle pair.
    std::printf("%s\t%dx%d\t%zu objects\t%zu segments\tbest %.3f s\tmedian %.3f s\n",
                renderer.c_str(), scene.width, scene.height, scene.objects, scene.segments,
                times.front(), times[times.size() / 2]);
    if (ours.ok) rkFreeBitmap(&ours.bitmap);
    if (renderer == "ours") dgn::dgnContextDestroy(&ours.ctx);
    return 0;
}
