// dgnfilter._dgnfilter: the host library for Python. It loads the filter
// module by its path, as every host does, and answers with what dgnrender
// answers: the query's fields, the picture's pixels, the drawing read back,
// the outputs written whole or not at all, and the same sentences as
// exceptions. The interpreter's lock is released while a file is converted.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <stdint.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "toolkit/host/drawing_walk.h"
#include "toolkit/host/drawing_writers.h"
#include "toolkit/host/formats.h"
#include "toolkit/host/job.h"
#include "toolkit/host/module.h"
#include "toolkit/host/outcomes.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/raster_writers.h"
#include "toolkit/host/side_channels.h"

namespace py = pybind11;

namespace {

// Nothing stops a conversion from Python: an interrupt is seen once it returns.
const std::atomic<bool> kNeverStop{false};

// ---------------------------------------------------------------------------
// Names and sentences

// A path as the system takes it: str, bytes or os.PathLike, encoded as the
// file system encodes names (os.fsencode).
std::string pathOf(const py::handle& path) {
    // fsencode raises TypeError for other types, and pybind11 carries that up as a C++ exception.
    // Since this runs Python code, callers convert their paths before they release the
    // interpreter's lock.
    py::object encoded = py::module_::import("os").attr("fsencode")(path);
    return encoded.cast<std::string>();
}

// Bytes of a name or a sentence back into str, as os.fsdecode does: a name
// that is not UTF-8 keeps its bytes as surrogates.
py::str decoded(const std::string& bytes) {
    // The call returns a new reference, or null with a Python exception already set.
    // reinterpret_steal takes over that reference without adding one, so the string is not leaked.
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), Py_ssize_t(bytes.size()));
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

