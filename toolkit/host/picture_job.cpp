// A design file into a picture: one bitmap load whose rows go straight into
// the picture writer.
#include <cstring>
#include <memory>

#include "toolkit/host/conversions.h"
#include "toolkit/host/outcomes.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/raster_writers.h"
#include "toolkit/host/row_receiver.h"
#include "toolkit/host/side_channels.h"
#include "toolkit/host/world_file.h"

namespace host {

namespace {

// One bitmap load of `input`, its rows into `receiver`: the load's status.
int32_t drawRows(const FilterModule& module, const std::string& input, const SizeRequest& size,
                 RowReceiver& receiver) {
    BitmapHandle bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    attach(bitmap, &receiver);
    LoadRequest request = bitmapLoad(input, bitmap, size);
    if (receiver.progress != nullptr) receiver.progress->loading(input, true);
    PicturePlace earlier;
    drawnPlace(earlier);  // a render of this thread before this load is not this picture's
    return module.load(&request);
}

// What became of the rows once the load has returned `status`. The world
// file, when one is asked for, goes in place after the picture.
Outcome outcomeOfRows(const RowReceiver& receiver, int32_t status, const std::string& input,
                      const std::string& output, RasterWriter& writer, OutputFile& file,
                      WorldFileOutput& world) {
    if (receiver.writeFailed) return unwritable(output, writer.failure());
    if (receiver.stopped) return interrupted(input);
    if (!receiver.protocolError.empty()) return failed(input, receiver.protocolError);
    if (status != FLT_OK) return loadRefused(input, status);
    if (!receiver.begun) return failed(input, "the filter delivered no rows");
    if (receiver.received != receiver.height)
        return failed(input, "the filter delivered " + std::to_string(receiver.received) + " of " +
                                 std::to_string(receiver.height) + " rows");
    if (!writer.finish()) return unwritable(output, writer.failure());
    return world.commitWith(file, output, input, receiver.height);
}

}  // namespace

Outcome convertToPicture(const FilterModule& module, const std::string& input,
                         const std::string& output, Format format, const Conversion& conversion,
                         const std::atomic<bool>& stop) {
    std::unique_ptr<RasterWriter> writer =
        format == Format::Png ? makePngWriter() : makeBmpWriter();
    if (!writer) return unwritable(output, "PNG output is not part of this build");

    OutputFile file;
    Outcome refused;
    if (!openOutput(file, output, conversion, refused)) return refused;
    WorldFileOutput world;
    if (!world.open(output, format, conversion, refused)) return refused;

    RowReceiver receiver;
    receiver.writer = writer.get();
    receiver.out = file.stream();
    receiver.stop = &stop;
    receiver.progress = conversion.progress;
    const int32_t status = drawRows(module, input, conversion.size, receiver);
    return outcomeOfRows(receiver, status, input, output, *writer, file, world);
}

Outcome loadPicture(const FilterModule& module, const std::string& input, const SizeRequest& size,
                    RasterWriter& writer, const std::atomic<bool>& stop) {
    RowReceiver receiver;
    receiver.writer = &writer;
    receiver.stop = &stop;
    const int32_t status = drawRows(module, input, size, receiver);
    // The writer holds the rows in memory: only memory can fail it.
    if (receiver.writeFailed) return failed(input, writer.failure());
    if (receiver.stopped) return interrupted(input);
    if (!receiver.protocolError.empty()) return failed(input, receiver.protocolError);
    if (status != FLT_OK) return loadRefused(input, status);
    if (!receiver.begun || receiver.received != receiver.height)
        return failed(input, "the filter delivered " + std::to_string(receiver.received) + " of " +
                                 std::to_string(receiver.height) + " rows");
    if (!writer.finish()) return failed(input, writer.failure());
    Outcome done;
    done.ok = true;
    return done;
}

}  // namespace host
