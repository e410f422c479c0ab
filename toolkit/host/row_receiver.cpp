/*
 * Passes the rows of a bitmap load straight to a picture writer, checking each against the one
 * expected. A RowReceiver is attached to the bitmap record before the load; the filter hands that
 * record to receiveRow, which finds the receiver in it. Row 0 begins the picture, later rows must
 * follow in order, and a refused row stops the delivery with the cause left in the receiver.
 */
#include "toolkit/host/row_receiver.h"

#include <cstring>

#include "toolkit/host/side_channels.h"

namespace host {

namespace {

// What the row callback answers to stop the delivery.
constexpr int32_t kStopRows = 0;

static_assert(sizeof(RowReceiver*) <= sizeof(BitmapHandle::reserved76), "room for a pointer");

RowReceiver* receiverOf(const BitmapHandle* bitmap) {
    RowReceiver* receiver = nullptr;
    if (bitmap != nullptr) std::memcpy(&receiver, bitmap->reserved76, sizeof receiver);
    return receiver;
}

// At the first row: the size of the bitmap the rows come from, which the
// picture takes. Rows are read from that bitmap itself, so they always hold
// what the writer takes from them.
bool beginPicture(RowReceiver* r) {
    PictureShape shape;
    // Padding is allowed: a width of 5 needs 15 bytes, so rows of 16 pass. The product is taken in
    // 64 bits because three times a large int32 width would overflow.
    if (!deliveredRows(shape) || shape.width <= 0 || shape.height <= 0 ||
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
    // Must come before the flags are worked out, since it sets the height that tells the last row.
    if (!r->begun && row == 0 && !beginPicture(r)) return kStopRows;
    // In a picture of height 1, row 0 must carry both the first and the last flag.
    const int32_t expectedFlags =
        FLT_ROW_FLAGS | (row == 0 ? FLT_ROW_FIRST : 0) | (row == r->height - 1 ? FLT_ROW_LAST : 0);
    if (!r->begun || row != r->received || row >= r->height || rowCount != 1 ||
        flags != expectedFlags || rowBuffer == nullptr) {
        r->protocolError = "the filter delivered row " + std::to_string(row) + " (flags " +
                           std::to_string(flags) + ") where row " + std::to_string(r->received) +
                           " of " + std::to_string(r->height) + " was expected";
        return kStopRows;
    }
    // Checked before the row is written, so a stopped row is neither written nor counted.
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

}  // namespace

// Only the pointer is copied, so the receiver must outlive the load.
void attach(BitmapHandle& bitmap, RowReceiver* receiver) {
    std::memcpy(bitmap.reserved76, &receiver, sizeof receiver);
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

LoadRequest bitmapLoad(const std::string& input, BitmapHandle& bitmap, const SizeRequest& size) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    // The request borrows the string's characters and the bitmap's address: both must stay in
    // place until the load returns.
    request.fileName = input.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = receiveRow;
    request.requestedWidth = size.width;
    request.requestedHeight = size.height;
    request.fitMode = size.fit;
    return request;
}

}  // namespace host