// The exception that tells a failed outcome: its class by what failed, its
// text the sentence that dgnrender writes after "dgnrender: ".
[[noreturn]] void raiseFailure(const host::Outcome& outcome) {
    // Needs the interpreter's lock, so callers bring an Outcome out of their unlocked block and
    // raise it afterwards. The exception classes live in the package's Python code and are looked
    // up at the time of the failure.
    py::module_ errors = py::module_::import("dgnfilter._errors");
    const py::str message = decoded(outcome.message);
    py::object error;
    switch (outcome.failure) {
        case host::Outcome::Failure::Contents:
            error = errors.attr("FormatError")(message);
            break;
        case host::Outcome::Failure::File: {
            // An error number of 0 means that no system error is known, and Python then sees None
            // in its place.
            py::object number =
                outcome.error != 0 ? py::object(py::int_(outcome.error)) : py::object(py::none());
            error = errors.attr("FileError")(number, message, decoded(outcome.file));
            break;
        }
        case host::Outcome::Failure::Memory:
            error = errors.attr("OutOfMemoryError")(message);
            break;
        default:
            error = errors.attr("Error")(message);
            break;
    }
    // The error is already a built instance, so it is set together with its own type.
    // error_already_set then picks up the pending exception, and pybind11 hands it back to Python
    // at the edge of the bound function.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// For failures that come with no Outcome of their own: the Other kind takes the default branch of
// raiseFailure and becomes the plain Error class.
[[noreturn]] void raiseError(const std::string& message) {
    host::Outcome outcome;
    outcome.message = message;
    outcome.failure = host::Outcome::Failure::Other;
    raiseFailure(outcome);
}

// ---------------------------------------------------------------------------
// The filter module

// This extension's own file, for the module installed beside it.
std::filesystem::path extensionPath() {
    // dladdr tells which loaded file holds a given address. The function passes its own address,
    // so the answer is this extension and not the Python executable.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&extensionPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    // Symbolic links are resolved, so the search for the module starts from the directory where
    // the extension really lies. With the error code given, a failure returns an empty path
    // instead of throwing.
    return std::filesystem::weakly_canonical(info.dli_fname, ec);
}

// The module's path: $DGNFILTER_MODULE, or the module in the library
// directory of the prefix that holds this package (the build tree has the
// same layout).
std::string defaultModulePath() {
    // A variable that is set but empty counts as not set.
    const char* chosen = std::getenv("DGNFILTER_MODULE");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    const std::filesystem::path dir = extensionPath().parent_path();
    // lexically_normal folds ".." steps by text alone, without looking at the disk:
    // /p/lib/a/../m.so becomes /p/lib/m.so. That is also the path shown in error messages and by
    // module_path.
    return (dir / DGN_PYTHON_MODULE_DIR / DGN_MODULE_NAME).lexically_normal().string();
}

// The one filter module of the process with the result of loading it. The lock guards the load and
// the fields that describe it; conversions use the module itself after the lock is released, which
// works because it is not opened again once tried is set.
struct LoadedModule {
    std::mutex lock;
    bool tried = false;
    std::string path;
    std::string why;  // empty when loaded
    host::FilterModule module;
};

LoadedModule& loaded() {
    // Never destroyed: threads may still convert while the interpreter ends.
    static LoadedModule* module = new LoadedModule;
    return *module;
}

// The module, loaded at the first call; the failure raised at every call.
const host::FilterModule& filterModule() {
    LoadedModule& m = loaded();
    // Two threads may make the first call together. The second waits here and then finds the work
    // done, so the module is opened once.
    std::lock_guard<std::mutex> hold(m.lock);
    if (!m.tried) {
        // Set before the attempt, so a failed load is not repeated. Changing DGNFILTER_MODULE
        // after the first call therefore has no effect in the same process.
        m.tried = true;
        m.path = defaultModulePath();
        // An empty why is the mark of success, so an open that fails without a reason must be
        // given one here. Otherwise the next test would hand out a module that is not loaded.
        if (!m.module.open(m.path, m.why) && m.why.empty()) m.why = "it cannot be loaded";
    }
    if (!m.why.empty()) raiseError("the filter module " + m.path + " cannot be loaded: " + m.why);
    // The reference stays valid after the lock is released, because the object behind it lives
    // until the process ends.
    return m.module;
}

// ---------------------------------------------------------------------------
// The size asked for

int32_t fitOf(const py::handle& fit) {
    // The two tables are matched by position: the name at index i stands for the mode at index i,
    // so a new entry must go into both at the same place, and the loop bound of 4 must follow.
    static const char* const kNames[] = {"aspect", "exact", "width", "height"};
    static const int32_t kModes[] = {VK_FIT_ASPECT, VK_FIT_NONE, VK_FIT_KEEP_WIDTH,
                                     VK_FIT_KEEP_HEIGHT};
    // Python's bool is a subclass of int, so it is ruled out by name; without that, fit=True would
    // pass as mode 1.
    if (py::isinstance<py::str>(fit)) {
        const std::string name = fit.cast<std::string>();
        for (int i = 0; i < 4; ++i)
            if (name == kNames[i]) return kModes[i];
    } else if (py::isinstance<py::int_>(fit) && !py::isinstance<py::bool_>(fit)) {
        const long mode = fit.cast<long>();
        // A number is handed on as the mode itself, without going through kModes. Numbers outside
        // 0 to 3 fall through to the same error as unknown names.
        if (mode >= 0 && mode <= 3) return static_cast<int32_t>(mode);
    }
    throw py::value_error("fit " + py::repr(fit).cast<std::string>() +
                          ": not a fit mode (aspect, exact, width, height, or 0 to 3)");
}

int32_t sideOf(long side, const char* name) {
    // The range is checked while the value is still a long, which has 64 bits on common 64-bit
    // Linux systems. Narrowing first could turn a size that is too large into a small, plausible
    // one.
    if (side < 0 || side > INT32_MAX)
        throw py::value_error(std::string(name) + " " + std::to_string(side) +
                              ": not a size in pixels (0 or more; 0 for the default)");
    return static_cast<int32_t>(side);
}

// The request dgnrender makes for -W, -H and --fit, a side of 0 standing for
// one not given: the aspect fit with one side given keeps that side.
host::SizeRequest sizeOf(long width, long height, const py::handle& fit) {
    host::SizeRequest size;
    size.width = sideOf(width, "width");
    size.height = sideOf(height, "height");
    size.fit = fitOf(fit);
    // The comparison is true when exactly one side is given. With aspect, 640 by 0 becomes
    // KEEP_WIDTH and 0 by 200 becomes KEEP_HEIGHT, while 640 by 200 and 0 by 0 stay aspect. Other
    // fit modes pass unchanged whatever the sides are.
    if (size.fit == VK_FIT_ASPECT && (size.width > 0) != (size.height > 0))
        size.fit = size.width > 0 ? VK_FIT_KEEP_WIDTH : VK_FIT_KEEP_HEIGHT;
    return size;
}

int32_t threadsOf(long threads) {
    // Checked before the narrowing to 32 bits, as in sideOf. Zero is refused here, unlike for a
    // side, where it asks for the default.
    if (threads < 1 || threads > 1024)
        throw py::value_error("threads " + std::to_string(threads) + ": not 1 to 1024");
    return static_cast<int32_t>(threads);
}

// ---------------------------------------------------------------------------
// The query

struct Info {
    // A copy of the query's answer that Python can keep, independent of the FileInfo it was filled
    // from. The binding exposes its fields as read-only.
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    uint64_t sizeInBytes = 0;
    std::string compression;
};

Info info(const py::object& path, long width, long height, const py::object& fit) {
    // Arguments are converted and checked before the module is asked for, so a wrong fit or size
    // raises its own error even where the module cannot be loaded.
    const std::string input = pathOf(path);
    const host::SizeRequest size = sizeOf(width, height, fit);
    const host::FilterModule& module = filterModule();
    FileInfo answer;
    host::Outcome refusal;
    bool ok = false;
    {
        // Other Python threads run while this block lasts, so nothing inside it may touch a Python
        // object or raise a Python exception. It works on C++ values and leaves its answer in ok
        // and refusal, which are read once the lock is held again.
        py::gil_scoped_release unlocked;
        ok = host::queryInfo(module, input, size, answer, refusal);
    }
    if (!ok) raiseFailure(refusal);
    Info result;
    result.format = answer.format;
    result.width = answer.width;
    result.height = answer.height;
    result.bitsPerPixel = answer.bitsPerPixel;
    result.sizeInBytes = host::pictureBytes(answer);
    result.compression = answer.compression;
    return result;
}

// ---------------------------------------------------------------------------
// The picture

// Keeps the rows in memory, top row first, as red, green, blue.
class PixelWriter : public host::RasterWriter {
  public:
    // The stream is ignored, since the rows go to memory. On failure the reason is left in
    // failure_ and false is returned.
    bool begin(std::FILE*, int32_t width, int32_t height) override {
        width_ = width;
        height_ = height;
        // Widened before multiplying, because the product can pass 32 bits: 40000 by 30000 pixels
        // need 3,600,000,000 bytes, more than an int32_t holds. Rows are packed with no padding,
        // which the strides in render rely on.
        const size_t bytes = size_t(width) * size_t(height) * 3;
        // The nothrow form gives null instead of an exception, so running out of memory can be
        // reported as a failed begin.
        pixels_.reset(new (std::nothrow) uint8_t[bytes]);
        if (pixels_ == nullptr) {
            failure_ = "out of memory";
            return false;
        }
        next_ = pixels_.get();
        return true;
    }
    // Swaps the first and third byte of each pixel: 10, 20, 30 is stored as 30, 20, 10. next_ runs
    // on from row to row with no check against the end of the buffer, so the caller must send no
    // more than the height given to begin.
    bool row(const uint8_t* bgr) override {
        for (int32_t x = 0; x < width_; ++x, bgr += 3, next_ += 3) {
            next_[0] = bgr[2];
            next_[1] = bgr[1];
            next_[2] = bgr[0];
        }
        return true;
    }
    // Nothing is left to flush, as each row is in place when row returns.
    bool finish() override { return true; }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Gives the buffer away: the caller must free it with delete[], and the writer no longer does.
    uint8_t* release() { return pixels_.release(); }

  private:
    int32_t width_ = 0, height_ = 0;
    std::unique_ptr<uint8_t[]> pixels_;
    uint8_t* next_ = nullptr;
};

py::array render(const py::object& path, long width, long height, const py::object& fit,
                 long threads) {
    const std::string input = pathOf(path);
    const host::SizeRequest size = sizeOf(width, height, fit);
    const int32_t renderThreads = threadsOf(threads);
    const host::FilterModule& module = filterModule();
    PixelWriter writer;
    host::Outcome outcome;
    {
        py::gil_scoped_release unlocked;
        host::setRenderThreads(renderThreads);
        outcome = host::runPictureLoad(module, input, size, writer, kNeverStop);
    }
    // Raised before the pixels are released, so after a failure the writer still owns its buffer
    // and frees it on the way out.
    if (!outcome.ok) raiseFailure(outcome);
    uint8_t* pixels = writer.release();
    // The capsule owns the pixels, and the array holds a reference to the capsule as its base. The
    // picture thus reaches Python without a copy, and its memory lasts as long as the array or a
    // view of it does.
    py::capsule owner(pixels, [](void* p) { delete[] static_cast<uint8_t*>(p); });
    const py::ssize_t h = writer.height(), w = writer.width();
    // The strides are the bytes from one row, pixel and channel to the next. For a picture 320
    // pixels wide they are 960, 3 and 1, matching the packed rows that PixelWriter stores.
    return py::array(py::dtype::of<uint8_t>(), {h, w, py::ssize_t(3)},
                     {w * 3, py::ssize_t(3), py::ssize_t(1)}, pixels, owner);
}

// ---------------------------------------------------------------------------
// The drawing

// The format of `output`, as dgnrender takes it: by the name's extension,
// else the one `format` names. False when neither tells.
bool drawingFormatOf(const std::string& output, const py::object& format, host::Format& chosen) {
    // A name that tells wins, and format is then not even looked at: a.svg with format='json'
    // gives SVG. An unknown format name raises ValueError instead of returning false, so false
    // leaves just the case where format is None.
    if (host::formatOfPath(output, chosen)) return true;
    if (format.is_none()) return false;
    if (!host::formatOfName(format.cast<std::string>(), chosen))
        throw py::value_error("format " + py::repr(format).cast<std::string>() +
                              ": not a format (png, bmp, svg or json)");
    return true;
}

// A drawing result, read back through the vector kernel; freed with it.
class DrawingResult {
  public:
    // The destructor frees the record even when the load failed or did not run, so it must start
    // from known bytes and not from whatever was in memory.
    DrawingResult() { std::memset(&drawing_, 0, sizeof drawing_); }
    // A copy would hold the same record a second time, and both destructors would free it.
    DrawingResult(const DrawingResult&) = delete;
    DrawingResult& operator=(const DrawingResult&) = delete;
    ~DrawingResult() { vkDrawingFree(&drawing_); }

    // This and input() let readDrawing fill the object before Python gets hold of it; they take no
    // lock.
    Drawing& drawing() { return drawing_; }
    std::string& input() { return input_; }

    // The drawing as its JSON or SVG, as dgnrender writes it.
    py::str text(host::Format format, const host::SizeRequest& size) {
        // Both are written by the memory stream and can be relied on once it is closed. The buffer
        // comes from malloc, so it must go back through free.
        char* data = nullptr;
        size_t length = 0;
        std::string why;
        host::Written written = host::Written::Done;
        {
            // The interpreter's lock is given up before lock_ is taken, so a thread waiting for a
            // long read-back does not stop the rest of Python. At the end of the block the order
            // is reversed: lock_ is released first, and no thread holds it while it waits for the
            // interpreter.
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> hold(lock_);
            std::FILE* out = open_memstream(&data, &length);
            if (out == nullptr) {
                why = "out of memory";
                written = host::Written::Unwritable;
            } else {
                written = write(out, format, size, why);
                // Closing flushes what is still buffered, so it can fail after a write that seemed
                // complete. An earlier failure keeps its own reason.
                if (std::fclose(out) != 0 && written == host::Written::Done) {
                    why = "out of memory";
                    written = host::Written::Unwritable;
                }
            }
        }
        // Takes the buffer over before anything can raise, so it is freed on the failure paths as
        // well as after the text is copied into the str.
        std::unique_ptr<char, decltype(&std::free)> held(data, &std::free);
        if (written == host::Written::Refused) raiseFailure(host::failed(input_, why));
        if (written != host::Written::Done) raiseFailure(host::failed(input_, why));
        return py::str(data, length);
    }

    // Into the file `output`, whole or absent. False when it was left alone.
    bool save(const std::string& output, host::Format format, const host::SizeRequest& size,
              bool keepExisting) {
        host::Outcome outcome;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> hold(lock_);
            outcome = saveUnlocked(output, format, size, keepExisting);
        }
        if (!outcome.ok) raiseFailure(outcome);
        return !outcome.keptExisting;
    }

    // Plain arrays of what the drawing holds, for the package to arrange.
    py::dict arrays() {
        // Done in two steps: the drawing is copied into C++ vectors without the interpreter's
        // lock, then the arrays are built with it, since creating Python objects requires it.
        Contents c;
        std::string why;
        bool ok = false;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> hold(lock_);
            ok = collect(c, why);
        }
        if (!ok) raiseFailure(host::failed(input_, why));
        py::dict d;
        // Extents not marked valid are given as None, so that their numbers are not taken for real
        // bounds.
        if (c.extents.valid)
            d["extents"] =
                py::make_tuple(c.extents.minX, c.extents.minY, c.extents.maxX, c.extents.maxY);
        else
            d["extents"] = py::none();
        // The column counts must agree with what collect and take append per record. A line adds
        // two points of three numbers, hence 6; a polygon adds four corners, hence 12. A mismatch
        // would shift values between rows without any error.
        d["pen_colors"] = table(c.penColors, 3);
        d["pen_widths"] = table(c.penWidths, 1);
        d["pen_styles"] = table(c.penStyles, 1);
        d["brush_colors"] = table(c.brushColors, 3);
        d["brush_styles"] = table(c.brushStyles, 1);
        d["line_points"] = table(c.linePoints, 6);
        d["line_ids"] = table(c.lineIds, 2);  // pen, drawing order
        d["polygon_points"] = table(c.polygonPoints, 12);
        d["polygon_ids"] = table(c.polygonIds, 3);         // pen, brush, drawing order
        d["ellipse_points"] = table(c.ellipsePoints, 12);  // center, radii, start, end
        d["ellipse_ids"] = table(c.ellipseIds, 4);         // pen, brush, full, drawing order
        return d;
    }

  private:
    // Flat lists, row after row, with no row count kept: table works it out from the length.
    struct Contents {
        VkExtents extents{};
        std::vector<uint8_t> penColors, brushColors;
        std::vector<int32_t> penWidths, penStyles, brushStyles;
        std::vector<double> linePoints, polygonPoints, ellipsePoints;
        std::vector<int32_t> lineIds, polygonIds, ellipseIds;
    };

    template <class T>
    static py::array table(const std::vector<T>& values, size_t columns) {
        // Twelve values in 6 columns make 2 rows. A table of one column becomes a plain
        // one-dimensional array instead of one of shape (rows, 1).
        const py::ssize_t rows = py::ssize_t(values.size() / columns);
        py::array_t<T> a =
            columns == 1 ? py::array_t<T>({rows}) : py::array_t<T>({rows, py::ssize_t(columns)});
        // The data pointer of an empty vector may be null, which memcpy does not accept even for a
        // length of 0.
        if (!values.empty())
            std::memcpy(a.mutable_data(), values.data(), values.size() * sizeof(T));
        return std::move(a);
    }

    // The red byte is the lowest: 0x336699 is appended as 0x99, 0x66, 0x33.
    static void rgb(std::vector<uint8_t>& to, uint32_t bgr) {
        to.push_back(uint8_t(bgr & 0xFF));
        to.push_back(uint8_t((bgr >> 8) & 0xFF));
        to.push_back(uint8_t((bgr >> 16) & 0xFF));
    }
    // The coordinates are 4 bytes wide, so a double holds them exactly. The spare field is left
    // out, which makes a point three columns.
    static void point(std::vector<double>& to, const DrawPoint& p) {
        to.push_back(double(p.x));
        to.push_back(double(p.y));
        to.push_back(double(p.z));
    }

    bool collect(Contents& c, std::string& why) {
        // The walk reads through the store's cursor, so the caller must hold lock_.
        host::DrawingWalk walk(drawing_);
        if (!walk.open(why)) return false;
        c.extents = walk.extents();
        const auto always = [] { return true; };
        const bool pens = walk.eachPen(
            always,
            [&](int32_t, const PenDesc& p) {
                rgb(c.penColors, p.color);
                c.penWidths.push_back(p.width);
                c.penStyles.push_back(p.style);
            },
            why);
        // The steps are chained: after a failure the later ones do not run, and why keeps the
        // reason of the first that failed.
        const bool brushes = pens && walk.eachBrush(
                                         always,
                                         [&](int32_t, const BrushDesc& b) {
                                             rgb(c.brushColors, b.color);
                                             c.brushStyles.push_back(b.style);
                                         },
                                         why);
        return brushes &&
               walk.eachObject(
                   always, [&](int32_t index, const VkObject& o) { take(c, index, o); }, why);
    }

    // Objects are split into tables by kind, and index keeps their place in the drawing. A line,
    // an ellipse and a line give line_ids rows ending in 0 and 2 and an ellipse_ids row ending in
    // 1, from which the original order can be rebuilt.
    static void take(Contents& c, int32_t index, const VkObject& o) {
        // The header's kind decides which member of the record may be read. Another kind adds no
        // row, so the drawing order numbers can have gaps.
        switch (o.header.kind) {
            case OBJECT_KIND_LINE:
                point(c.linePoints, o.line.start);
                point(c.linePoints, o.line.end);
                c.lineIds.insert(c.lineIds.end(), {o.line.penId, index});
                break;
            case OBJECT_KIND_POLYGON:
                for (const DrawPoint& p : o.polygon.corners) point(c.polygonPoints, p);
                c.polygonIds.insert(c.polygonIds.end(),
                                    {o.polygon.penId, o.polygon.brushId, index});
                break;
            case OBJECT_KIND_ELLIPSE:
                point(c.ellipsePoints, o.ellipse.center);
                point(c.ellipsePoints, o.ellipse.radii);
                point(c.ellipsePoints, o.ellipse.start);
                point(c.ellipsePoints, o.ellipse.end);
                // The order of the points and ids here is the column order that arrays() names.
                // fullEllipse is reduced to 0 or 1, whatever nonzero value the record holds.
                c.ellipseIds.insert(c.ellipseIds.end(),
                                    {o.ellipse.penId, o.ellipse.brushId,
                                     int32_t(o.ellipse.fullEllipse != 0), index});
                break;
            default:
                break;
        }
    }

    host::Written write(std::FILE* out, host::Format format, const host::SizeRequest& size,
                        std::string& why) {
        // JSON carries no picture size, so the size asked for matters for SVG alone. Callers hold
        // lock_ for this function.
        if (format == host::Format::Json) return host::writeJson(out, drawing_, why);
        int32_t width = 0, height = 0;
        host::drawingPictureSize(drawing_, size, width, height);
        return host::writeSvg(out, drawing_, width, height, why);
    }

    // Runs with lock_ held and without the interpreter's lock, which is why failures come back as
    // an Outcome for save to raise.
    host::Outcome saveUnlocked(const std::string& output, host::Format format,
                               const host::SizeRequest& size, bool keepExisting) {
        host::Conversion conversion;
        conversion.keepExisting = keepExisting;
        host::OutputFile file;
        host::Outcome outcome;
        // A false answer ends the job with the outcome openOutput filled in. That need not be a
        // failure: save still looks at keptExisting when the outcome is ok.
        if (!host::openOutput(file, output, conversion, outcome)) return outcome;
        std::string why;
        switch (write(file.stream(), format, size, why)) {
            case host::Written::Done:
                break;
            case host::Written::Refused:
                // A refusal concerns the drawing, so it names the input file; a write error in the
                // next case names the output. Both return before commitOutput, so a partly written
                // file is not committed.
                return host::failed(input_, why);
            case host::Written::Unwritable:
                return host::unwritable(output, why);
        }
        return host::commitOutput(file, output);
    }

    // The record is owned by this object from before the load until the destructor.
    Drawing drawing_;
    // Kept after the load because later failures of text, save and arrays name the file the
    // drawing came from.
    std::string input_;
    // One read-back at a time: the kernel's store is read through a cursor.
    std::mutex lock_;
};

