#include "toolkit/host/job.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "dgnfilter/rasterkernel.h"
#include "toolkit/host/conversions.h"
#include "toolkit/host/outcomes.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/side_channels.h"

namespace host {

bool queryInfo(const FilterModule& module, const std::string& input, const SizeRequest& size,
               FileInfo& info, Outcome& refusal) {
    const int32_t file = rkOpen(input.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) {
        refusal = unopened(input);
        return false;
    }
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    std::memset(&info, 0, sizeof info);
    request.fileHandle = file;
    request.fileInfo = &info;
    request.requestedWidth = size.width;
    request.requestedHeight = size.height;
    request.fitMode = size.fit;
    const int32_t status = module.info(&request);
    if (status != FLT_OK) refusal = queryRefused(input, status, file);
    rkClose(file);
    info.compression[sizeof info.compression - 1] = '\0';
    return status == FLT_OK;
}

namespace {

// A design file is converted by one load, which also fits the picture's
// size. Any other file is first asked about: the query's answer tells why it
// is refused (not a DGN design file, a DGN V8 file, empty). True when the
// load may go ahead; false with the refusal.
bool admitted(const FilterModule& module, const std::string& input, const SizeRequest& size,
              Outcome& refusal) {
    switch (startOf(input)) {
        case FileStart::Unopened:
            refusal = unopened(input);
            return false;
        case FileStart::Other: {
            FileInfo info;
            return queryInfo(module, input, size, info, refusal);
        }
        case FileStart::Design:
            break;
    }
    return true;
}

}  // namespace

// The query computes the byte count in 32-bit arithmetic, which wraps for
// pictures of 4 GiB or more: when its answer is that wrapped count, the whole
// count is reported instead.
uint64_t pictureBytes(const FileInfo& info) {
    if (info.width <= 0 || info.height <= 0 || info.bitsPerPixel != BITMAP_BITS_PER_PIXEL)
        return info.sizeInBytes;
    const uint32_t width = static_cast<uint32_t>(info.width);
    const uint32_t height = static_cast<uint32_t>(info.height);
    const uint32_t wrapped = bitmapRowBytes(width) * height;
    uint64_t exact = 0;
    if (wrapped != info.sizeInBytes ||
        __builtin_mul_overflow(bitmapRowBytes64(width), uint64_t{height}, &exact))
        return info.sizeInBytes;
    return exact;
}

Outcome runInfo(const FilterModule& module, const std::string& input, const SizeRequest& size) {
    FileInfo info;
    Outcome o;
    if (!queryInfo(module, input, size, info, o)) return o;
    o.ok = true;
    o.text = "format: " + std::to_string(info.format) + "\n" +
             "width: " + std::to_string(info.width) + "\n" +
             "height: " + std::to_string(info.height) + "\n" +
             "bits-per-pixel: " + std::to_string(info.bitsPerPixel) + "\n" +
             "size-in-bytes: " + std::to_string(pictureBytes(info)) + "\n" +
             "compression: " + info.compression + "\n";
    return o;
}

Outcome runSummary(const FilterModule& module, const std::string& input, bool json, bool named,
                   const Conversion& conversion) {
    Outcome refusal;
    if (!admitted(module, input, SizeRequest{}, refusal)) return refusal;
    return summarizeDrawing(module, input, json, named, conversion);
}

Outcome runConversion(const FilterModule& module, const std::string& input,
                      const std::string& output, Format format, const Conversion& conversion,
                      const std::atomic<bool>& stop) {
    if (conversion.keepExisting && output != kStandardOutput) {
        std::error_code ec;
        // A link that names nothing is there too.
        if (std::filesystem::exists(std::filesystem::symlink_status(output, ec)))
            return leftAlone(output);
    }
    Outcome refusal;
    if (!admitted(module, input, conversion.size, refusal)) return refusal;
    if (stop.load()) return interrupted(input);
    if (format == Format::Png || format == Format::Bmp)
        return convertToPicture(module, input, output, format, conversion, stop);
    return convertToDrawing(module, input, output, format, conversion, stop);
}

Outcome runPictureLoad(const FilterModule& module, const std::string& input,
                       const SizeRequest& size, RasterWriter& writer,
                       const std::atomic<bool>& stop) {
    Outcome refusal;
    if (!admitted(module, input, size, refusal)) return refusal;
    if (stop.load()) return interrupted(input);
    return loadPicture(module, input, size, writer, stop);
}

Outcome runDrawingLoad(const FilterModule& module, const std::string& input, Drawing& drawing) {
    Outcome refusal;
    if (!admitted(module, input, SizeRequest{}, refusal)) {
        std::memset(&drawing, 0, sizeof drawing);
        return refusal;
    }
    return loadDrawingInto(module, input, drawing);
}

}  // namespace host
