// The row callback of a bitmap load: rows straight into a picture writer.
#ifndef DGN_TOOLKIT_HOST_ROW_RECEIVER_H
#define DGN_TOOLKIT_HOST_ROW_RECEIVER_H

#include <stdint.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "dgnfilter/dgnfilter.h"
#include "toolkit/host/job.h"
#include "toolkit/host/raster_writers.h"

namespace host {

// What the rows of one load have come to. The picture takes the size of the
// bitmap the rows come from, told at the first row.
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
void attach(BitmapHandle& bitmap, RowReceiver* receiver);

// The row callback for a load whose bitmap has a receiver attached.
int32_t FLT_CDECL receiveRow(uint32_t, BitmapHandle* bitmap, const uint8_t* rowBuffer,
                             int32_t flags, int32_t row, int32_t rowCount, uint32_t);

// The load request of a bitmap result at the size asked for, its rows to
// receiveRow and the receiver attached to `bitmap`.
LoadRequest bitmapLoad(const std::string& input, BitmapHandle& bitmap, const SizeRequest& size);

}  // namespace host

#endif
