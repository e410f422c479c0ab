#include "toolkit/host/job.h"

#include <errno.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "kernel/rasterkernel.h"
#include "kernel/vectorkernel.h"
#include "toolkit/host/drawing_writers.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/raster_writers.h"
#include "toolkit/raster/raster_toolkit.h"

namespace host {

namespace {

// What the row callback answers to stop the delivery.
constexpr int32_t kStopRows = 0;

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string openFailure(int error) {
    switch (error) {
        case EISDIR:
            return "cannot be opened: is a directory";
        case EINVAL:
            return "cannot be opened: not a regular file";
        case EFBIG:
            return "cannot be opened: the file is 2 GiB or larger";
        case 0:
            return "cannot be opened";
        default:
            return "cannot be opened: " + reasonOf(error);
    }
}

std::string truncated() { return "ends inside an element (the file is truncated)"; }

std::string otherStatus(int32_t status) {
    return "the filter failed with status " + std::to_string(status);
}

// Why the information query refused `file`; its first bytes tell a DGN V8
// file (an OLE compound document) and an empty file apart.
std::string queryFailure(int32_t status, int32_t file) {
    uint8_t head[4] = {0, 0, 0, 0};
    int32_t got = 0;
    if (status == FLT_BAD_FORMAT || status == FLT_READ_FAILED) {
        rkSeek(file, 0, RK_SEEK_SET);
        got = rkRead(file, head, sizeof head);
    }
    switch (status) {
        case FLT_BAD_FORMAT: {
            static const uint8_t ole[4] = {0xD0, 0xCF, 0x11, 0xE0};
            if (got == 4 && std::memcmp(head, ole, 4) == 0)
                return "a DGN V8 file, which this filter does not read";
            return "not a DGN design file";
        }
        case FLT_READ_FAILED:
            return got == 0 ? "the file is empty" : truncated();
        case FLT_NO_MEMORY:
            return "out of memory";
        default:
            return otherStatus(status);
    }
}

std::string loadFailure(int32_t status, const FileInfo& info) {
    switch (status) {
        case FLT_OPEN_FAILED:
            return openFailure(rkLastOpenError());
        case FLT_READ_FAILED:
            return truncated();
        case FLT_NO_MEMORY:
            return "out of memory";
        case FLT_BAD_FORMAT:
            return "not a DGN design file";
        case RK_ERROR_TOO_LARGE:
            return "the image is too large (" + std::to_string(info.width) + " x " +
                   std::to_string(info.height) + " pixels)";
        default:
            return otherStatus(status);
    }
}

Outcome failed(const std::string& name, const std::string& reason) {
    Outcome o;
    o.message = name + ": " + reason;
    return o;
}

Outcome unwritable(const std::string& output, const std::string& reason) {
    return failed(output, "cannot be written: " + reason);
}

Outcome interrupted(const std::string& input) {
    Outcome o = failed(input, "interrupted, no output written");
    o.interrupted = true;
    return o;
}

// The information query with the host's size request: true with `info`
// filled, or false with the reason.
bool queryInfo(const FilterModule& module, const std::string& input, const SizeRequest& size,
               FileInfo& info, std::string& why) {
    const int32_t file = rkOpen(input.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) {
        why = openFailure(rkLastOpenError());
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
    if (status != FLT_OK) why = queryFailure(status, file);
    rkClose(file);
    info.compression[sizeof info.compression - 1] = '\0';
    return status == FLT_OK;
}

// ---- Bitmap result: rows straight into the writer ------------------------

struct RowReceiver {
    RasterWriter* writer = nullptr;
    int32_t height = 0;
    int32_t received = 0;
    const std::atomic<bool>* stop = nullptr;
    bool stopped = false;
    bool writeFailed = false;
    std::string protocolError;  // rows not as announced
};

// The receiver travels in the host's own bitmap record, in bytes the filter
// neither reads nor writes.
static_assert(sizeof(RowReceiver*) <= sizeof(BitmapHandle::reserved76), "room for a pointer");

void attach(BitmapHandle& bitmap, RowReceiver* receiver) {
    std::memcpy(bitmap.reserved76, &receiver, sizeof receiver);
}

RowReceiver* receiverOf(const BitmapHandle* bitmap) {
    RowReceiver* receiver = nullptr;
    if (bitmap != nullptr) std::memcpy(&receiver, bitmap->reserved76, sizeof receiver);
    return receiver;
}

int32_t takeRow(RowReceiver* r, const uint8_t* rowBuffer, int32_t flags, int32_t row,
                int32_t rowCount) {
    const int32_t expectedFlags =
        FLT_ROW_FLAGS | (row == 0 ? FLT_ROW_FIRST : 0) | (row == r->height - 1 ? FLT_ROW_LAST : 0);
    if (row != r->received || row >= r->height || rowCount != 1 || flags != expectedFlags ||
        rowBuffer == nullptr) {
        r->protocolError = "the filter delivered row " + std::to_string(row) + " (flags " +
                           std::to_string(flags) + ") where row " + std::to_string(r->received) +
                           " of " + std::to_string(r->height) + " was expected";
        return kStopRows;
    }
    if (r->stop->load(std::memory_order_relaxed)) {
        r->stopped = true;
        return kStopRows;
    }
    if (!r->writer->row(rowBuffer)) {
        r->writeFailed = true;
        return kStopRows;
    }
    ++r->received;
    return FLT_OK;
}

// Called from within the filter: nothing may be thrown through it.
int32_t FLT_CDECL receiveRow(uint32_t, BitmapHandle* bitmap, const uint8_t* rowBuffer,
                             int32_t flags, int32_t row, int32_t rowCount, uint32_t) {
    RowReceiver* r = receiverOf(bitmap);
    if (r == nullptr) return kStopRows;
    try {
        return takeRow(r, rowBuffer, flags, row, rowCount);
    } catch (...) {
        r->protocolError = "out of memory";
        return kStopRows;
    }
}

Outcome convertToPicture(const FilterModule& module, const std::string& input,
                         const std::string& output, Format format, const FileInfo& info,
                         const std::atomic<bool>& stop) {
    std::unique_ptr<RasterWriter> writer =
        format == Format::Png ? makePngWriter() : makeBmpWriter();
    if (!writer) return unwritable(output, "PNG output is not part of this build");

    OutputFile file;
    std::string why;
    if (!file.open(output, why)) return unwritable(output, why);
    if (!writer->begin(file.stream(), info.width, info.height))
        return unwritable(output, writer->failure());

    RowReceiver receiver;
    receiver.writer = writer.get();
    receiver.height = info.height;
    receiver.stop = &stop;
    BitmapHandle bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    attach(bitmap, &receiver);

    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = input.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = receiveRow;
    // The load opens the file again, which may have changed since the query:
    // it renders at the size the query fitted, unchanged, so that its rows
    // are the rows the writer expects.
    request.requestedWidth = info.width;
    request.requestedHeight = info.height;
    request.fitMode = VK_FIT_NONE;
    const int32_t status = module.load(&request);

    if (receiver.writeFailed) return unwritable(output, writer->failure());
    if (receiver.stopped) return interrupted(input);
    if (!receiver.protocolError.empty()) return failed(input, receiver.protocolError);
    if (status != FLT_OK) return failed(input, loadFailure(status, info));
    if (receiver.received != info.height)
        return failed(input, "the filter delivered " + std::to_string(receiver.received) + " of " +
                                 std::to_string(info.height) + " rows");
    if (!writer->finish()) return unwritable(output, writer->failure());
    if (!file.commit(why)) return unwritable(output, why);
    Outcome done;
    done.ok = true;
    return done;
}

// ---- Drawing result: read back and written out --------------------------

struct DrawingHolder {
    Drawing drawing;
    DrawingHolder() { std::memset(&drawing, 0, sizeof drawing); }
    ~DrawingHolder() { vkDrawingFree(&drawing); }
};

Outcome convertToDrawing(const FilterModule& module, const std::string& input,
                         const std::string& output, Format format, const FileInfo& info,
                         const std::atomic<bool>& stop) {
    DrawingHolder holder;
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = input.c_str();
    request.drawing = &holder.drawing;
    const int32_t status = module.load(&request);
    if (status != FLT_OK) return failed(input, loadFailure(status, info));
    if (stop.load()) return interrupted(input);

    OutputFile file;
    std::string why;
    if (!file.open(output, why)) return unwritable(output, why);
    const bool written = format == Format::Json ? writeJson(file.stream(), holder.drawing, why)
                                                : writeSvg(file.stream(), holder.drawing,
                                                           info.width, info.height, why);
    if (!written || !file.commit(why)) return unwritable(output, why);
    Outcome done;
    done.ok = true;
    return done;
}

}  // namespace

bool formatOfName(const std::string& name, Format& format) {
    const std::string n = lowerCase(name);
    if (n == "png")
        format = Format::Png;
    else if (n == "bmp")
        format = Format::Bmp;
    else if (n == "svg")
        format = Format::Svg;
    else if (n == "json")
        format = Format::Json;
    else
        return false;
    return true;
}

bool formatOfPath(const std::string& path, Format& format) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return formatOfName(path.substr(dot + 1), format);
}

const char* extensionOf(Format format) {
    switch (format) {
        case Format::Png:
            return ".png";
        case Format::Bmp:
            return ".bmp";
        case Format::Svg:
            return ".svg";
        case Format::Json:
            return ".json";
    }
    return "";
}

// The byte count of the picture the query describes. The query computes it
// in 32-bit arithmetic, which wraps for pictures of 4 GiB or more: when its
// answer is that wrapped count, the whole count is reported instead.
static uint64_t pictureBytes(const FileInfo& info) {
    if (info.width <= 0 || info.height <= 0) return info.sizeInBytes;
    const uint32_t width = static_cast<uint32_t>(info.width);
    const uint32_t height = static_cast<uint32_t>(info.height);
    const uint32_t wrapped = (width * info.bitsPerPixel + 31u) / 32u * 4u * height;
    const uint64_t stride = (uint64_t{width} * info.bitsPerPixel + 31) / 32 * 4;
    uint64_t exact = 0;
    if (wrapped != info.sizeInBytes || __builtin_mul_overflow(stride, uint64_t{height}, &exact))
        return info.sizeInBytes;
    return exact;
}

Outcome runInfo(const FilterModule& module, const std::string& input, const SizeRequest& size) {
    FileInfo info;
    std::string why;
    if (!queryInfo(module, input, size, info, why)) return failed(input, why);
    Outcome o;
    o.ok = true;
    o.text = "format: " + std::to_string(info.format) + "\n" +
             "width: " + std::to_string(info.width) + "\n" +
             "height: " + std::to_string(info.height) + "\n" +
             "bits-per-pixel: " + std::to_string(info.bitsPerPixel) + "\n" +
             "size-in-bytes: " + std::to_string(pictureBytes(info)) + "\n" +
             "compression: " + info.compression + "\n";
    return o;
}

Outcome runConversion(const FilterModule& module, const std::string& input,
                      const std::string& output, Format format, const SizeRequest& size,
                      const std::atomic<bool>& stop) {
    // The query first: it tells a file that is not a DGN design file from
    // one that is, and gives the picture's fitted size before any row.
    FileInfo info;
    std::string why;
    if (!queryInfo(module, input, size, info, why)) return failed(input, why);
    if (stop.load()) return interrupted(input);
    if (format == Format::Png || format == Format::Bmp) {
        if (info.width <= 0 || info.height <= 0)
            return failed(input, "the filter reported a picture of " + std::to_string(info.width) +
                                     " x " + std::to_string(info.height) + " pixels");
        return convertToPicture(module, input, output, format, info, stop);
    }
    return convertToDrawing(module, input, output, format, info, stop);
}

}  // namespace host
