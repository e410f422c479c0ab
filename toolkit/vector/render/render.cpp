#include "toolkit/vector/render/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "toolkit/vector/pens_and_arcs.h"

namespace vk {

namespace {

// Consecutive vertices of a chain closer than this (in pixels, along both
// axes) are merged: the picture cannot show the difference.
constexpr double kMergeDistance = 0.5;

void grow(Box& b, DevicePoint p) {
    b.minX = std::min(b.minX, p.x);
    b.maxX = std::max(b.maxX, p.x);
    b.minY = std::min(b.minY, p.y);
    b.maxY = std::max(b.maxY, p.y);
}

Box boundsOf(const DevicePoint* p, int n) {
    Box b{p[0].x, p[0].y, p[0].x, p[0].y};
    for (int i = 1; i < n; ++i) grow(b, p[i]);
    return b;
}

// The device centre and semi-axes of an ellipse or arc item, and its box.
Box placeEllipse(const Points& v, const Transform& t, DevicePoint& c, double& rx, double& ry) {
    c = t.map(v.x(0), v.y(0));
    rx = std::fabs(static_cast<double>(v.x(1))) * t.scale;
    ry = std::fabs(static_cast<double>(v.y(1))) * t.scale;
    return Box{c.x - rx, c.y - ry, c.x + rx, c.y + ry};
}

uint32_t rgb(uint32_t color) { return color & 0x00FFFFFFu; }

// An object whose whole box is this small (in pixels, along both axes) is
// drawn as one dot of its pen: its stroke covers its inside and more, and the
// picture cannot show its shape.
bool belowPixel(const Box& b) {
    return b.maxX - b.minX < kMergeDistance && b.maxY - b.minY < kMergeDistance;
}

DevicePoint centreOf(const Box& b) {
    return DevicePoint{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2};
}

// Hands items to a painter. Objects are culled against `cull`; the segments
// of a chain too, except with a dashed pen, whose segments are culled against
// `dashCull` only: a dashed chain cut short would start its pattern anew.
class ItemPainter {
  public:
    ItemPainter(const Store& store, const Transform& t, const Box& cull, const Box& dashCull,
                Painter& painter)
        : store_(store), t_(t), cull_(cull), dashCull_(dashCull), painter_(painter) {}

    void draw(const Item& item) {
        usePen(item.pen);
        const Points v = store_.pointsOf(item);
        switch (item.kind) {
            case ItemKind::Lines:
                chain(v, item.count);
                break;
            case ItemKind::Polygon:
                polygon(v, item.brush);
                break;
            case ItemKind::Ellipse:
                ellipse(v, item.brush);
                break;
            case ItemKind::Arc:
                arc(v);
                break;
        }
    }

  private:
    void usePen(int32_t id) {
        if (id == currentPen_) return;
        const PenDesc& pen = store_.pen(id);
        painter_.setPen(PenStyle{pen.style, penWidthPixels(pen), rgb(pen.color)});
        currentPen_ = id;
        segmentCull_ = patternOf(pen.style) != nullptr ? &dashCull_ : &cull_;
    }

    void useBrush(int32_t id) {
        if (id == VK_NO_ID) {
            painter_.setBrush(BrushStyle{false, 0});
            return;
        }
        const BrushDesc& brush = store_.brush(id);
        painter_.setBrush(BrushStyle{brush.style == BRUSH_STYLE_SOLID, rgb(brush.color)});
    }

    DevicePoint map(const Points& v, uint32_t k) const { return t_.map(v.x(k), v.y(k)); }

    void chain(const Points& v, uint32_t segments) {
        const DevicePoint first = map(v, 0);
        DevicePoint last = first;
        for (uint32_t k = 1; k <= segments; ++k) {
            const DevicePoint p = map(v, k);
            const bool near = std::fabs(p.x - last.x) < kMergeDistance &&
                              std::fabs(p.y - last.y) < kMergeDistance;
            if (k < segments && near) continue;
            const DevicePoint ends[2] = {last, p};
            const Box box = boundsOf(ends, 2);
            if (boxesOverlap(box, *segmentCull_)) {
                // A chain that never left its first pixel is a dot.
                if (near && last.x == first.x && last.y == first.y) {
                    drawRun();
                    const DevicePoint c = centreOf(box);
                    painter_.line(c, c);
                } else {
                    if (run_.empty()) run_.push_back(last);
                    run_.push_back(p);
                }
            } else {
                drawRun();
            }
            last = p;
        }
        drawRun();
    }

