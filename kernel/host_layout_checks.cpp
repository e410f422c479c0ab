// Compile-time checks of the host records of the filter's exports. They are
// laid out for a 32-bit build, where every offset is binding; 64-bit builds
// follow the natural layout of the same structs.
#include "dgnfilter/dgnfilter.h"
#include "kernel/layout_checks.h"

// Every build: the records that hold no pointer.
DGN_CHECK_OFFSET(FileInfo, format, 0);
DGN_CHECK_OFFSET(FileInfo, width, 20);
DGN_CHECK_OFFSET(FileInfo, height, 24);
DGN_CHECK_OFFSET(FileInfo, bitsPerPixel, 28);
DGN_CHECK_OFFSET(FileInfo, sizeInBytes, 36);
DGN_CHECK_OFFSET(FileInfo, compression, 40);
static_assert(offsetof(FileInfo, compression) + sizeof(FileInfo{}.compression) <= 60,
              "FileInfo.compression ends before 60");
DGN_CHECK_OFFSET(FileInfo, clearedField1, 60);
DGN_CHECK_OFFSET(FileInfo, clearedField2, 64);
DGN_CHECK_OFFSET(FileInfo, passValue1, 76);
DGN_CHECK_OFFSET(FileInfo, passValue2, 80);

DGN_CHECK_OFFSET(SaveRequest, firstValue, 0);
DGN_CHECK_OFFSET(SaveRequest, requiredValue, 1459);
static_assert(sizeof(SaveRequest{}.requiredValue) == 4, "SaveRequest.requiredValue is 4 bytes");

// 32-bit builds: the records with pointers, at the offsets the host relies on.
#if UINTPTR_MAX == 0xFFFFFFFFu

DGN_CHECK_SIZE(RowCallback, 4);

DGN_CHECK_OFFSET(InfoRequest, fileHandle, 4);
DGN_CHECK_OFFSET(InfoRequest, fileInfo, 8);
DGN_CHECK_OFFSET(InfoRequest, passValue1, 16);
DGN_CHECK_OFFSET(InfoRequest, passValue2, 20);
DGN_CHECK_OFFSET(InfoRequest, requestedWidth, 60);
DGN_CHECK_OFFSET(InfoRequest, requestedHeight, 64);
DGN_CHECK_OFFSET(InfoRequest, fitMode, 68);

DGN_CHECK_OFFSET(LoadRequest, fileName, 0);
DGN_CHECK_OFFSET(LoadRequest, bitmap, 4);
DGN_CHECK_OFFSET(LoadRequest, rowCallback, 8);
DGN_CHECK_OFFSET(LoadRequest, userData, 12);
DGN_CHECK_OFFSET(LoadRequest, passValue1, 20);
DGN_CHECK_OFFSET(LoadRequest, passValue2, 24);
DGN_CHECK_OFFSET(LoadRequest, callbackInfo, 88);
DGN_CHECK_OFFSET(LoadRequest, requestedWidth, 108);
DGN_CHECK_OFFSET(LoadRequest, requestedHeight, 112);
DGN_CHECK_OFFSET(LoadRequest, fitMode, 116);
DGN_CHECK_OFFSET(LoadRequest, drawing, 120);

#endif
