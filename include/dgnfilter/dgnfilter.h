/* The DGN filter module as a host sees it: the request records, the row
 * callback and the three exports.
 *
 * Offsets beside the fields are those of a 32-bit build, where they are
 * binding. On 64-bit builds pointers are 8 bytes wide and the fields after
 * them follow the natural layout of the same struct. */
#ifndef DGN_FILTER_DGNFILTER_H
#define DGN_FILTER_DGNFILTER_H

#include <stdint.h>

#include "records.h"
#include "status.h"

#if defined(_WIN32)
#define FLT_CALL __stdcall
#define FLT_CDECL __cdecl
#define FLT_EXPORT
#else
#define FLT_CALL
#define FLT_CDECL
#define FLT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DGN_FORMAT_CODE = 123,
    FLT_DEFAULT_SIZE = 400,
    /* The first word of a design file, its header element: 2D and 3D. */
    DGN_SIGNATURE_2D = 0x0908,
    DGN_SIGNATURE_3D = 0x09C8,
    /* Row flags of the row callback. */
    FLT_ROW_FLAGS = 3,
    FLT_ROW_FIRST = 4,
    FLT_ROW_LAST = 8
};

/* Filled by the information query, and only when it succeeds. */
typedef struct FileInfo {
    uint32_t format; /* 0: DGN_FORMAT_CODE */
    uint32_t hostReserved4[4];
    int32_t width;         /* 20 */
    int32_t height;        /* 24 */
    uint32_t bitsPerPixel; /* 28: 24 */
    uint32_t hostReserved32;
    uint32_t sizeInBytes;   /* 36 */
    char compression[20];   /* 40: "None" */
    uint32_t clearedField1; /* 60: 0 */
    uint32_t clearedField2; /* 64: 0 */
    uint32_t hostReserved68[2];
    uint32_t passValue1; /* 76 */
    uint32_t passValue2; /* 80 */
} FileInfo;

typedef struct InfoRequest {
    uint32_t hostReserved0;
    int32_t fileHandle; /* 4: raster-kernel file handle, opened by the host */
    FileInfo* fileInfo; /* 8 */
#if UINTPTR_MAX == 0xFFFFFFFFu
    uint32_t hostReserved12;
#endif
    uint32_t passValue1; /* 16 */
    uint32_t passValue2; /* 20 */
    uint32_t hostReserved24[9];
    int32_t requestedWidth;  /* 60: 0 or less stands for 400 */
    int32_t requestedHeight; /* 64: 0 or less stands for 400 */
    int32_t fitMode;         /* 68: 1 reports the size unchanged */
} InfoRequest;

/* Save request: requiredValue lies unaligned at byte 1459. */
typedef struct SaveRequest {
    uint32_t firstValue; /* 0 */
    uint8_t hostReserved4[1459 - 4];
    uint8_t requiredValue[4]; /* 1459: 32-bit little-endian, unaligned */
} SaveRequest;

/* Receives one row of the bitmap result. Returns FLT_OK for the next row; any
 * other value ends the delivery and becomes the result of fltLoad. */
typedef int32_t(FLT_CDECL* RowCallback)(uint32_t callbackInfo, BitmapHandle* bitmap,
                                        const uint8_t* rowBuffer, int32_t flags, int32_t row,
                                        int32_t rowCount, uint32_t userData);

typedef struct LoadRequest {
    const char* fileName;    /* 0 */
    BitmapHandle* bitmap;    /* 4: null selects the drawing result */
    RowCallback rowCallback; /* 8 */
    uint32_t userData;       /* 12 */
    uint32_t hostReserved16;
    uint32_t passValue1; /* 20 */
    uint32_t passValue2; /* 24 */
    uint32_t hostReserved28[15];
    uint32_t callbackInfo; /* 88 */
    uint32_t hostReserved92[4];
    int32_t requestedWidth;  /* 108 */
    int32_t requestedHeight; /* 112 */
    int32_t fitMode;         /* 116 */
    Drawing* drawing;        /* 120: drawing result only */
} LoadRequest;

FLT_EXPORT int32_t FLT_CALL fltInfo(InfoRequest* request);
FLT_EXPORT int32_t FLT_CALL fltLoad(LoadRequest* request);
FLT_EXPORT int32_t FLT_CALL fltSave(SaveRequest* request);

/* Function types a host uses to find the exports by name. */
typedef int32_t(FLT_CALL* FltInfoFn)(InfoRequest* request);
typedef int32_t(FLT_CALL* FltLoadFn)(LoadRequest* request);
typedef int32_t(FLT_CALL* FltSaveFn)(SaveRequest* request);

#ifdef __cplusplus
}
#endif

#endif
