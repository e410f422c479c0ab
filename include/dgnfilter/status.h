/* Status codes of the DGN filter module. Every export returns one to the host,
 * and so does every operation inside the module (the element reader, the
 * converters, the driver): they are the module's own, public because hosts
 * test them, and each part of the module includes this header itself. Callers
 * test for FLT_OK and pass any other value up unchanged. */
#ifndef DGN_FILTER_STATUS_H
#define DGN_FILTER_STATUS_H

enum {
    FLT_OK = 1,
    FLT_NO_MEMORY = -1,
    FLT_READ_FAILED = -7,
    FLT_BAD_FORMAT = -9,
    FLT_BAD_PARAMETER = -13,
    FLT_OPEN_FAILED = -14
};

#endif