std::unique_ptr<DrawingResult> readDrawing(const py::object& path) {
    const std::string input = pathOf(path);
    const host::FilterModule& module = filterModule();
    // Made before the load so that the record has an owner throughout: if the load fails,
    // raiseFailure unwinds and the destructor frees it.
    auto result = std::make_unique<DrawingResult>();
    result->input() = input;
    host::Outcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = host::runDrawingLoad(module, input, result->drawing());
    }
    if (!outcome.ok) raiseFailure(outcome);
    return result;
}

host::Format textFormatOf(const std::string& name) {
    host::Format format;
    // PNG and BMP are valid format names elsewhere but are refused here, with the same error as an
    // unknown name.
    if (!host::formatOfName(name, format) ||
        (format != host::Format::Svg && format != host::Format::Json))
        throw py::value_error("format '" + name + "': a drawing is written as svg or json");
    return format;
}

// ---------------------------------------------------------------------------
// One conversion

bool convert(const py::object& source, const py::object& destination, long width, long height,
             const py::object& fit, const py::object& format, bool noClobber,
             const py::object& worldFile, long threads) {
    const std::string input = pathOf(source);
    const std::string output = pathOf(destination);
    host::Format chosen = host::Format::Png;
    // The answer is not tested, unlike in save: when neither the name nor format tells, the
    // conversion goes on as PNG instead of failing.
    drawingFormatOf(output, format, chosen);
    host::Conversion conversion;
    conversion.size = sizeOf(width, height, fit);
    conversion.keepExisting = noClobber;
    // None and False both mean no world file. The bool cases are settled before the value is read
    // as a string.
    if (!worldFile.is_none() &&
        !(py::isinstance<py::bool_>(worldFile) && !worldFile.cast<bool>())) {
        // Refused before any work starts, so dst='a.svg' with world_file=True raises ValueError
        // and no file is converted.
        if (chosen != host::Format::Png && chosen != host::Format::Bmp)
            throw py::value_error("world_file: a world file goes beside a PNG or BMP picture");
        if (py::isinstance<py::bool_>(worldFile))
            conversion.worldFile = host::WorldFile::ByFormat;
        else if (worldFile.cast<std::string>() == "wld")
            conversion.worldFile = host::WorldFile::Wld;
        else
            throw py::value_error("world_file " + py::repr(worldFile).cast<std::string>() +
                                  ": True, or 'wld' for NAME.wld");
    }
    const int32_t renderThreads = threadsOf(threads);
    const host::FilterModule& module = filterModule();
    host::Outcome outcome;
    {
        py::gil_scoped_release unlocked;
        host::setRenderThreads(renderThreads);
        outcome = host::runConversion(module, input, output, chosen, conversion, kNeverStop);
    }
    if (!outcome.ok) raiseFailure(outcome);
    // True when the output was written, false when an existing file was kept.
    return !outcome.keptExisting;
}

