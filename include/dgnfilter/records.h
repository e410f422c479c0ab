/* Records shared by the filter, the raster kernel, the vector kernel and hosts.
 *
 * Every record has a fixed layout: the byte offsets given beside the fields are
 * those of a 32-bit build and are checked there. Records that hold no pointer
 * have the same layout on every build. */
#ifndef DGN_KERNEL_RECORDS_H
#define DGN_KERNEL_RECORDS_H

#include <stdint.h>

#if defined(_WIN32)
#define KERNEL_CALL __stdcall
#else
#define KERNEL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Integer point and rectangle, as the platform's POINT and RECT. */
typedef struct KPoint {
    int32_t x;
    int32_t y;
} KPoint;

typedef struct KRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} KRect;

/* Pen descriptor, 24 bytes. Colours are 0x00BBGGRR. */
typedef struct PenDesc {
    uint32_t size;    /* 0: 24 */
    uint32_t kind;    /* 4: 1 */
    int32_t style;    /* 8: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot */
    int32_t width;    /* 12: width in device pixels, 1 to 32 */
    int32_t reserved; /* 16: 0 */
    uint32_t color;   /* 20 */
} PenDesc;

/* Brush descriptor, 20 bytes. */
typedef struct BrushDesc {
    uint32_t size;    /* 0: 20 */
    uint32_t kind;    /* 4: 1 */
    int32_t style;    /* 8: 0 solid, 1 hollow */
    uint32_t color;   /* 12 */
    int32_t reserved; /* 16: 1 */
} BrushDesc;

enum {
    PEN_STYLE_SOLID = 0,
    PEN_STYLE_DASH = 1,
    PEN_STYLE_DOT = 2,
    PEN_STYLE_DASH_DOT = 3,
    PEN_STYLE_DASH_DOT_DOT = 4,
    BRUSH_STYLE_SOLID = 0,
    BRUSH_STYLE_HOLLOW = 1
};

/* A point of a drawing object, 16 bytes. */
typedef struct DrawPoint {
    float x;        /* 0 */
    float y;        /* 4 */
    float z;        /* 8 */
    uint32_t spare; /* 12: no meaning */
} DrawPoint;

enum { OBJECT_KIND_LINE = 0, OBJECT_KIND_POLYGON = 2, OBJECT_KIND_ELLIPSE = 3 };

/* The four words that every object record starts with. */
typedef struct ObjectHeader {
    uint32_t size;      /* 0: size of the whole record in bytes */
    uint32_t kind;      /* 4: OBJECT_KIND_* */
    uint32_t reserved1; /* 8: 0 */
    uint32_t reserved2; /* 12: 0 */
} ObjectHeader;

/* A straight segment, 52 bytes. */
typedef struct LineObject {
    ObjectHeader header; /* 0: size 52, kind 0 */
    DrawPoint start;     /* 16 */
    DrawPoint end;       /* 32 */
    int32_t penId;       /* 48 */
} LineObject;

/* A four-corner polygon, outlined with its pen and filled with its brush; 88 bytes. */
typedef struct PolygonObject {
    ObjectHeader header;  /* 0: size 88, kind 2 */
    DrawPoint corners[4]; /* 16, 32, 48, 64 */
    int32_t penId;        /* 80 */
    int32_t brushId;      /* 84 */
} PolygonObject;

/* A whole ellipse (fullEllipse 1) or an arc of one from start to end in the
 * direction of increasing angle (fullEllipse 0); 92 bytes. */
typedef struct EllipseObject {
    ObjectHeader header;  /* 0: size 92, kind 3 */
    DrawPoint center;     /* 16 */
    DrawPoint start;      /* 32: arcs only */
    DrawPoint end;        /* 48: arcs only */
    uint32_t fullEllipse; /* 64 */
    DrawPoint radii;      /* 68: x primary, y secondary, z 0 */
    int32_t penId;        /* 84 */
    int32_t brushId;      /* 88: -1 for no fill */
} EllipseObject;

/* The vector kernel's drawing record, 304 bytes on every build. The kernel keeps
 * its object store behind `store`; the other words are free for the user except
 * those named here. `originSet`, `originX` and `originY` say where the drawing's
 * points are counted from: nonzero `originSet` when a point (x, y) of the
 * drawing stands for (originX + x, originY + y) of the file, which the kernel
 * tells with the transform of a render (vkTakeRenderTransform); 0, as
 * vkDrawingInit leaves it, when the points are the file's own. */
typedef struct Drawing {
    void* store;                           /* 0: the kernel's object store, or null */
    uint8_t reserved0[60 - sizeof(void*)]; /* 4 (8 on 64-bit builds) */
    int32_t backgroundMode;                /* 60: BACKGROUND_MODE_* */
    uint8_t reserved64[184 - 64];          /* 64 */
    KRect destinationRect;                 /* 184: left, top, right, bottom */
    uint8_t reserved200[224 - 200];        /* 200 */
    uint32_t backgroundColor;              /* 224: 0x00BBGGRR */
    int32_t originSet;                     /* 228 */
    double originX;                        /* 232 */
    double originY;                        /* 240 */
    uint8_t reserved248[304 - 248];        /* 248 */
} Drawing;

/* Background modes of a drawing: how vkRender treats the destination rectangle. */
enum {
    BACKGROUND_MODE_DRAW_OVER = 0, /* draw over the bitmap as it is */
    BACKGROUND_MODE_PAINT = 1      /* paint it with the background colour first */
};

/* The raster kernel's bitmap record, 156 bytes on every build. The user owns
 * the record; the kernel owns what `pixelStore` refers to once it is allocated.
 * Pixels are 24-bit blue, green, red (BITMAP_BITS_PER_PIXEL), rows padded to
 * 4 bytes (bitmapRowBytes), row 0 at the bottom of the picture. */
typedef struct BitmapHandle {
    int32_t width;         /* 0 */
    int32_t bitsPerPixel;  /* 4 */
    uint32_t state;        /* 8: kernel's bookkeeping */
    int32_t height;        /* 12 */
    uint32_t magic;        /* 16: kernel's mark of a prepared record */
    uint32_t bytesPerLine; /* 20 */
    uint8_t pixelStore[8]; /* 24: the kernel's pointer to the pixels, stored bytewise */
    uint8_t reserved32[48 - 32];
    uint32_t inheritedSetting; /* 48 */
    uint8_t reserved52[68 - 52];
    uint32_t passValue1; /* 68 */
    uint32_t passValue2; /* 72 */
    uint8_t reserved76[156 - 76];
} BitmapHandle;

/* The one pixel format of bitmaps: 24-bit blue, green, red. */
enum { BITMAP_BITS_PER_PIXEL = 24 };

/* Bytes of one row of a bitmap `width` pixels wide, padded to 4. The 32-bit
 * form computes in 32-bit arithmetic as a 32-bit host does (and as the
 * information query's byte count is computed): it wraps for rows of 512 MiB or
 * more, whose bit count passes 2^32. The 64-bit form is exact for every width. */
static inline uint32_t bitmapRowBytes(uint32_t width) {
    return (width * BITMAP_BITS_PER_PIXEL + 31u) / 32u * 4u;
}
static inline uint64_t bitmapRowBytes64(uint32_t width) {
    return ((uint64_t)width * BITMAP_BITS_PER_PIXEL + 31u) / 32u * 4u;
}

/* A device context handle; 0 is none. */
typedef uintptr_t DeviceContext;

#ifdef __cplusplus
}
#endif

#endif
