// The element reader: one whole element at a time, in a single growing buffer.
#ifndef DGN_DGN_READER_H
#define DGN_DGN_READER_H

#include <stdint.h>

namespace dgn {

constexpr int32_t kReaderInitialCapacity = 1024;

struct ElementReader {
    int32_t file;           // raster-kernel file handle, not owned; -1 = none
    int32_t elementLength;  // total length of the element in buffer
    int32_t capacity;       // size of buffer in bytes
    uint8_t* buffer;        // the current element, owned
};

void dgnReaderReset(ElementReader* reader);
int32_t dgnReaderOpen(ElementReader* reader, int32_t file);
void dgnReaderClose(ElementReader* reader);
int32_t dgnReadElement(ElementReader* reader);

// Verifies the file's first word (DGN_SIGNATURE_2D or DGN_SIGNATURE_3D); on
// success the file is back at byte 0.
int32_t dgnCheckSignature(int32_t file);

}  // namespace dgn

#endif
