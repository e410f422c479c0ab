// JSON: extents, pens, brushes, and every object in drawing order.
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/host/drawing_writers.h"
#include "toolkit/host/text_out.h"

namespace host {

namespace {

void point(TextOut& out, const DrawPoint& p) {
    out << "[" << p.x << ", " << p.y << ", " << p.z << "]";
}

void object(TextOut& out, const VkObject& o) {
    switch (o.header.kind) {
        case OBJECT_KIND_LINE:
            out << "{\"kind\": \"line\", \"start\": ";
            point(out, o.line.start);
            out << ", \"end\": ";
            point(out, o.line.end);
            out << ", \"pen\": " << o.line.penId << "}";
            break;
        case OBJECT_KIND_POLYGON:
            out << "{\"kind\": \"polygon\", \"corners\": [";
            for (int i = 0; i < 4; ++i) {
                if (i > 0) out << ", ";
                point(out, o.polygon.corners[i]);
            }
            out << "], \"pen\": " << o.polygon.penId << ", \"brush\": " << o.polygon.brushId << "}";
            break;
        case OBJECT_KIND_ELLIPSE:
            out << "{\"kind\": \"ellipse\", \"full\": "
                << (o.ellipse.fullEllipse ? "true" : "false") << ", \"center\": ";
            point(out, o.ellipse.center);
            out << ", \"radii\": ";
            point(out, o.ellipse.radii);
            out << ", \"start\": ";
            point(out, o.ellipse.start);
            out << ", \"end\": ";
            point(out, o.ellipse.end);
            out << ", \"pen\": " << o.ellipse.penId << ", \"brush\": " << o.ellipse.brushId << "}";
            break;
        default:
            out << "{\"kind\": \"unknown\", \"code\": " << static_cast<int32_t>(o.header.kind)
                << "}";
            break;
    }
}

}  // namespace

bool writeJson(std::FILE* file, const Drawing& drawing, std::string& why) {
    TextOut out(file);
    VkExtents extents;
    const int32_t pens = vkPenCount(&drawing);
    const int32_t brushes = vkBrushCount(&drawing);
    const int32_t objects = vkObjectCount(&drawing);
    if (vkGetExtents(&drawing, &extents) != VK_OK || pens < 0 || brushes < 0 || objects < 0) {
        why = "the drawing cannot be read back";
        return false;
    }

    out << "{\n  \"extents\": ";
    if (extents.valid)
        out << "{\"minX\": " << extents.minX << ", \"minY\": " << extents.minY
            << ", \"maxX\": " << extents.maxX << ", \"maxY\": " << extents.maxY << "}";
    else
        out << "null";

    out << ",\n  \"pens\": [";
    for (int32_t id = 0; id < pens && out.ok(); ++id) {
        PenDesc pen;
        if (vkGetPen(&drawing, id, &pen) != VK_OK) {
            why = "the drawing's pen " + std::to_string(id) + " cannot be read back";
            return false;
        }
        out << (id ? ",\n    " : "\n    ") << "{\"id\": " << id << ", \"style\": " << pen.style
            << ", \"width\": " << pen.width << ", \"color\": \"";
        out.color(pen.color) << "\"}";
    }
    out << (pens ? "\n  ]" : "]");

    out << ",\n  \"brushes\": [";
    for (int32_t id = 0; id < brushes && out.ok(); ++id) {
        BrushDesc brush;
        if (vkGetBrush(&drawing, id, &brush) != VK_OK) {
            why = "the drawing's brush " + std::to_string(id) + " cannot be read back";
            return false;
        }
        out << (id ? ",\n    " : "\n    ") << "{\"id\": " << id << ", \"style\": " << brush.style
            << ", \"color\": \"";
        out.color(brush.color) << "\"}";
    }
    out << (brushes ? "\n  ]" : "]");

    out << ",\n  \"objects\": [";
    for (int32_t i = 0; i < objects && out.ok(); ++i) {
        VkObject o;
        if (vkGetObject(&drawing, i, &o) != VK_OK) {
            why = "the drawing's object " + std::to_string(i) + " cannot be read back";
            return false;
        }
        out << (i ? ",\n    " : "\n    ");
        object(out, o);
    }
    out << (objects ? "\n  ]\n}\n" : "]\n}\n");

    if (!out.flush()) {
        why = out.failure();
        return false;
    }
    return true;
}

}  // namespace host
