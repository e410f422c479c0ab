// Where a picture lies in the drawing's coordinates, as its world file and
// --summary tell it: the transform of the render that drew it (see
// world_file.cpp), or of a bitmap load made for that alone.
#include <cstring>

#include "toolkit/host/outcomes.h"
#include "toolkit/host/raster_writers.h"
#include "toolkit/host/row_receiver.h"
#include "toolkit/host/text_out.h"
#include "toolkit/host/world_file.h"

namespace host {

namespace {

// Rows taken and dropped: --summary wants the picture's place, not its pixels.
class DroppedRows : public RasterWriter {
  public:
    bool begin(std::FILE*, int32_t, int32_t) override { return true; }
    bool row(const uint8_t*) override { return true; }
    bool finish() override { return true; }
};

}  // namespace

bool drawnPicture(int32_t height, PicturePlace& place) {
    return drawnPlace(place) && place.height == height && place.width > 0;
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
        !drawnPicture(receiver.height, place)) {
        failure = failed(input, "the picture's place is not known");
        return false;
    }
    return true;
}

std::string placeText(const PicturePlace& p) {
    auto number = [&](double v) { return p.placed ? shortestText(v) : std::string("none"); };
    return "picture-width: " + std::to_string(p.width) + "\n" +
           "picture-height: " + std::to_string(p.height) + "\n" +
           "pixel-size-x: " + number(p.pixelSizeX) + "\n" +
           "pixel-size-y: " + number(p.pixelSizeY) + "\n" + "top-left-x: " + number(p.topLeftX) +
           "\n" + "top-left-y: " + number(p.topLeftY) + "\n";
}

std::string placeJsonMember(const PicturePlace& p) {
    auto number = [&](double v) { return p.placed ? shortestText(v) : std::string("null"); };
    return "\"picture\": {\"width\": " + std::to_string(p.width) +
           ", \"height\": " + std::to_string(p.height) +
           ", \"pixelSizeX\": " + number(p.pixelSizeX) +
           ", \"pixelSizeY\": " + number(p.pixelSizeY) + ", \"topLeftX\": " + number(p.topLeftX) +
           ", \"topLeftY\": " + number(p.topLeftY) + "}";
}

}  // namespace host
