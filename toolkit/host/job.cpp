#include "toolkit/host/job.h"

#include <errno.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/host/drawing_writers.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/raster_writers.h"
#include "toolkit/host/text_out.h"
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
        case ENOMEM:
            return "out of memory";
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
    if (output == kStandardOutput) {
        Outcome o;
        o.message = "standard output cannot be written: " + reason;
        return o;
    }
    return failed(output, "cannot be written: " + reason);
}

// An output that is there already, left alone as asked (-n).
Outcome leftAlone(const std::string& output) {
    Outcome o;
    o.ok = true;
    o.keptExisting = true;
    o.message = output + ": already exists, left alone";
    return o;
}

// The output file opened for a conversion: true, or false with the outcome.
bool openOutput(OutputFile& file, const std::string& output, const Conversion& conversion,
                Outcome& outcome) {
    std::string why;
    switch (file.open(output, conversion.keepExisting, why)) {
        case OutputFile::Result::Done:
            return true;
        case OutputFile::Result::Exists:
            outcome = leftAlone(output);
            return false;
        case OutputFile::Result::Failed:
            break;
    }
    outcome = unwritable(output, why);
    return false;
}

// The output put in place: the outcome of the conversion.
Outcome commitOutput(OutputFile& file, const std::string& output) {
    std::string why;
    switch (file.commit(why)) {
        case OutputFile::Result::Done: {
            Outcome done;
            done.ok = true;
            return done;
        }
        case OutputFile::Result::Exists:
            return leftAlone(output);
        case OutputFile::Result::Failed:
            break;
    }
    return unwritable(output, why);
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

// Whether `input` opens and begins with a signature word of design files. A
// design file is converted by the load alone; any other file goes through the
// information query first, whose answer says what is wrong with it.
enum class Start { Design, Other, Unopened };

Start startOf(const std::string& input, std::string& why) {
    const int32_t file = rkOpen(input.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) {
        why = openFailure(rkLastOpenError());
        return Start::Unopened;
    }
    uint8_t head[2] = {0, 0};
    const int32_t got = rkRead(file, head, sizeof head);
    rkClose(file);
    const uint16_t word = static_cast<uint16_t>(head[0] | (head[1] << 8));
    const bool design = got == 2 && (word == DGN_SIGNATURE_2D || word == DGN_SIGNATURE_3D);
    return design ? Start::Design : Start::Other;
}

// The size requested of the filter, as it reads it: 0 or less stands for 400.
int32_t requested(int32_t n) { return n > 0 ? n : 400; }

// ---- Bitmap result: rows straight into the writer ------------------------

struct RowReceiver {
    RasterWriter* writer = nullptr;
    std::FILE* out = nullptr;
    bool begun = false;  // the writer knows the picture's size
    int32_t height = 0;
    int32_t received = 0;
    const std::atomic<bool>* stop = nullptr;
    Progress* progress = nullptr;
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

// At the first row: the size of the bitmap the rows come from, which the
// picture takes. Rows are read from that bitmap itself, so they always hold
// what the writer takes from them.
bool beginPicture(RowReceiver* r) {
    RkRowShape shape;
    if (rkAccessedBitmap(&shape) != 1 || shape.width <= 0 || shape.height <= 0 ||
        int64_t{shape.bytesPerLine} < int64_t{shape.width} * 3) {
        r->protocolError = "the filter delivered rows of no bitmap that can be read";
        return false;
    }
    r->height = shape.height;
    r->begun = true;
    if (!r->writer->begin(r->out, shape.width, shape.height)) {
        r->writeFailed = true;
        return false;
    }
    return true;
}

int32_t takeRow(RowReceiver* r, const uint8_t* rowBuffer, int32_t flags, int32_t row,
                int32_t rowCount) {
    if (!r->begun && row == 0 && !beginPicture(r)) return kStopRows;
    const int32_t expectedFlags =
        FLT_ROW_FLAGS | (row == 0 ? FLT_ROW_FIRST : 0) | (row == r->height - 1 ? FLT_ROW_LAST : 0);
    if (!r->begun || row != r->received || row >= r->height || rowCount != 1 ||
        flags != expectedFlags || rowBuffer == nullptr) {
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
    if (r->progress != nullptr) r->progress->writing(r->received, r->height);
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

// Why the load refused the file. A picture too large is named with its size,
// which only the query tells once the load has failed.
std::string loadFailureOf(const FilterModule& module, const std::string& input,
                          const SizeRequest& size, int32_t status) {
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    if (status == RK_ERROR_TOO_LARGE) {
        std::string why;
        if (!queryInfo(module, input, size, info, why)) return why;
    }
    return loadFailure(status, info);
}

Outcome convertToPicture(const FilterModule& module, const std::string& input,
                         const std::string& output, Format format, const Conversion& conversion,
                         const std::atomic<bool>& stop) {
    const SizeRequest& size = conversion.size;
    std::unique_ptr<RasterWriter> writer =
        format == Format::Png ? makePngWriter() : makeBmpWriter();
    if (!writer) return unwritable(output, "PNG output is not part of this build");

    OutputFile file;
    Outcome refused;
    if (!openOutput(file, output, conversion, refused)) return refused;

    RowReceiver receiver;
    receiver.writer = writer.get();
    receiver.out = file.stream();
    receiver.stop = &stop;
    receiver.progress = conversion.progress;
    BitmapHandle bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    attach(bitmap, &receiver);

    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = input.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = receiveRow;
    request.requestedWidth = size.width;
    request.requestedHeight = size.height;
    request.fitMode = size.fit;
    if (conversion.progress != nullptr) conversion.progress->loading(input, true);
    const int32_t status = module.load(&request);

    if (receiver.writeFailed) return unwritable(output, writer->failure());
    if (receiver.stopped) return interrupted(input);
    if (!receiver.protocolError.empty()) return failed(input, receiver.protocolError);
    if (status != FLT_OK) return failed(input, loadFailureOf(module, input, size, status));
    if (!receiver.begun) return failed(input, "the filter delivered no rows");
    if (receiver.received != receiver.height)
        return failed(input, "the filter delivered " + std::to_string(receiver.received) + " of " +
                                 std::to_string(receiver.height) + " rows");
    if (!writer->finish()) return unwritable(output, writer->failure());
    return commitOutput(file, output);
}

// ---- Drawing result: read back and written out --------------------------

struct DrawingHolder {
    Drawing drawing;
    DrawingHolder() { std::memset(&drawing, 0, sizeof drawing); }
    ~DrawingHolder() { vkDrawingFree(&drawing); }
};

// The drawing result of `input`: true, or false with the failure.
bool loadDrawing(const FilterModule& module, const std::string& input, const SizeRequest& size,
                 Progress* progress, DrawingHolder& holder, Outcome& failure) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = input.c_str();
    request.drawing = &holder.drawing;
    if (progress != nullptr) progress->loading(input, false);
    const int32_t status = module.load(&request);
    if (status == FLT_OK) return true;
    failure = failed(input, loadFailureOf(module, input, size, status));
    return false;
}

Outcome convertToDrawing(const FilterModule& module, const std::string& input,
                         const std::string& output, Format format, const Conversion& conversion,
                         const std::atomic<bool>& stop) {
    const SizeRequest& size = conversion.size;
    // The output is opened first: one that cannot be written is told at once.
    OutputFile file;
    Outcome outcome;
    if (!openOutput(file, output, conversion, outcome)) return outcome;
    DrawingHolder holder;
    if (!loadDrawing(module, input, size, conversion.progress, holder, outcome)) return outcome;
    if (stop.load()) return interrupted(input);

    // The picture's nominal size, fitted to the drawing as the query fits it.
    int32_t width = requested(size.width), height = requested(size.height);
    if (format == Format::Svg && size.fit != VK_FIT_NONE)
        vkFitSize(&holder.drawing, size.fit, &width, &height);

    if (conversion.progress != nullptr) conversion.progress->writing(0, 0);
    std::string why;
    const bool written = format == Format::Json
                             ? writeJson(file.stream(), holder.drawing, why)
                             : writeSvg(file.stream(), holder.drawing, width, height, why);
    if (!written) return unwritable(output, why);
    return commitOutput(file, output);
}

// What the drawing holds, by kind.
struct Census {
    int32_t lines = 0, polygons = 0, ellipses = 0, pens = 0, brushes = 0;
    VkExtents extents{};
};

bool takeCensus(const Drawing& drawing, Census& census) {
    census.pens = vkPenCount(&drawing);
    census.brushes = vkBrushCount(&drawing);
    const int32_t objects = vkObjectCount(&drawing);
    if (census.pens < 0 || census.brushes < 0 || objects < 0 ||
        vkGetExtents(&drawing, &census.extents) != VK_OK)
        return false;
    for (int32_t i = 0; i < objects; ++i) {
        VkObject object;
        if (vkGetObject(&drawing, i, &object) != VK_OK) return false;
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
    }
    return true;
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

// The same as one JSON object on one line; its extents as in the drawing's JSON.
std::string censusJson(const Census& c, const std::string* file) {
    const VkExtents& e = c.extents;
    std::string json = "{";
    if (file != nullptr) json += "\"file\": " + jsonString(*file) + ", ";
    json +=
        "\"lines\": " + std::to_string(c.lines) + ", \"polygons\": " + std::to_string(c.polygons) +
        ", \"ellipses\": " + std::to_string(c.ellipses) + ", \"pens\": " + std::to_string(c.pens) +
        ", \"brushes\": " + std::to_string(c.brushes) + ", \"extents\": ";
    if (e.valid)
        json += "{\"minX\": " + numberText(e.minX) + ", \"minY\": " + numberText(e.minY) +
                ", \"maxX\": " + numberText(e.maxX) + ", \"maxY\": " + numberText(e.maxY) + "}";
    else
        json += "null";
    return json + "}\n";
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

namespace {

// The byte count of the picture the query describes. The query computes it
// in 32-bit arithmetic, which wraps for pictures of 4 GiB or more: when its
// answer is that wrapped count, the whole count is reported instead.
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

}  // namespace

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

// A design file is converted by one load, which also fits the picture's
// size. Any other file is first asked about: the query's answer tells why it
// is refused (not a DGN design file, a DGN V8 file, empty). True when the
// load may go ahead; false with the reason.
static bool admitted(const FilterModule& module, const std::string& input, const SizeRequest& size,
                     std::string& why) {
    switch (startOf(input, why)) {
        case Start::Unopened:
            return false;
        case Start::Other: {
            FileInfo info;
            return queryInfo(module, input, size, info, why);
        }
        case Start::Design:
            break;
    }
    return true;
}

Outcome runSummary(const FilterModule& module, const std::string& input, bool json, bool named,
                   Progress* progress) {
    std::string why;
    if (!admitted(module, input, SizeRequest{}, why)) return failed(input, why);
    DrawingHolder holder;
    Outcome o;
    if (!loadDrawing(module, input, SizeRequest{}, progress, holder, o)) return o;
    Census census;
    if (!takeCensus(holder.drawing, census))
        return failed(input, "the drawing cannot be read back");
    o.ok = true;
    o.text = json ? censusJson(census, named ? &input : nullptr) : censusText(census);
    return o;
}

Outcome runConversion(const FilterModule& module, const std::string& input,
                      const std::string& output, Format format, const Conversion& conversion,
                      const std::atomic<bool>& stop) {
    if (conversion.keepExisting && output != kStandardOutput) {
        std::error_code ec;
        if (std::filesystem::exists(output, ec)) return leftAlone(output);
    }
    std::string why;
    if (!admitted(module, input, conversion.size, why)) return failed(input, why);
    if (stop.load()) return interrupted(input);
    if (format == Format::Png || format == Format::Bmp)
        return convertToPicture(module, input, output, format, conversion, stop);
    return convertToDrawing(module, input, output, format, conversion, stop);
}

}  // namespace host
