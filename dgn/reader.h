// The element reader: one whole element at a time, in a single growing buffer.
#ifndef DGN_DGN_READER_H
#define DGN_DGN_READER_H

#include <stdint.h>

#include "dgn/framing.h"

namespace dgn {

constexpr int32_t kReaderInitialCapacity = 1024;

struct ElementReader {
    int32_t file;           // raster-kernel file handle, not owned; -1 = none
    int32_t elementLength;  // total length of the element in buffer
    int32_t capacity;       // size of buffer in bytes
    uint8_t* buffer;        // the current element, owned
};

// What the conversion makes of an element, by its typeLevel word: the one
// table that the driver's dispatch follows and that a host's inventory of the
// file reports, so that the two cannot disagree. It reads the type, the level
// and the deleted bit alone, so a host takes it with the reader and nothing
// of the conversion. Deleted elements and the types without a converter are
// skipped; a type-5 element is the colour table on level 1 only.
enum ElementUse : int32_t {
    kUseSkipped = 0,
    kUseLine,        // drawn as one segment
    kUseMultiPoint,  // drawn through its vertices: line strings, shapes, curves, B-spline poles
    kUseEllipse,     // drawn as an ellipse
    kUseArc,         // drawn as an elliptical arc
    kUseColorTable,  // not drawn: its colours replace the colour table
};
ElementUse dgnElementUse(uint16_t typeLevel);

void dgnReaderReset(ElementReader* reader);
int32_t dgnReaderOpen(ElementReader* reader, int32_t file);
void dgnReaderClose(ElementReader* reader);
int32_t dgnReadElement(ElementReader* reader);

// Whether the element just read ends the element stream: the end-of-design
// marker, or an element with no words to follow. Nothing after it is read.
bool dgnEndsStream(const ElementReader* reader);

// Verifies the file's first word (DGN_SIGNATURE_2D or DGN_SIGNATURE_3D); on
// success the file is back at byte 0.
int32_t dgnCheckSignature(int32_t file);

}  // namespace dgn

#endif
