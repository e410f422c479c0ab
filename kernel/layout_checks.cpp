// Compile-time checks of the records that cross a library boundary.
//
// Descriptors, points and object records hold no pointer: their sizes and
// offsets are the same on every build. The host records, the drawing and the
// bitmap record are laid out for a 32-bit build, where every offset below is
// binding; 64-bit builds keep only the sizes of the kernel records.
#include <stddef.h>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/records.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#define DGN_CHECK_OFFSET(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " at " #offset)
#define DGN_CHECK_SIZE(type, bytes) static_assert(sizeof(type) == (bytes), #type " is " #bytes)

// Every build.
DGN_CHECK_SIZE(PenDesc, 24);
DGN_CHECK_OFFSET(PenDesc, size, 0);
DGN_CHECK_OFFSET(PenDesc, kind, 4);
DGN_CHECK_OFFSET(PenDesc, style, 8);
DGN_CHECK_OFFSET(PenDesc, width, 12);
DGN_CHECK_OFFSET(PenDesc, reserved, 16);
DGN_CHECK_OFFSET(PenDesc, color, 20);

DGN_CHECK_SIZE(BrushDesc, 20);
DGN_CHECK_OFFSET(BrushDesc, size, 0);
DGN_CHECK_OFFSET(BrushDesc, kind, 4);
DGN_CHECK_OFFSET(BrushDesc, style, 8);
DGN_CHECK_OFFSET(BrushDesc, color, 12);
DGN_CHECK_OFFSET(BrushDesc, reserved, 16);

DGN_CHECK_SIZE(DrawPoint, 16);
DGN_CHECK_OFFSET(DrawPoint, x, 0);
DGN_CHECK_OFFSET(DrawPoint, y, 4);
DGN_CHECK_OFFSET(DrawPoint, z, 8);
DGN_CHECK_OFFSET(DrawPoint, spare, 12);

DGN_CHECK_SIZE(ObjectHeader, 16);
DGN_CHECK_OFFSET(ObjectHeader, size, 0);
DGN_CHECK_OFFSET(ObjectHeader, kind, 4);
DGN_CHECK_OFFSET(ObjectHeader, reserved1, 8);
DGN_CHECK_OFFSET(ObjectHeader, reserved2, 12);

DGN_CHECK_SIZE(LineObject, 52);
DGN_CHECK_OFFSET(LineObject, start, 16);
DGN_CHECK_OFFSET(LineObject, end, 32);
DGN_CHECK_OFFSET(LineObject, penId, 48);

DGN_CHECK_SIZE(PolygonObject, 88);
DGN_CHECK_OFFSET(PolygonObject, corners, 16);
DGN_CHECK_OFFSET(PolygonObject, corners[1], 32);
DGN_CHECK_OFFSET(PolygonObject, corners[2], 48);
DGN_CHECK_OFFSET(PolygonObject, corners[3], 64);
DGN_CHECK_OFFSET(PolygonObject, penId, 80);
DGN_CHECK_OFFSET(PolygonObject, brushId, 84);

DGN_CHECK_SIZE(EllipseObject, 92);
DGN_CHECK_OFFSET(EllipseObject, center, 16);
DGN_CHECK_OFFSET(EllipseObject, start, 32);
DGN_CHECK_OFFSET(EllipseObject, end, 48);
DGN_CHECK_OFFSET(EllipseObject, fullEllipse, 64);
DGN_CHECK_OFFSET(EllipseObject, radii, 68);
DGN_CHECK_OFFSET(EllipseObject, penId, 84);
DGN_CHECK_OFFSET(EllipseObject, brushId, 88);

DGN_CHECK_SIZE(KPoint, 8);
DGN_CHECK_SIZE(KRect, 16);
DGN_CHECK_SIZE(Drawing, 304);
DGN_CHECK_SIZE(BitmapHandle, 156);

// The fields of the drawing and the bitmap record that hold no pointer sit at
// their offsets on every build too.
DGN_CHECK_OFFSET(Drawing, backgroundMode, 60);
DGN_CHECK_OFFSET(Drawing, destinationRect, 184);
DGN_CHECK_OFFSET(Drawing, backgroundColor, 224);

DGN_CHECK_OFFSET(BitmapHandle, width, 0);
DGN_CHECK_OFFSET(BitmapHandle, bitsPerPixel, 4);
DGN_CHECK_OFFSET(BitmapHandle, height, 12);
DGN_CHECK_OFFSET(BitmapHandle, bytesPerLine, 20);
DGN_CHECK_OFFSET(BitmapHandle, inheritedSetting, 48);
DGN_CHECK_OFFSET(BitmapHandle, passValue1, 68);
DGN_CHECK_OFFSET(BitmapHandle, passValue2, 72);

// 32-bit builds: the host records at the offsets the host relies on.
#if UINTPTR_MAX == 0xFFFFFFFFu

DGN_CHECK_SIZE(void*, 4);
DGN_CHECK_SIZE(RowCallback, 4);
DGN_CHECK_SIZE(DeviceContext, 4);

DGN_CHECK_OFFSET(Drawing, store, 0);

DGN_CHECK_OFFSET(InfoRequest, fileHandle, 4);
DGN_CHECK_OFFSET(InfoRequest, fileInfo, 8);
DGN_CHECK_OFFSET(InfoRequest, passValue1, 16);
DGN_CHECK_OFFSET(InfoRequest, passValue2, 20);
DGN_CHECK_OFFSET(InfoRequest, requestedWidth, 60);
DGN_CHECK_OFFSET(InfoRequest, requestedHeight, 64);
DGN_CHECK_OFFSET(InfoRequest, fitMode, 68);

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

// The filter hands the rectangle to the platform's CopyRect, and device
// contexts are the platform's handles.
#if defined(_WIN32)
DGN_CHECK_SIZE(RECT, sizeof(KRect));
DGN_CHECK_OFFSET(RECT, left, offsetof(KRect, left));
DGN_CHECK_OFFSET(RECT, top, offsetof(KRect, top));
DGN_CHECK_OFFSET(RECT, right, offsetof(KRect, right));
DGN_CHECK_OFFSET(RECT, bottom, offsetof(KRect, bottom));
DGN_CHECK_SIZE(POINT, sizeof(KPoint));
static_assert(sizeof(HDC) == sizeof(DeviceContext), "a device context holds an HDC");
#endif
