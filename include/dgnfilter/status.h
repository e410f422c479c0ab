/* Status codes of the DGN filter. Every operation returns one; callers test for
 * FLT_OK and pass any other value up unchanged. */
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
