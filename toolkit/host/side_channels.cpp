#include "toolkit/host/side_channels.h"

#include <cstring>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterhost.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorhost.h"

namespace host {

FileStart startOf(const std::string& input) {
    const int32_t file = rkOpen(input.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) return FileStart::Unopened;
    uint8_t head[2] = {0, 0};
    const int32_t got = rkRead(file, head, sizeof head);
    rkClose(file);
    const uint16_t word = static_cast<uint16_t>(head[0] | (head[1] << 8));
    const bool design = got == 2 && (word == DGN_SIGNATURE_2D || word == DGN_SIGNATURE_3D);
    return design ? FileStart::Design : FileStart::Other;
}

RefusedStart refusedStartOf(int32_t file) {
    uint8_t head[4] = {0, 0, 0, 0};
    rkSeek(file, 0, RK_SEEK_SET);
    const int32_t got = rkRead(file, head, sizeof head);
    static const uint8_t ole[4] = {0xD0, 0xCF, 0x11, 0xE0};
    if (got == 4 && std::memcmp(head, ole, 4) == 0) return RefusedStart::CompoundDocument;
    return got == 0 ? RefusedStart::Empty : RefusedStart::Other;
}

FileEnd failedReadEnd() {
    RkShortRead read;
    if (rkLastShortRead(&read) != 1 || read.endOfFile != 1) return FileEnd::Unknown;
    return read.delivered == 0 && read.afterSeek == 1 ? FileEnd::AfterElement
                                                      : FileEnd::InsideElement;
}

int32_t lastOpenError() { return rkLastOpenError(); }

namespace {

PictureShape shapeOf(const RkRowShape& s) {
    return PictureShape{s.width, s.height, s.bytesPerLine};
}

}  // namespace

bool deliveredRows(PictureShape& shape) {
    RkRowShape s;
    if (rkAccessedBitmap(&s) != 1) return false;
    shape = shapeOf(s);
    return true;
}

bool refusedPicture(PictureShape& shape) {
    RkRowShape s;
    if (rkRefusedBitmap(&s) != 1) return false;
    shape = shapeOf(s);
    return true;
}

bool drawnPlace(PicturePlace& place) {
    VkRenderTransform r;
    if (vkTakeRenderTransform(&r) != 1) return false;
    place = PicturePlace{};
    place.width = r.targetWidth;
    place.height = r.targetHeight;
    const VkPictureTransform& t = r.picture;
    if (t.valid != 1 || !(t.scale > 0)) return true;
    // The render puts the drawing's point (x, y) at (deviceX + (x - drawX) *
    // scale, deviceY - (y - drawY) * scale), the centre of pixel (i, j) at
    // (i, j): pixel (0, 0) shows (drawX - deviceX / scale, drawY + deviceY /
    // scale) of the drawing, counted from the origin. The origin is added
    // last, so the one rounding at its magnitude is the last one.
    place.placed = true;
    place.pixelSizeX = 1.0 / t.scale;
    place.pixelSizeY = -1.0 / t.scale;
    place.topLeftX = r.originX + (t.drawX - t.deviceX / t.scale);
    place.topLeftY = r.originY + (t.drawY + t.deviceY / t.scale);
    return true;
}

void setRenderThreads(int32_t threads) {
    vkSetRenderThreads(threads);
    rkSetBitmapThreads(threads);
}

int32_t serveFromMemory(const std::string& name, const uint8_t* bytes, int32_t size) {
    return rkRegisterMemoryFile(name.c_str(), bytes, size);
}

void stopServingFromMemory(const std::string& name) { rkUnregisterMemoryFile(name.c_str()); }

int64_t bytesRead() { return rkBytesRead(); }

bool filesOpen() { return rkOpenFileCount() > 0; }

}  // namespace host
