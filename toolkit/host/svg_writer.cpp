// SVG: the drawing as it is seen, placed where the bitmap of the same size
// places it, strokes as wide in pixels as the pens at the picture's size, on
// white. User units are the drawing's, y pointing down from the view box's
// top edge.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/host/drawing_walk.h"
#include "toolkit/host/drawing_writers.h"
#include "toolkit/host/text_out.h"
#include "toolkit/vector/pens_and_arcs.h"

namespace host {

namespace {

constexpr double kFloatMax = std::numeric_limits<float>::max();

// The picture in the SVG's user units, which are the drawing's units, or a
// power of two of them (`zoom`) where the view box would otherwise be under
// one unit on a side: librsvg (2.54) draws nothing at all in a view box with
// a side below 1/256, and a power of two scales every number exactly.
// Coordinates are written relative to a reference point at the view box's
// top-left corner, rounded outward to whole user units: far out, where the
// drawing's floats are whole numbers, a coordinate's difference from it is
// exact, so no number loses the drawing's precision, none lies far beyond
// the drawing's span however far out the drawing is, and whole coordinates
// stay whole. The reference is not narrowed to a float: at -O2 GCC 12's
// vectoriser drops the round trip of two doubles through float, which made
// the numbers depend on the build.
struct View {
    double refX = 0, refY = 0;                      // in the drawing's units
    double zoom = 1;                                // user units per drawing unit
    double boxX = 0, boxY = 0, boxW = 1, boxH = 1;  // the view box, relative to the reference
    double unitsPerPixel = 1;                       // user units
};

// The view of a picture of width x height pixels, as the bitmap of that size
// places the drawing; false with the reason when there is none, as when its
// numbers would lie beyond a float's range, which SVG readers need not hold.
bool viewOf(const Drawing& drawing, const VkExtents& e, int32_t width, int32_t height, View& v,
            std::string& why) {
    const double spanX = e.maxX - e.minX, spanY = e.maxY - e.minY;
    v = View{};
    v.boxW = width;
    v.boxH = height;
    VkPictureTransform t;
    if (vkGetPictureTransform(&drawing, width, height, &t) != VK_OK) {
        why = "the drawing cannot be placed in a picture of " + std::to_string(width) + " x " +
              std::to_string(height) + " pixels";
        return false;
    }
    if (!t.valid) return true;  // nothing drawn: a blank picture in pixels
    // A picture one pixel wide or high has room for no span: every point is
    // drawn at its centre, as in a pixel that holds the whole drawing.
    const double drawingPerPixel = t.scale > 0 ? 1.0 / t.scale : std::max(spanX, spanY);
    // The drawing's x at the picture's left edge and y at its top edge: a
    // pixel's centre lies half a pixel inside its edges.
    const double left = t.drawX - (t.deviceX + 0.5) * drawingPerPixel;
    const double top = t.drawY + (t.deviceY + 0.5) * drawingPerPixel;
    const double drawingW = width * drawingPerPixel, drawingH = height * drawingPerPixel;
    // Every coordinate lies in the view box; half a float's range leaves room
    // for the rounding of the reference point.
    for (double bound : {left, top, left + drawingW, top - drawingH, drawingW, drawingH}) {
        if (!(std::fabs(bound) <= kFloatMax / 2)) {
            why = "the drawing spans more than SVG numbers hold";
            return false;
        }
    }
    // The least power of two that makes the shorter side one unit or more.
    const double shorter = std::min(drawingW, drawingH);
    if (shorter < 1.0) {
        int exponent = 0;
        std::frexp(shorter, &exponent);  // shorter = m x 2^exponent, m in [0.5, 1)
        v.zoom = std::ldexp(1.0, 1 - exponent);
    }
    v.refX = std::floor(left * v.zoom);
    v.refY = std::ceil(top * v.zoom);
    v.boxX = left * v.zoom - v.refX;
    v.boxY = v.refY - top * v.zoom;
    v.boxW = drawingW * v.zoom;
    v.boxH = drawingH * v.zoom;
    v.unitsPerPixel = drawingPerPixel * v.zoom;
    return true;
}

// A length in user units written as a float: enough digits for a stroke;
// beyond a float's range it is clamped, being longer than any picture then.
float strokeUnits(double pixels, const View& v) {
    return static_cast<float>(std::min(pixels * v.unitsPerPixel, kFloatMax));
}

// The pen and the brush an object is drawn with, as SvgBody names them:
// lines and arcs are never filled, whatever their brush.
struct Uses {
    int32_t pen = VK_NO_ID, brush = VK_NO_ID;
};

Uses usesOf(const VkObject& o) {
    switch (o.header.kind) {
        case OBJECT_KIND_LINE:
            return {o.line.penId, VK_NO_ID};
        case OBJECT_KIND_POLYGON:
            return {o.polygon.penId, o.polygon.brushId};
        case OBJECT_KIND_ELLIPSE:
            return {o.ellipse.penId, o.ellipse.fullEllipse ? o.ellipse.brushId : VK_NO_ID};
        default:
            return {};
    }
}

// What a stroke looks like, which is all its class declares: the colour, the
// width in pixels and the dash pattern (none for a solid stroke, which has
// round caps).
struct StrokeLook {
    uint32_t color;
    double width;
    const vk::DashPattern* dashes;
    bool operator==(const StrokeLook& o) const {
        return color == o.color && width == o.width && dashes == o.dashes;
    }
};

// What a fill looks like: its colour, or none for a hollow brush.
struct FillLook {
    bool filled;
    uint32_t color;
    bool operator==(const FillLook& o) const { return filled == o.filled && color == o.color; }
};

size_t mixHash(size_t seed, size_t value) {
    return seed ^ (value + 0x9E3779B9u + (seed << 6) + (seed >> 2));
}

struct LookHash {
    size_t operator()(const StrokeLook& l) const {
        size_t h = std::hash<uint32_t>()(l.color);
        h = mixHash(h, std::hash<double>()(l.width));
        return mixHash(h, std::hash<const void*>()(l.dashes));
    }
    size_t operator()(const FillLook& l) const {
        return mixHash(std::hash<uint32_t>()(l.color), l.filled ? 1 : 0);
    }
};

StrokeLook lookOf(const PenDesc& pen) {
    return {pen.color & 0xFFFFFFu, vk::penWidthPixels(pen), vk::patternOf(pen.style)};
}

FillLook lookOf(const BrushDesc& brush) {
    if (brush.style != BRUSH_STYLE_SOLID) return {false, 0};
    return {true, brush.color & 0xFFFFFFu};
}

// The style sheet's classes: one for each distinct look of a stroke and one
// for each distinct look of a fill, numbered in the order in which objects
// first use them; pens and brushes that no object uses have none. A drawing
// holds a new pen (and brush) whenever the symbology changes from one element
// to the next, so a drawing of 200,000 elements in 7 colours can hold 200,000
// pens and yet 7 looks; and the time of readers such as librsvg grows with
// the elements times the rules of the sheet, so that with a class for each
// pen it grows with the square of the elements.
//
// Strokes and fills have classes of their own, and an element names one of
// each ("p0 b1"), rather than one class for each pair that objects use: the
// classes then number the stroke looks plus the fill looks, never their
// product, and no stroke's declaration is written twice; the few bytes of a
// second name fall on filled objects alone.
template <class Desc, class Look>
class Classes {
  public:
    explicit Classes(std::vector<Desc> descs)
        : descs_(std::move(descs)), classOf_(descs_.size(), VK_NO_ID) {}