    // The segments gathered in run_, each ending where the next starts.
    void drawRun() {
        if (run_.empty()) return;
        painter_.lines(run_.data(), run_.size());
        run_.clear();
    }

    void polygon(const Points& v, int32_t brush) {
        DevicePoint corners[4];
        for (uint32_t i = 0; i < 4; ++i) corners[i] = map(v, i);
        const Box box = boundsOf(corners, 4);
        if (!boxesOverlap(box, cull_)) return;
        if (belowPixel(box)) {
            const DevicePoint c = centreOf(box);
            painter_.line(c, c);
            return;
        }
        useBrush(brush);
        painter_.polygon(corners, 4);
    }

    // The device centre and semi-axes of an ellipse item; false when it lies
    // outside the picture.
    bool place(const Points& v, DevicePoint& c, double& rx, double& ry) const {
        return boxesOverlap(placeEllipse(v, t_, c, rx, ry), cull_);
    }

    // Places an ellipse item as place() does; one too small to show its
    // shape is drawn as a dot here. True when the caller draws the shape.
    bool placeShape(const Points& v, DevicePoint& c, double& rx, double& ry) {
        if (!place(v, c, rx, ry)) return false;
        if (2 * rx < kMergeDistance && 2 * ry < kMergeDistance) {
            painter_.line(c, c);
            return false;
        }
        return true;
    }

    void ellipse(const Points& v, int32_t brush) {
        DevicePoint c;
        double rx, ry;
        if (!placeShape(v, c, rx, ry)) return;
        useBrush(brush);
        painter_.ellipse(c, rx, ry);
    }

    void arc(const Points& v) {
        DevicePoint c;
        double rx, ry;
        if (!placeShape(v, c, rx, ry)) return;
        const ArcAngles a =
            arcAngles(v.x(0), v.y(0), v.x(1), v.y(1), v.x(2), v.y(2), v.x(3), v.y(3));
        painter_.arc(c, rx, ry, a.start, a.sweep);
    }

