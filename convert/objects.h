// The header that every object record handed to the vector kernel begins with.
#ifndef DGN_CONVERT_OBJECTS_H
#define DGN_CONVERT_OBJECTS_H

#include <stdint.h>

#include "dgnfilter/records.h"

namespace dgn {

static_assert(sizeof(LineObject) == 52, "LineObject layout");
static_assert(sizeof(PolygonObject) == 88, "PolygonObject layout");
static_assert(sizeof(EllipseObject) == 92, "EllipseObject layout");

// The record's own size and its kind (OBJECT_KIND_*); the reserved words 0.
template <class Record>
ObjectHeader dgnObjectHeader(uint32_t kind) {
    ObjectHeader header = {};
    header.size = sizeof(Record);
    header.kind = kind;
    return header;
}

}  // namespace dgn

#endif