    // Gives the record `id` the class of its look, new when no record used
    // before has the look; ids of no record are left without one.
    void use(int32_t id) {
        if (id < 0 || static_cast<size_t>(id) >= descs_.size() || classOf_[id] != VK_NO_ID) return;
        const auto found = byLook_.emplace(lookOf(descs_[id]), static_cast<int32_t>(first_.size()));
        if (found.second) first_.push_back(id);
        classOf_[id] = found.first->second;
    }
    // The class of record `id`, or VK_NO_ID.
    int32_t classOf(int32_t id) const {
        return id >= 0 && static_cast<size_t>(id) < classOf_.size() ? classOf_[id] : VK_NO_ID;
    }
    int32_t count() const { return static_cast<int32_t>(first_.size()); }
    // The first record of class `c`, whose look the class declares.
    const Desc& record(int32_t c) const { return descs_[first_[c]]; }

  private:
    std::vector<Desc> descs_;
    std::vector<int32_t> classOf_;  // by record id
    std::vector<int32_t> first_;    // by class
    std::unordered_map<Look, int32_t, LookHash> byLook_;
};

using StrokeClasses = Classes<PenDesc, StrokeLook>;
using FillClasses = Classes<BrushDesc, FillLook>;

class SvgBody {
  public:
    SvgBody(TextOut& out, const View& view, const StrokeClasses& strokes, const FillClasses& fills)
        : out_(out), view_(view), strokes_(strokes), fills_(fills) {}

