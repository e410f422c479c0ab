// JSON: extents, pens, brushes, and every object in drawing order.
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/host/drawing_walk.h"
#include "toolkit/host/drawing_writers.h"
#include "toolkit/host/text_out.h"

namespace host {

namespace {

void point(TextOut& out, const DrawPoint& p) {
    out << "[" << p.x << ", " << p.y << ", " << p.z << "]";
}

// Writes one object as a complete JSON value with no separator around it; writeJson puts that in
// front. The kind decides which member of `o` is read, so each case must touch its own member
// only.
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
            // The comma goes before each corner but the first, so the list has no trailing comma,
            // which JSON forbids.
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
            // A kind with no case of its own still becomes a valid list entry, so the object ids
            // in the output stay complete; the cast has its code written as a number.
            out << "{\"kind\": \"unknown\", \"code\": " << static_cast<int32_t>(o.header.kind)
                << "}";
            break;
    }
}

// The separator before entry `id` of a list, one entry a line.
const char* entryStart(int32_t id) { return id ? ",\n    " : "\n    "; }
// The end of a list of `count` entries.
const char* listEnd(int32_t count) { return count ? "\n  ]" : "]"; }

}  // namespace

std::string extentsJson(const VkExtents& e) {
    // JSON null tells a reader that there are no extents, which four zeros could not.
    if (!e.valid) return "null";
    return "{\"minX\": " + numberText(e.minX) + ", \"minY\": " + numberText(e.minY) +
           ", \"maxX\": " + numberText(e.maxX) + ", \"maxY\": " + numberText(e.maxY) + "}";
}

// The walk is opened before anything is written, so a refusal there leaves `file` untouched. A
// refusal by a later walk leaves an unfinished document in it, which the caller must not keep.
Written writeJson(std::FILE* file, const Drawing& drawing, std::string& why) {
    DrawingWalk walk(drawing);
    if (!walk.open(why)) return Written::Refused;
    TextOut out(file, NumberStyle::WholeAsIntegers);
    const auto going = [&] { return out.ok(); };

    out << "{\n  \"extents\": " << extentsJson(walk.extents());

    out << ",\n  \"pens\": [";
    const auto pen = [&](int32_t id, const PenDesc& p) {
        // The id doubles as the test for the first entry: 0 starts a line without a comma, 1 and
        // above put one first. The walk must therefore count from 0.
        out << entryStart(id) << "{\"id\": " << id << ", \"style\": " << p.style
            << ", \"width\": " << p.width << ", \"color\": \"";
        out.color(p.color) << "\"}";
    };
    if (!walk.eachPen(going, pen, why)) return Written::Refused;
    // With no pens nothing stands between the brackets, and the list closes on the same line as
    // `[]`.
    out << listEnd(walk.pens());

    out << ",\n  \"brushes\": [";
    const auto brush = [&](int32_t id, const BrushDesc& b) {
        out << entryStart(id) << "{\"id\": " << id << ", \"style\": " << b.style
            << ", \"color\": \"";
        out.color(b.color) << "\"}";
    };
    if (!walk.eachBrush(going, brush, why)) return Written::Refused;
    out << listEnd(walk.brushes());

    out << ",\n  \"objects\": [";
    const auto each = [&](int32_t i, const VkObject& o) {
        out << entryStart(i);
        object(out, o);
    };
    if (!walk.eachObject(going, each, why)) return Written::Refused;
    out << listEnd(walk.objects()) << "\n}\n";

    // Single writes are not checked above, so a failed one is reported here, and Done is returned
    // only once the flush has succeeded.
    if (!out.flush()) {
        why = out.failure();
        return Written::Unwritable;
    }
    return Written::Done;
}

}  // namespace host
