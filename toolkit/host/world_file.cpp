// The world file beside a picture, from the transform the picture was drawn
// with.
//
// A bitmap load gives the host rows and nothing of where the drawing lies in
// them, and the filter draws a far drawing relative to a local origin (its
// first point), which the host cannot see either. The transform is taken from
// the render itself: the filter writes its origin into its drawing record's
// origin words before vkRender, and the vector kernel keeps, for the calling
// thread, the transform and origin of its last render (drawnPlace in
// side_channels.h). So the world file holds the very mapping of the pixels,
// in doubles, with no second load and nothing recomputed from the drawing
// result (whose floats step by 128 units at 1.5e9).
#include "toolkit/host/world_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "toolkit/host/outcomes.h"
#include "toolkit/host/raster_writers.h"
#include "toolkit/host/row_receiver.h"

namespace host {

namespace {

// The shortest form of `value` that reads back as the same double.
std::string exactText(double value) {
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

const char* extensionOf(Format format, WorldFile kind) {
    if (kind == WorldFile::Wld) return ".wld";
    return format == Format::Bmp ? ".bpw" : ".pgw";
}

// Rows taken and dropped: --summary wants the picture's place, not its pixels.
class DroppedRows : public RasterWriter {
  public:
    bool begin(std::FILE*, int32_t, int32_t) override { return true; }
    bool row(const uint8_t*) override { return true; }
    bool finish() override { return true; }
};

// The place of the picture the load just drew, which delivered `height` rows:
// false when the kernel tells of no render of that picture.
bool placeDrawn(int32_t height, PicturePlace& place) {
    return drawnPlace(place) && place.height == height && place.width > 0;
}

}  // namespace

std::string worldFileName(const std::string& picture, Format format, WorldFile kind) {
    const size_t dot = picture.find_last_of('.');
    const size_t slash = picture.find_last_of("/\\");
    const bool extended = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (extended ? picture.substr(0, dot) : picture) + extensionOf(format, kind);
}

std::string worldFileText(const PicturePlace& place) {
    return exactText(place.pixelSizeX) + "\n0\n0\n" + exactText(place.pixelSizeY) + "\n" +
           exactText(place.topLeftX) + "\n" + exactText(place.topLeftY) + "\n";
}

bool WorldFileOutput::open(const std::string& picture, Format format, const Conversion& conversion,
                           Outcome& refused) {
    if (conversion.worldFile == WorldFile::None || picture == kStandardOutput) return true;
    name_ = worldFileName(picture, format, conversion.worldFile);
    std::string why;
    switch (file_.open(name_, conversion.keepExisting, why)) {
        case OutputFile::Result::Done:
            active_ = true;
            return true;
        case OutputFile::Result::Exists:
            leftAlone_ = true;
            return true;
        case OutputFile::Result::Failed:
            break;
    }
    refused = unwritable(name_, why);
    return false;
}

Outcome WorldFileOutput::commitWith(OutputFile& picture, const std::string& output,
                                    const std::string& input, int32_t height) {
    if (active_) {
        PicturePlace place;
        if (!placeDrawn(height, place)) return failed(input, "the picture's place is not known");
        if (!place.placed)
            return failed(input,
                          "the drawing has no objects: its picture has no place for " + name_);
        const std::string text = worldFileText(place);
        if (std::fwrite(text.data(), 1, text.size(), file_.stream()) != text.size())
            return unwritable(name_, reasonOf(errno));
    }
    Outcome done = commitOutput(picture, output);
    if (!done.ok || done.keptExisting || !(active_ || leftAlone_)) return done;
    if (leftAlone_) return leftAlone(name_);
    return commitOutput(file_, name_);
}

bool placeOfPicture(const FilterModule& module, const std::string& input, const SizeRequest& size,
                    PicturePlace& place, Outcome& failure) {
    DroppedRows dropped;
    const std::atomic<bool> never{false};
    RowReceiver receiver;
    receiver.writer = &dropped;
    receiver.stop = &never;
    BitmapHandle bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    attach(bitmap, &receiver);
    LoadRequest request = bitmapLoad(input, bitmap, size);
    drawnPlace(place);  // a render of this thread before this load is not this picture's
    const int32_t status = module.load(&request);
    if (!receiver.protocolError.empty()) {
        failure = failed(input, receiver.protocolError);
        return false;
    }
    if (status != FLT_OK) {
        failure = failed(input, loadFailure(status));
        return false;
    }
    if (!receiver.begun || receiver.received != receiver.height ||
        !placeDrawn(receiver.height, place)) {
        failure = failed(input, "the picture's place is not known");
        return false;
    }
    return true;
}

std::string placeText(const PicturePlace& p) {
    auto number = [&](double v) { return p.placed ? exactText(v) : std::string("none"); };
    return "picture-width: " + std::to_string(p.width) + "\n" +
           "picture-height: " + std::to_string(p.height) + "\n" +
           "pixel-size-x: " + number(p.pixelSizeX) + "\n" +
           "pixel-size-y: " + number(p.pixelSizeY) + "\n" + "top-left-x: " + number(p.topLeftX) +
           "\n" + "top-left-y: " + number(p.topLeftY) + "\n";
}

std::string placeJsonMember(const PicturePlace& p) {
    auto number = [&](double v) { return p.placed ? exactText(v) : std::string("null"); };
    return "\"picture\": {\"width\": " + std::to_string(p.width) +
           ", \"height\": " + std::to_string(p.height) +
           ", \"pixelSizeX\": " + number(p.pixelSizeX) +
           ", \"pixelSizeY\": " + number(p.pixelSizeY) + ", \"topLeftX\": " + number(p.topLeftX) +
           ", \"topLeftY\": " + number(p.topLeftY) + "}";
}

}  // namespace host