    const Store& store_;
    const Transform& t_;
    const Box& cull_;
    const Box& dashCull_;
    Painter& painter_;
    int32_t currentPen_ = VK_NO_ID;
    const Box* segmentCull_ = &cull_;
    std::vector<DevicePoint> run_;  // the points of the chain's segments not yet drawn
};

// ---- Rendering in bands ---------------------------------------------------
//
// A picture of several bands of rows is drawn band by band, each band by one
// painter that writes only its rows while it places every shape as for the
// whole picture (see Painter::limitRows); only the objects near a band are
// handed to it. The bands are the same whatever the number of threads that
// draw them, so a picture does not depend on it.

constexpr int32_t kBandRows = 128;

// The box an item covers on the device, before the pen's reach.
struct ItemBox {
    float minX, minY, maxX, maxY;
};

ItemBox deviceBox(const Store& store, const Transform& t, const Item& item) {
    const Points v = store.pointsOf(item);
    Box b{0, 0, 0, 0};
    if (item.kind == ItemKind::Ellipse || item.kind == ItemKind::Arc) {
        DevicePoint c;
        double rx, ry;
        b = placeEllipse(v, t, c, rx, ry);
    } else {
        // The box of the drawing's points, mapped: the transform keeps the
        // order of x and reverses that of y, each of its roundings too, so
        // this is the box of the mapped points.
        const Box p = v.box(item.kind == ItemKind::Lines ? item.count + 1 : 4);
        const DevicePoint topLeft = t.map(p.minX, p.maxY), bottomRight = t.map(p.maxX, p.minY);
        b = Box{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    }
    // Rounded outwards by a pixel: the culls around it have room to spare.
    return ItemBox{static_cast<float>(b.minX - 1), static_cast<float>(b.minY - 1),
                   static_cast<float>(b.maxX + 1), static_cast<float>(b.maxY + 1)};
}

bool overlaps(const ItemBox& a, const Box& b) {
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// Runs `work` on `threads` threads, the calling one among them. Threads that
// cannot be started leave their part to the others: `work` takes its pieces
// from a shared counter. False when some `work` ran out of memory; nothing is
// thrown out of a thread. Once one has failed, the others take no more pieces.
template <class Work>
bool onThreads(int32_t threads, const Work& work) {
    std::atomic<bool> failed{false};
    auto run = [&] {
        try {
            work(failed);
        } catch (...) {  // std::bad_alloc, from AGG or the standard library
            failed.store(true);
        }
    };
    std::vector<std::thread> helpers;
    for (int32_t k = 1; k < threads; ++k) {
        try {
            helpers.emplace_back(run);
        } catch (...) {  // no more threads: the started ones and this one do it
            break;
        }
    }
    run();
    for (std::thread& h : helpers) h.join();
    return !failed.load();
}

// What every band of one render shares.
struct Frame {
    const Store& store;
    const Transform& t;
    PixelBox clip;
    Box cull;  // the whole picture with room for the widest pen
    double reach;
    bool background;
    uint32_t backgroundColor;
    // The bands are counted from the destination rectangle's top row, not
    // from the first row on the target: a target that shows only a part of
    // the picture (a host's zoomed view) cuts its strokes at the same rows as
    // a render of the whole picture, and so gets the same pixels there.
    int64_t bandsTop;
    // The items to visit, ascending, when the store's index chose them (all
    // those that may reach the picture, and maybe more); null: every item.
    const std::vector<uint32_t>* chosen;

    size_t itemCount() const { return chosen ? chosen->size() : store.items().size(); }
    // The k-th item to visit.
    const Item& item(size_t k) const { return store.items()[chosen ? (*chosen)[k] : k]; }
};

// The band of the picture that holds `row`.
int64_t bandOf(const Frame& f, int64_t row) { return (row - f.bandsTop) / kBandRows; }

// The first row of the target's first band, which may lie above the target.
int64_t firstBandRow(const Frame& f) { return f.bandsTop + bandOf(f, f.clip.top) * kBandRows; }

// The rows of the target's band `band`: its band of the picture, cut to the target.
void bandRows(const Frame& f, int32_t band, int32_t& top, int32_t& bottom) {
    const int64_t first = firstBandRow(f) + int64_t{band} * kBandRows;
    top = static_cast<int32_t>(std::max<int64_t>(f.clip.top, first));
    bottom = static_cast<int32_t>(std::min<int64_t>(f.clip.bottom, first + kBandRows));
}

// The cull of a band of rows `top` to `bottom`: the picture's, its rows
// narrowed to the band's and the reach of the widest pen.
Box bandCull(const Frame& f, int32_t top, int32_t bottom) {
    return Box{f.cull.minX, top - 0.5 - f.reach, f.cull.maxX, bottom - 0.5 + f.reach};
}

// The items of each band, in drawing order: those whose box overlaps the
// band's cull. Each item's bands are found from its rows, so that a band is
// handed only its own items instead of testing every item of the drawing.
struct BandItems {
    std::vector<uint32_t> start;  // band k's items are items[start[k]..start[k + 1])
    std::unique_ptr<uint32_t[]> items;
};

// The bands from `first` to `last` that an item's box may overlap (a band
// more rather than less); false when it overlaps none.
bool bandsOf(const Frame& f, const ItemBox& b, int32_t bands, int32_t& first, int32_t& last) {
    if (!(b.minX <= f.cull.maxX && f.cull.minX <= b.maxX && b.minY <= b.maxY)) return false;
    const double origin = static_cast<double>(firstBandRow(f));
    const double from = (double{b.minY} - origin - kBandRows + 0.5 - f.reach) / kBandRows;
    const double to = (double{b.maxY} - origin + 0.5 + f.reach) / kBandRows;
    if (!(to >= 0 && from <= bands)) return false;  // also not a number
    first = static_cast<int32_t>(std::max(0.0, std::floor(from)));
    last = static_cast<int32_t>(std::min<double>(bands - 1, std::floor(to)));
    return first <= last;
}

// The items split into runs of consecutive items, each run taken by one
// thread at a time. Each run counts its items of every band; the counts,
// summed band by band and run by run in order, give each run the places of
// its items in each band's list, so that every list is in drawing order
// whatever thread wrote which part of it.
struct ItemRuns {
    size_t items = 0;
    size_t runs = 0;
    size_t perRun = 0;
    int32_t bands = 0;
    // run r's count of band k's items at r * bands + k, made into the place
    // of its first one there
    std::unique_ptr<uint32_t[]> counts;

    size_t from(size_t run) const { return run * perRun; }
    size_t to(size_t run) const { return std::min(items, (run + 1) * perRun); }
    uint32_t* of(size_t run) const { return counts.get() + run * static_cast<size_t>(bands); }
};

// Runs for `items` items of a picture of `bands` bands drawn on `threads`:
// several a thread, while the counts take no more room than the lists of
// items will, and no run is very short.
void makeRuns(size_t items, int32_t bands, int32_t threads, ItemRuns& runs) {
    constexpr size_t kShortestRun = 1024;
    const size_t b = static_cast<size_t>(bands);
    size_t n = std::min(static_cast<size_t>(threads) * 8, items / kShortestRun);
    n = std::min(n, items / b);
    n = std::max<size_t>(n, 1);
    runs.items = items;
    runs.bands = bands;
    runs.perRun = std::max<size_t>(1, (items + n - 1) / n);
    runs.runs = items == 0 ? 0 : (items + runs.perRun - 1) / runs.perRun;
    runs.counts.reset(new uint32_t[std::max<size_t>(1, runs.runs * b)]());
}

// Turns each run's counts into the places of its items in each band's list,
// and sets each band's start.
void placeRuns(ItemRuns& runs, BandItems& into) {
    const size_t bands = static_cast<size_t>(runs.bands);
    into.start.assign(bands + 1, 0);
    uint32_t next = 0;
    for (size_t k = 0; k < bands; ++k) {
        into.start[k] = next;
        for (size_t r = 0; r < runs.runs; ++r) {
            uint32_t& count = runs.of(r)[k];
            const uint32_t place = next;
            next += count;
            count = place;
        }
    }
    into.start[bands] = next;
    into.items.reset(new uint32_t[std::max<uint32_t>(1, next)]);
}

// A band to draw, or a part of its rows: the part `part` of `parts`.
struct BandTask {
    int32_t band, part, parts;
};

void drawBand(const Frame& f, const ItemBox* boxes, const BandItems& bandItems, BandTask task,
              Painter& painter) {
    const int32_t band = task.band;
    int32_t top = 0, bottom = 0;
    bandRows(f, band, top, bottom);
    painter.limitRows(top, bottom);
    if (task.parts > 1) {
        const int64_t rows = bottom - top;
        const int64_t from = top + rows * task.part / task.parts;
        const int64_t to = top + rows * (task.part + 1) / task.parts;
        if (from >= to) return;  // a band of fewer rows than parts
        painter.limitWrites(static_cast<int32_t>(from), static_cast<int32_t>(to));
    }
    if (f.background)
        painter.fillRect(PixelBox{f.clip.left, top, f.clip.right, bottom}, f.backgroundColor);
    const Box cull = bandCull(f, top, bottom);
    ItemPainter items(f.store, f.t, cull, f.cull, painter);
    const size_t from = bandItems.start[static_cast<size_t>(band)];
    const size_t to = bandItems.start[static_cast<size_t>(band) + 1];
    for (size_t k = from; k < to; ++k) {
        const uint32_t i = bandItems.items[k];
        if (overlaps(boxes[i], cull)) items.draw(f.item(i));
    }
}

// Draws the picture band by band on up to `threads` threads; false when it
// ran out of memory (what was drawn stays).
bool drawBands(const Frame& f, const RkRenderTarget& target, Painter& first, int32_t threads) {
    const size_t count = f.itemCount();
    // Filled in whole below, by the threads: not cleared first.
    std::unique_ptr<ItemBox[]> boxes(new ItemBox[std::max<size_t>(1, count)]);
    const int32_t bands =
        static_cast<int32_t>(bandOf(f, f.clip.bottom - 1) - bandOf(f, f.clip.top) + 1);
    threads = std::max(1, std::min(threads, bands));

    // Each item's box, and how many items of each run go to each band.
    ItemRuns runs;
    makeRuns(count, bands, threads, runs);
    std::atomic<size_t> nextRun{0};
    bool ok = onThreads(threads, [&](const std::atomic<bool>& failed) {
        while (!failed.load()) {
            const size_t run = nextRun.fetch_add(1);
            if (run >= runs.runs) return;
            uint32_t* counts = runs.of(run);
            for (size_t i = runs.from(run); i < runs.to(run); ++i) {
                boxes[i] = deviceBox(f.store, f.t, f.item(i));
                int32_t firstBand = 0, lastBand = -1;
                if (!bandsOf(f, boxes[i], bands, firstBand, lastBand)) continue;
                for (int32_t k = firstBand; k <= lastBand; ++k) ++counts[k];
            }
        }
    });
    if (!ok) return false;
    BandItems bandItems;
    placeRuns(runs, bandItems);

    // Each run's items into the bands' lists, at the places its counts gave.
    nextRun.store(0);
    ok = onThreads(threads, [&](const std::atomic<bool>& failed) {
        while (!failed.load()) {
            const size_t run = nextRun.fetch_add(1);
            if (run >= runs.runs) return;
            uint32_t* next = runs.of(run);
            for (size_t i = runs.from(run); i < runs.to(run); ++i) {
                int32_t firstBand = 0, lastBand = -1;
                if (!bandsOf(f, boxes[i], bands, firstBand, lastBand)) continue;
                for (int32_t k = firstBand; k <= lastBand; ++k)
                    bandItems.items[next[k]++] = static_cast<uint32_t>(i);
            }
        }
    });
    if (!ok) return false;

    // The bands go to the threads in turn; when the last turn would leave
    // threads idle, its bands are drawn in parts of their rows, one a thread,
    // each placing and cutting everything as for the whole band (each costs
    // more than its share of the band's rows, less than the band).
    int32_t whole = bands, parts = 1;
    if (threads > 1 && bands > threads && first.writesPartsOfRows()) {
        const int32_t last = bands - (bands - 1) / threads * threads;  // bands of the last turn
        if (threads / last > 1) {
            whole = bands - last;
            parts = threads / last;
        }
    }
    const int32_t tasks = whole + (bands - whole) * parts;
    auto taskOf = [&](int32_t k) {
        if (k < whole) return BandTask{k, 0, 1};
        return BandTask{whole + (k - whole) / parts, (k - whole) % parts, parts};
    };

    std::atomic<int32_t> nextTask{0};
    std::atomic<bool> firstTaken{false};
    ok = onThreads(threads, [&](const std::atomic<bool>& failed) {
        // The caller's painter goes to one thread; the others make their own.
        std::unique_ptr<Painter> own;
        Painter* painter = &first;
        if (firstTaken.exchange(true)) {
            own = makePainter();
            if (!own->begin(target, f.clip)) return;
            painter = own.get();
        }
        while (!failed.load()) {
            const int32_t task = nextTask.fetch_add(1);
            if (task >= tasks) break;
            drawBand(f, boxes.get(), bandItems, taskOf(task), *painter);
        }
        if (own) own->end();
    });
    return ok;
}

}  // namespace

Transform pictureTransform(const Store& store, int64_t left, int64_t top, int64_t width,
                           int64_t height) {
    // The extents go into the rectangle's pixel centres less a margin that
    // keeps the widest stroke whole; one scale for x and y, centred.
    int64_t margin = static_cast<int64_t>(std::ceil(store.widestPen() / 2.0)) + 1;
    margin = std::max<int64_t>(0, std::min(margin, (std::min(width, height) - 1) / 2));
    const double roomX = static_cast<double>(width - 1 - 2 * margin);
    const double roomY = static_cast<double>(height - 1 - 2 * margin);
    const Box& e = store.extents();
    const double extentX = e.maxX - e.minX, extentY = e.maxY - e.minY;
    double scale = 1.0;
    if (extentX > 0 && extentY > 0)
        scale = std::min(roomX / extentX, roomY / extentY);
    else if (extentX > 0)
        scale = roomX / extentX;
    else if (extentY > 0)
        scale = roomY / extentY;
    return Transform{scale, e.minX + extentX / 2, e.minY + extentY / 2,
                     static_cast<double>(left) + static_cast<double>(width - 1) / 2,
                     static_cast<double>(top) + static_cast<double>(height - 1) / 2};
}

namespace {

// Where a render goes: the drawing's destination rectangle moved by the
// offset, and the part of it on the target.
struct Placement {
    int64_t left, top, width, height;
    PixelBox clip;
};

// False when nothing is to be drawn: the rectangle is empty or off the target.
bool placeRender(const Drawing& drawing, KPoint offset, const RkRenderTarget& target,
                 Placement& placement) {
    const KRect& r = drawing.destinationRect;
    const int64_t left = int64_t{r.left} + offset.x, right = int64_t{r.right} + offset.x;
    const int64_t top = int64_t{r.top} + offset.y, bottom = int64_t{r.bottom} + offset.y;
    if (right <= left || bottom <= top) return false;  // nothing to draw into

    const int64_t clipLeft = std::max<int64_t>(left, 0), clipTop = std::max<int64_t>(top, 0);
    const int64_t clipRight = std::min<int64_t>(right, target.width);
    const int64_t clipBottom = std::min<int64_t>(bottom, target.height);
    if (clipRight <= clipLeft || clipBottom <= clipTop) return false;  // off the bitmap
    placement =
        Placement{left, top, right - left, bottom - top,
                  PixelBox{static_cast<int32_t>(clipLeft), static_cast<int32_t>(clipTop),
                           static_cast<int32_t>(clipRight), static_cast<int32_t>(clipBottom)}};
    return true;
}

// The whole picture in one pass.
void drawWhole(const Frame& f, Painter& painter) {
    if (f.background) painter.fillRect(f.clip, f.backgroundColor);
    ItemPainter items(f.store, f.t, f.cull, f.cull, painter);
    for (size_t k = 0; k < f.itemCount(); ++k) items.draw(f.item(k));
}

// The part of the drawing that `cull` (device pixels) shows under `t`, in
// drawing coordinates, with room to spare: an item whose box on the device
// (deviceBox) overlaps the cull has a box in drawing coordinates that
// overlaps it, whatever the roundings of either mapping.
Box drawingArea(const Transform& t, const Box& cull) {
    // The item boxes' pixel each side and their rounding to float, with a
    // pixel more.
    const double far = std::max(std::max(std::fabs(cull.minX), std::fabs(cull.maxX)),
                                std::max(std::fabs(cull.minY), std::fabs(cull.maxY)));
    const double room = 2 + 1e-6 * far;
    const double left = cull.minX - room, right = cull.maxX + room;
    const double top = cull.minY - room, bottom = cull.maxY + room;
    Box area{t.drawX + (left - t.deviceX) / t.scale, t.drawY - (bottom - t.deviceY) / t.scale,
             t.drawX + (right - t.deviceX) / t.scale, t.drawY - (top - t.deviceY) / t.scale};
    // The roundings of the mapping itself, relative to the coordinates
    // (single precision ones far from the origin among them).
    const double spanX = std::max(std::fabs(area.minX), std::fabs(area.maxX));
    const double spanY = std::max(std::fabs(area.minY), std::fabs(area.maxY));
    const double slackX = 1e-6 * std::max(spanX, std::fabs(t.drawX));
    const double slackY = 1e-6 * std::max(spanY, std::fabs(t.drawY));
    return Box{area.minX - slackX, area.minY - slackY, area.maxX + slackX, area.maxY + slackY};
}

}  // namespace

int32_t renderDrawing(const Drawing& drawing, const Store* store, KPoint offset,
                      const RkRenderTarget& target, Painter& painter, int32_t threads,
                      Placed& placed) {
    placed = Placed{};
    Placement place;
    if (!placeRender(drawing, offset, target, place)) return VK_OK;
    placed.placed = true;
    const PixelBox& clip = place.clip;
    if (!painter.begin(target, clip)) return VK_ERROR_BAD_PARAMETER;
    const bool background = drawing.backgroundMode == BACKGROUND_MODE_PAINT;
    const uint32_t backgroundColor = rgb(drawing.backgroundColor);
    if (store == nullptr || !store->hasExtents()) {
        if (background) painter.fillRect(clip, backgroundColor);
        painter.end();
        return VK_OK;
    }

    const Transform t = pictureTransform(*store, place.left, place.top, place.width, place.height);
    placed.mapped = true;
    placed.transform = t;
    // Objects whose box misses the picture (with room for the pen) are skipped.
    const double reach = store->widestPen() / 2 + 2;
    const Box cull{clip.left - 0.5 - reach, clip.top - 0.5 - reach, clip.right - 0.5 + reach,
                   clip.bottom - 0.5 + reach};
    // With an index of the store's items, a picture that shows a part of the
    // drawing visits only the items of that part.
    std::vector<uint32_t> chosen;
    const ItemIndex* index = store->itemIndex();
    bool someItems = false;
    try {
        someItems = index != nullptr && index->gather(drawingArea(t, cull), chosen);
    } catch (...) {  // std::bad_alloc: every item is visited, as without an index
        someItems = false;
    }
    const Frame frame{*store,
                      t,
                      clip,
                      cull,
                      reach,
                      background,
                      backgroundColor,
                      place.top,
                      someItems ? &chosen : nullptr};

    // Pictures of several bands are drawn band by band where the painter can
    // keep to a band's rows; whether a picture has several is its own size's
    // matter, not the target's.
    if (place.height > kBandRows && painter.limitRows(clip.top, clip.bottom)) {
        // A picture not drawn whole is refused: what a failed band left
        // unfinished is not completed.
        if (!drawBands(frame, target, painter, threads)) return VK_ERROR_NO_MEMORY;
    } else {
        drawWhole(frame, painter);
    }
    painter.end();
    return VK_OK;
}

}  // namespace vk
