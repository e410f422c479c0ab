// The header that every object record handed to the vector kernel begins with.
#ifndef DGN_CONVERT_OBJECTS_H
#define DGN_CONVERT_OBJECTS_H

#include <stdint.h>

#include "dgnfilter/records.h"

namespace dgn {

// The record's own size and its kind (OBJECT_KIND_*); the reserved words 0.
// Each record's layout is checked with the other shared records, in
// kernel/layout_checks.cpp.
template <class Record>
ObjectHeader dgnObjectHeader(uint32_t kind) {
    ObjectHeader header = {};
    header.size = sizeof(Record);
    header.kind = kind;
    return header;
}

}  // namespace dgn

#endif