    void add(const VkObject& o) {
        switch (o.header.kind) {
            case OBJECT_KIND_LINE:
                line(o.line);
                break;
            case OBJECT_KIND_POLYGON:
                polygon(o.polygon);
                break;
            case OBJECT_KIND_ELLIPSE:
                ellipse(o.ellipse);
                break;
            default:
                break;
        }
    }

    void finish() { endChain(); }

  private:
    // Consecutive lines of one pen that join up become one polyline.
    void line(const LineObject& l) {
        const bool joins =
            chainOpen_ && l.penId == chainPen_ && l.start.x == last_.x && l.start.y == last_.y;
        if (!joins) {
            endChain();
            out_ << "<polyline";
            classes(l.penId, VK_NO_ID);
            out_ << " points=\"";
            xy(l.start);
            chainOpen_ = true;
            chainPen_ = l.penId;
        }
        out_ << " ";
        xy(l.end);
        last_ = l.end;
    }

    void polygon(const PolygonObject& p) {
        endChain();
        out_ << "<polygon";
        classes(p.penId, p.brushId);
        out_ << " points=\"";
        for (int i = 0; i < 4; ++i) {
            if (i) out_ << " ";
            xy(p.corners[i]);
        }
        out_ << "\"/>\n";
    }

    void ellipse(const EllipseObject& e) {
        endChain();
        const double rx = std::fabs(static_cast<double>(e.radii.x));
        const double ry = std::fabs(static_cast<double>(e.radii.y));
        const double rxUnits = rx * view_.zoom, ryUnits = ry * view_.zoom;
        if (!e.fullEllipse) {
            // From start to end counter-clockwise as seen, which is the
            // negative direction once y is flipped: sweep flag 0. The arc is
            // the one the bitmap draws.
            const vk::ArcAngles arc = vk::arcAngles(e.center.x, e.center.y, rx, ry, e.start.x,
                                                    e.start.y, e.end.x, e.end.y);
            if (arc.sweep < vk::kTwoPi) {
                out_ << "<path";
                classes(e.penId, VK_NO_ID);
                out_ << " d=\"M";
                xy(e.start);
                out_ << " A" << rxUnits << " " << ryUnits << " 0 "
                     << (arc.sweep > vk::kPi ? "1" : "0") << " 0 ";
                xy(e.end);
                out_ << "\"/>\n";
                return;
            }
            // Ends at one angle: the whole ellipse, not filled.
        }
        out_ << "<ellipse";
        classes(e.penId, e.fullEllipse ? e.brushId : VK_NO_ID);
        out_ << " cx=\"" << x(e.center) << "\" cy=\"" << y(e.center) << "\" rx=\"" << rxUnits
             << "\" ry=\"" << ryUnits << "\"/>\n";
    }

    void endChain() {
        if (chainOpen_) out_ << "\"/>\n";
        chainOpen_ = false;
    }

    void classes(int32_t pen, int32_t brush) {
        const int32_t stroke = strokes_.classOf(pen), fill = fills_.classOf(brush);
        const bool hasPen = stroke != VK_NO_ID, hasBrush = fill != VK_NO_ID;
        if (!hasPen && !hasBrush) return;
        out_ << " class=\"";
        if (hasPen) out_ << "p" << stroke;
        if (hasPen && hasBrush) out_ << " ";
        if (hasBrush) out_ << "b" << fill;
        out_ << "\"";
    }

    double x(const DrawPoint& p) const { return p.x * view_.zoom - view_.refX; }
    double y(const DrawPoint& p) const { return view_.refY - p.y * view_.zoom; }
    void xy(const DrawPoint& p) { out_ << x(p) << "," << y(p); }

