// SVG: the drawing as it is seen, y pointing up (the file's y is negated),
// strokes as wide in pixels as the pens at the picture's size, on white.
#include <algorithm>
#include <cmath>

#include "dgnfilter/vectorkernel.h"
#include "toolkit/host/drawing_writers.h"
#include "toolkit/host/text_out.h"
#include "toolkit/vector/dash_patterns.h"

namespace host {

namespace {

constexpr double kPi = 3.14159265358979323846;

class SvgBody {
  public:
    SvgBody(TextOut& out, int32_t pens, int32_t brushes)
        : out_(out), pens_(pens), brushes_(brushes) {}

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
        if (!e.fullEllipse) {
            // From start to end counter-clockwise as seen, which is the
            // negative direction once y is flipped: sweep flag 0.
            const double a0 =
                std::atan2((e.start.y - e.center.y) * rx, (e.start.x - e.center.x) * ry);
            const double a1 = std::atan2((e.end.y - e.center.y) * rx, (e.end.x - e.center.x) * ry);
            double sweep = a1 - a0;
            if (sweep < 0) sweep += 2 * kPi;
            if (sweep > 0) {
                out_ << "<path";
                classes(e.penId, VK_NO_ID);
                out_ << " d=\"M";
                xy(e.start);
                out_ << " A" << rx << " " << ry << " 0 " << (sweep > kPi ? "1" : "0") << " 0 ";
                xy(e.end);
                out_ << "\"/>\n";
                return;
            }
            // Coinciding ends: the whole ellipse, not filled.
        }
        out_ << "<ellipse";
        classes(e.penId, e.fullEllipse ? e.brushId : VK_NO_ID);
        out_ << " cx=\"" << e.center.x << "\" cy=\"" << -e.center.y << "\" rx=\"" << rx
             << "\" ry=\"" << ry << "\"/>\n";
    }

    void endChain() {
        if (chainOpen_) out_ << "\"/>\n";
        chainOpen_ = false;
    }

    void classes(int32_t pen, int32_t brush) {
        const bool hasPen = pen >= 0 && pen < pens_;
        const bool hasBrush = brush >= 0 && brush < brushes_;
        if (!hasPen && !hasBrush) return;
        out_ << " class=\"";
        if (hasPen) out_ << "p" << pen;
        if (hasPen && hasBrush) out_ << " ";
        if (hasBrush) out_ << "b" << brush;
        out_ << "\"";
    }

    void xy(const DrawPoint& p) { out_ << p.x << "," << -p.y; }

    TextOut& out_;
    int32_t pens_, brushes_;
    bool chainOpen_ = false;
    int32_t chainPen_ = VK_NO_ID;
    DrawPoint last_{};
};

}  // namespace

bool writeSvg(std::FILE* file, const Drawing& drawing, int32_t width, int32_t height,
              std::string& why) {
    TextOut out(file);
    VkExtents e;
    const int32_t pens = vkPenCount(&drawing);
    const int32_t brushes = vkBrushCount(&drawing);
    const int32_t objects = vkObjectCount(&drawing);
    if (vkGetExtents(&drawing, &e) != VK_OK || pens < 0 || brushes < 0 || objects < 0) {
        why = "the drawing cannot be read back";
        return false;
    }

    // The extents with a small margin, in the flipped coordinates.
    double left = 0, top = 0, w = width, h = height;
    if (e.valid) {
        const double spanX = e.maxX - e.minX, spanY = e.maxY - e.minY;
        double margin = 0.02 * std::max(spanX, spanY);
        if (!(margin > 0)) margin = 1;
        left = e.minX - margin;
        top = -e.maxY - margin;
        w = spanX + 2 * margin;
        h = spanY + 2 * margin;
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"" << left << " " << top << " " << w << " " << h << "\">\n"
        << "<style>\n";
    // Pen widths are pixels of the picture at its nominal size: user units of
    // the view box times the pixels they cover.
    const double unitsPerPixel = std::max(w / width, h / height);
    // Printed as floats: enough digits for a stroke.
    auto units = [&](double pixels) {
        return static_cast<double>(static_cast<float>(pixels * unitsPerPixel));
    };
    for (int32_t id = 0; id < pens && out.ok(); ++id) {
        PenDesc pen;
        if (vkGetPen(&drawing, id, &pen) != VK_OK) {
            why = "the drawing's pen " + std::to_string(id) + " cannot be read back";
            return false;
        }
        const int32_t penWidth = std::max<int32_t>(1, pen.width);
        out << ".p" << id << "{stroke:";
        out.color(pen.color) << ";stroke-width:" << units(penWidth);
        if (const vk::DashPattern* dashes = vk::patternOf(pen.style)) {
            out << ";stroke-dasharray:";
            for (int i = 0; i < dashes->count; ++i)
                out << (i ? " " : "") << units(dashes->lengths[i] * penWidth);
        }
        out << "}\n";
    }
    for (int32_t id = 0; id < brushes && out.ok(); ++id) {
        BrushDesc brush;
        if (vkGetBrush(&drawing, id, &brush) != VK_OK) {
            why = "the drawing's brush " + std::to_string(id) + " cannot be read back";
            return false;
        }
        out << ".b" << id << "{fill:";
        if (brush.style == BRUSH_STYLE_SOLID)
            out.color(brush.color);
        else
            out << "none";
        out << "}\n";
    }
    out << "</style>\n"
        << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << w << "\" height=\"" << h
        << "\" fill=\"#ffffff\"/>\n"
        << "<g fill=\"none\" stroke-linejoin=\"round\">\n";

    SvgBody body(out, pens, brushes);
    for (int32_t i = 0; i < objects && out.ok(); ++i) {
        VkObject o;
        if (vkGetObject(&drawing, i, &o) != VK_OK) {
            why = "the drawing's object " + std::to_string(i) + " cannot be read back";
            return false;
        }
        body.add(o);
    }
    body.finish();
    out << "</g>\n</svg>\n";

    if (!out.flush()) {
        why = out.failure();
        return false;
    }
    return true;
}

}  // namespace host