std::string modulePath() {
    // After the first load this is the path that was tried, even if that load failed or the
    // environment has changed since. Before it, the path is worked out afresh and the module is
    // not loaded.
    LoadedModule& m = loaded();
    {
        std::lock_guard<std::mutex> hold(m.lock);
        if (m.tried) return m.path;
    }
    return defaultModulePath();
}

}  // namespace

// The name given here must match the extension's file name, since Python looks for an init
// function made from it. Functions defined with m.def are the way in; DrawingResult has no
// constructor for Python, so its objects come from read.
PYBIND11_MODULE(_dgnfilter, m) {
    m.doc() = "The DGN filter module, loaded as every host of the toolkit loads it.";

    py::class_<Info>(m, "Info", "What the information query answers for a file.")
        .def_readonly("format", &Info::format, "The toolkit's format number (123).")
        .def_readonly("width", &Info::width, "The picture's width in pixels.")
        .def_readonly("height", &Info::height, "The picture's height in pixels.")
        .def_readonly("bits_per_pixel", &Info::bitsPerPixel, "Always 24.")
        .def_readonly("size_in_bytes", &Info::sizeInBytes,
                      "The bitmap's bytes: rows padded to 4 bytes, times the height.")
        .def_readonly("compression", &Info::compression, "Always 'None'.")
        .def("__repr__",
             [](const Info& i) {
                 return "Info(format=" + std::to_string(i.format) +
                        ", width=" + std::to_string(i.width) +
                        ", height=" + std::to_string(i.height) +
                        ", bits_per_pixel=" + std::to_string(i.bitsPerPixel) +
                        ", size_in_bytes=" + std::to_string(i.sizeInBytes) + ", compression='" +
                        i.compression + "')";
             })
        .def("__eq__", [](const Info& a, const Info& b) {
            // Compares the answers and not the files: two different drawings with the same size
            // and format are equal.
            return a.format == b.format && a.width == b.width && a.height == b.height &&
                   a.bitsPerPixel == b.bitsPerPixel && a.sizeInBytes == b.sizeInBytes &&
                   a.compression == b.compression;
        });

    py::class_<DrawingResult>(m, "DrawingResult",
                              "A drawing result held by the vector kernel (see dgnfilter.Drawing).")
        .def("arrays", &DrawingResult::arrays, "Plain arrays of what the drawing holds.")
        .def(
            "text",
            [](DrawingResult& d, const std::string& format, long width, long height,
               const py::object& fit) {
                // Width, height and fit are checked for JSON too, although they do not change its
                // text.
                return d.text(textFormatOf(format), sizeOf(width, height, fit));
            },
            py::arg("format"), py::arg("width") = 0, py::arg("height") = 0,
            py::arg("fit") = "aspect", "The drawing as dgnrender writes it: 'svg' or 'json'.")
        .def(
            "save",
            [](DrawingResult& d, const py::object& path, const py::object& format, long width,
               long height, const py::object& fit, bool noClobber) {
                const std::string output = pathOf(path);
                host::Format chosen = host::Format::Json;
                // The starting value of chosen is not used as a default: when neither the name nor
                // format tells, the save is refused. A name ending in .png is refused even with
                // format='svg', since the name decides first.
                if (!drawingFormatOf(output, format, chosen) ||
                    (chosen != host::Format::Svg && chosen != host::Format::Json))
                    throw py::value_error(
                        "a drawing is saved as .svg or .json (or name format='svg' or 'json')");
                return d.save(output, chosen, sizeOf(width, height, fit), noClobber);
            },
            py::arg("path"), py::arg("format") = py::none(), py::arg("width") = 0,
            py::arg("height") = 0, py::arg("fit") = "aspect", py::arg("no_clobber") = false,
            "Writes the drawing into a file, whole or not at all.");

    m.def("info", &info, py::arg("path"), py::arg("width") = 0, py::arg("height") = 0,
          py::arg("fit") = "aspect", "The information query's answer for the file at path.");
    m.def("render", &render, py::arg("path"), py::arg("width") = 0, py::arg("height") = 0,
          py::arg("fit") = "aspect", py::arg("threads") = 1,
          "The picture of the file at path: an array (height, width, 3) of uint8, RGB.");
    m.def("read", &readDrawing, py::arg("path"), "The drawing result of the file at path.");
    m.def("convert", &convert, py::arg("src"), py::arg("dst"), py::arg("width") = 0,
          py::arg("height") = 0, py::arg("fit") = "aspect", py::arg("format") = py::none(),
          py::arg("no_clobber") = false, py::arg("world_file") = py::none(), py::arg("threads") = 1,
          "Converts src into dst as dgnrender does.");
    m.def("module_path", &modulePath, "The path of the filter module this package loads.");
}