    TextOut& out_;
    const View& view_;
    const StrokeClasses& strokes_;
    const FillClasses& fills_;
    bool chainOpen_ = false;
    int32_t chainPen_ = VK_NO_ID;
    DrawPoint last_{};
};

// The document's start: its size, its view box and the style sheet's start.
void svgStart(TextOut& out, int32_t width, int32_t height, const View& view) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"" << view.boxX << " " << view.boxY << " " << view.boxW << " " << view.boxH
        << "\">\n"
        << "<style>\n";
}

// Pen widths and dashes are those of the bitmap, in pixels of the picture at
// its nominal size.
void penStyle(TextOut& out, int32_t id, const PenDesc& pen, const View& view) {
    const double penWidth = vk::penWidthPixels(pen);
    out << ".p" << id << "{stroke:";
    out.color(pen.color) << ";stroke-width:" << strokeUnits(penWidth, view);
    // As the bitmap draws them: dashes with flat ends, solid strokes with
    // round ones.
    if (const vk::DashPattern* dashes = vk::patternOf(pen.style)) {
        out << ";stroke-dasharray:";
        for (int i = 0; i < dashes->count; ++i)
            out << (i ? " " : "") << strokeUnits(dashes->lengths[i] * penWidth, view);
    } else {
        out << ";stroke-linecap:round";
    }
    out << "}\n";
}

void brushStyle(TextOut& out, int32_t id, const BrushDesc& brush) {
    out << ".b" << id << "{fill:";
    if (brush.style == BRUSH_STYLE_SOLID)
        out.color(brush.color);
    else
        out << "none";
    out << "}\n";
}

// The style sheet's end, the white ground and the start of the drawn group.
void groundAndGroup(TextOut& out, const View& view) {
    out << "</style>\n"
        << "<rect x=\"" << view.boxX << "\" y=\"" << view.boxY << "\" width=\"" << view.boxW
        << "\" height=\"" << view.boxH << "\" fill=\"#ffffff\"/>\n"
        << "<g fill=\"none\" stroke-linejoin=\"round\">\n";
}

}  // namespace

Written writeSvg(std::FILE* file, const Drawing& drawing, int32_t width, int32_t height,
                 std::string& why) {
    DrawingWalk walk(drawing);
    if (!walk.open(why)) return Written::Refused;
    View view;
    if (!viewOf(drawing, walk.extents(), width, height, view, why)) return Written::Refused;
    TextOut out(file);
    const auto going = [&] { return out.ok(); };

    // The classes come first, from a walk over the objects before the one
    // that writes them.
    std::vector<PenDesc> pens;
    std::vector<BrushDesc> brushes;
    pens.reserve(static_cast<size_t>(walk.pens()));
    brushes.reserve(static_cast<size_t>(walk.brushes()));
    const auto pen = [&](int32_t, const PenDesc& p) { pens.push_back(p); };
    if (!walk.eachPen(going, pen, why)) return Written::Refused;
    const auto brush = [&](int32_t, const BrushDesc& b) { brushes.push_back(b); };
    if (!walk.eachBrush(going, brush, why)) return Written::Refused;
    StrokeClasses strokes(std::move(pens));
    FillClasses fills(std::move(brushes));
    const auto use = [&](int32_t, const VkObject& o) {
        const Uses uses = usesOf(o);
        strokes.use(uses.pen);
        fills.use(uses.brush);
    };
    if (!walk.eachObject(going, use, why)) return Written::Refused;

    svgStart(out, width, height, view);
    for (int32_t c = 0; c < strokes.count(); ++c) penStyle(out, c, strokes.record(c), view);
    for (int32_t c = 0; c < fills.count(); ++c) brushStyle(out, c, fills.record(c));
    groundAndGroup(out, view);

    SvgBody body(out, view, strokes, fills);
    const auto object = [&](int32_t, const VkObject& o) { body.add(o); };
    if (!walk.eachObject(going, object, why)) return Written::Refused;
    body.finish();
    out << "</g>\n</svg>\n";

    if (!out.flush()) {
        why = out.failure();
        return Written::Unwritable;
    }
    return Written::Done;
}

}  // namespace host
