// A design file into its drawing: a drawing load, read back and written out
// as SVG or JSON, or summed up with the inventory of the file.
#include <cstring>

#include "dgnfilter/vectorkernel.h"
#include "toolkit/host/conversions.h"
#include "toolkit/host/drawing_walk.h"
#include "toolkit/host/drawing_writers.h"
#include "toolkit/host/inventory.h"
#include "toolkit/host/outcomes.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/text_out.h"
#include "toolkit/host/world_file.h"

namespace host {

namespace {

struct DrawingHolder {
    Drawing drawing;
    DrawingHolder() { std::memset(&drawing, 0, sizeof drawing); }
    ~DrawingHolder() { vkDrawingFree(&drawing); }
};

// The drawing result of `input`: true, or false with the failure.
bool loadDrawing(const FilterModule& module, const std::string& input, Progress* progress,
                 DrawingHolder& holder, Outcome& failure) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = input.c_str();
    request.drawing = &holder.drawing;
    if (progress != nullptr) progress->loading(input, false);
    const int32_t status = module.load(&request);
    if (status == FLT_OK) return true;
    failure = loadRefused(input, status);
    return false;
}

// The size requested of the filter, as it reads it: 0 or less stands for its
// default.
int32_t requested(int32_t n) { return n > 0 ? n : FLT_DEFAULT_SIZE; }

// What the drawing holds, by kind.
struct Census {
    int32_t lines = 0, polygons = 0, ellipses = 0, pens = 0, brushes = 0;
    VkExtents extents{};
};

bool takeCensus(const Drawing& drawing, Census& census) {
    DrawingWalk walk(drawing);
    std::string why;  // one sentence for every failure, below
    if (!walk.open(why)) return false;
    census.pens = walk.pens();
    census.brushes = walk.brushes();
    census.extents = walk.extents();
    const auto always = [] { return true; };
    const auto count = [&](int32_t, const VkObject& object) {
        switch (object.header.kind) {
            case OBJECT_KIND_LINE:
                ++census.lines;
                break;
            case OBJECT_KIND_POLYGON:
                ++census.polygons;
                break;
            case OBJECT_KIND_ELLIPSE:
                ++census.ellipses;
                break;
            default:
                break;
        }
    };
    return walk.eachObject(always, count, why);
}

std::string censusText(const Census& c) {
    const VkExtents& e = c.extents;
    auto coordinate = [&](double v) { return e.valid ? numberText(v) : std::string("none"); };
    return "lines: " + std::to_string(c.lines) + "\n" + "polygons: " + std::to_string(c.polygons) +
           "\n" + "ellipses: " + std::to_string(c.ellipses) + "\n" +
           "pens: " + std::to_string(c.pens) + "\n" + "brushes: " + std::to_string(c.brushes) +
           "\n" + "min-x: " + coordinate(e.minX) + "\n" + "min-y: " + coordinate(e.minY) + "\n" +
           "max-x: " + coordinate(e.maxX) + "\n" + "max-y: " + coordinate(e.maxY) + "\n";
}

// The same as one JSON object on one line, between the members `before` and
// `after` (which begins with its comma); its extents as in the drawing's JSON.
std::string censusJson(const Census& c, const std::string* file, const std::string& before,
                       const std::string& after) {
    std::string json = "{";
    if (file != nullptr) json += "\"file\": " + jsonString(*file) + ", ";
    json += before;
    json +=
        "\"lines\": " + std::to_string(c.lines) + ", \"polygons\": " + std::to_string(c.polygons) +
        ", \"ellipses\": " + std::to_string(c.ellipses) + ", \"pens\": " + std::to_string(c.pens) +
        ", \"brushes\": " + std::to_string(c.brushes) + ", \"extents\": " + extentsJson(c.extents);
    return json + after + "}\n";
}

}  // namespace

Outcome convertToDrawing(const FilterModule& module, const std::string& input,
                         const std::string& output, Format format, const Conversion& conversion,
                         const std::atomic<bool>& stop) {
    const SizeRequest& size = conversion.size;
    // The output is opened first: one that cannot be written is told at once.
    OutputFile file;
    Outcome outcome;
    if (!openOutput(file, output, conversion, outcome)) return outcome;
    DrawingHolder holder;
    if (!loadDrawing(module, input, conversion.progress, holder, outcome)) return outcome;
    if (stop.load()) return interrupted(input);

    // The picture's nominal size, fitted to the drawing as the query fits it.
    int32_t width = 0, height = 0;
    if (format == Format::Svg) drawingPictureSize(holder.drawing, size, width, height);

    if (conversion.progress != nullptr) conversion.progress->writing(0, 0);
    std::string why;
    const Written written = format == Format::Json
                                ? writeJson(file.stream(), holder.drawing, why)
                                : writeSvg(file.stream(), holder.drawing, width, height, why);
    switch (written) {
        case Written::Done:
            break;
        case Written::Refused:  // the input's drawing, which other formats may hold
            return failed(input, why);
        case Written::Unwritable:
            return unwritable(output, why);
    }
    return commitOutput(file, output);
}

void drawingPictureSize(Drawing& drawing, const SizeRequest& size, int32_t& width,
                        int32_t& height) {
    width = requested(size.width);
    height = requested(size.height);
    if (size.fit != VK_FIT_NONE) vkFitSize(&drawing, size.fit, &width, &height);
}

Outcome loadDrawingInto(const FilterModule& module, const std::string& input, Drawing& drawing) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = input.c_str();
    request.drawing = &drawing;
    const int32_t status = module.load(&request);
    if (status != FLT_OK) return loadRefused(input, status);
    Outcome done;
    done.ok = true;
    return done;
}

Outcome summarizeDrawing(const FilterModule& module, const std::string& input, bool json,
                         bool named, const Conversion& conversion) {
    DrawingHolder holder;
    Outcome o;
    if (!loadDrawing(module, input, conversion.progress, holder, o)) return o;
    Census census;
    if (!takeCensus(holder.drawing, census))
        return failed(input, "the drawing cannot be read back");
    // What the file holds comes first, then what the drawing made of it holds.
    Inventory inventory;
    std::string why;
    if (!takeInventory(input, inventory, why)) return failed(input, why);
    // With a world file asked for, where the picture lies: the place its
    // world file would give, after what the drawing holds.
    const bool placing = conversion.worldFile != WorldFile::None;
    PicturePlace place;
    if (placing && !placeOfPicture(module, input, conversion.size, place, o)) return o;
    o.ok = true;
    o.text = json ? censusJson(census, named ? &input : nullptr, inventoryJsonMembers(inventory),
                               placing ? ", " + placeJsonMember(place) : std::string())
                  : inventoryText(inventory) + censusText(census) +
                        (placing ? placeText(place) : std::string());
    return o;
}

}  // namespace host
