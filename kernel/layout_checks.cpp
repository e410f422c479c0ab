// Compile-time checks of the records shared by the filter, the kernels and
// hosts (the host records of the filter's exports are checked beside them,
// in host_layout_checks.cpp).
//
// Descriptors, points and object records hold no pointer: their sizes and
// offsets are the same on every build. The drawing and the bitmap record are
// laid out for a 32-bit build, where every offset is binding; 64-bit builds
// keep their sizes and the offsets of the fields that hold no pointer.
#include "kernel/layout_checks.h"

#include "dgnfilter/records.h"

#if defined(_WIN32)
#include <windows.h>
#endif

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
DGN_CHECK_OFFSET(Drawing, originSet, 228);
DGN_CHECK_OFFSET(Drawing, originX, 232);
DGN_CHECK_OFFSET(Drawing, originY, 240);

DGN_CHECK_OFFSET(BitmapHandle, width, 0);
DGN_CHECK_OFFSET(BitmapHandle, bitsPerPixel, 4);
DGN_CHECK_OFFSET(BitmapHandle, height, 12);
DGN_CHECK_OFFSET(BitmapHandle, bytesPerLine, 20);
DGN_CHECK_OFFSET(BitmapHandle, inheritedSetting, 48);
DGN_CHECK_OFFSET(BitmapHandle, passValue1, 68);
DGN_CHECK_OFFSET(BitmapHandle, passValue2, 72);

// 32-bit builds: pointers and handles of 4 bytes, the drawing's store first.
#if UINTPTR_MAX == 0xFFFFFFFFu
DGN_CHECK_SIZE(void*, 4);
DGN_CHECK_SIZE(DeviceContext, 4);
DGN_CHECK_OFFSET(Drawing, store, 0);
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
