// The two checks of a record's layout: a field at its byte offset, a type of
// its size, both at compile time.
#ifndef DGN_KERNEL_LAYOUT_CHECKS_H
#define DGN_KERNEL_LAYOUT_CHECKS_H

#include <stddef.h>

#define DGN_CHECK_OFFSET(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " at " #offset)
#define DGN_CHECK_SIZE(type, bytes) static_assert(sizeof(type) == (bytes), #type " is " #bytes)

#endif
