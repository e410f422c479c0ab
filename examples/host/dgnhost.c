/* A small host of the DGN filter module, built against the installed package.
 * It loads the module at run time, as the toolkit loads its filters (dlopen,
 * then the exports by name with dlsym), and links the two kernels:
 *   - the information query: what the file is, and the picture's size for the
 *     size requested;
 *   - the drawing result: what the drawing holds, read back through the
 *     vector kernel;
 *   - with PICTURE.bmp, the bitmap result of the same request, its rows
 *     written into a BMP file as the row callback receives them.
 * WIDTH and HEIGHT are the requested size (0 or none: 400), fitted to the
 * drawing's shape as `dgnrender -W WIDTH -H HEIGHT` fits it. It is C99 and
 * C++ alike. (On Windows: LoadLibrary of dgnfilter.dll and GetProcAddress.)
 *
 *   dgnhost FILE.dgn [PICTURE.bmp [WIDTH HEIGHT]] */
#include <dgnfilter/bitmaplimit.h>
#include <dgnfilter/dgnfilter.h>
#include <dgnfilter/rasterkernel.h>
#include <dgnfilter/vectorkernel.h>
#include <dgnfilter/vectorreadback.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The module by its SONAME, found through the program's run path. */
#ifndef DGNHOST_MODULE
#define DGNHOST_MODULE "libdgnfilter.so.0"
#endif

/* The most pixel storage one picture may take here: larger requests are
 * refused by the raster kernel (RK_ERROR_TOO_LARGE) instead of drawn. */
#define DGNHOST_BITMAP_LIMIT (64u << 20)

/* The exports, found by name. */
typedef struct Module {
    void* library;
    FltInfoFn info;
    FltLoadFn load;
} Module;

/* dlsym answers an object pointer; the exports are functions. Copying the
 * bytes is the conversion that C and C++ both allow. */
static int openModule(Module* module) {
    void* info;
    void* load;
    module->library = dlopen(DGNHOST_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module->library == NULL) {
        fprintf(stderr, "dgnhost: %s\n", dlerror());
        return 0;
    }
    info = dlsym(module->library, "fltInfo");
    load = dlsym(module->library, "fltLoad");
    if (info == NULL || load == NULL) {
        fprintf(stderr, "dgnhost: %s: no fltInfo or fltLoad\n", DGNHOST_MODULE);
        dlclose(module->library);
        return 0;
    }
    memcpy(&module->info, &info, sizeof info);
    memcpy(&module->load, &load, sizeof load);
    return 1;
}

/* The information query: the file is opened by the host and handed over by
 * its raster-kernel handle. Returns the module's status. */
static int32_t query(const Module* module, const char* name, int32_t width, int32_t height,
                     FileInfo* info) {
    InfoRequest request;
    int32_t file;
    int32_t status;

    file = rkOpen(name, RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) return FLT_OPEN_FAILED;
    memset(&request, 0, sizeof request);
    memset(info, 0, sizeof *info);
    request.fileHandle = file;
    request.fileInfo = info;
    request.requestedWidth = width;
    request.requestedHeight = height;
    request.fitMode = VK_FIT_ASPECT;
    status = module->info(&request);
    rkClose(file);
    return status;
}

/* Counts the drawing's objects by kind and prints them with its pens, brushes
 * and extents. */
static void printDrawing(const Drawing* drawing) {
    int32_t counts[4] = {0, 0, 0, 0};
    int32_t i;
    int32_t objects = vkObjectCount(drawing);
    VkObject object;
    VkExtents extents;

    for (i = 0; i < objects; ++i)
        if (vkGetObject(drawing, i, &object) == VK_OK && object.header.kind < 4)
            ++counts[object.header.kind];
    printf("lines: %d\n", (int)counts[OBJECT_KIND_LINE]);
    printf("polygons: %d\n", (int)counts[OBJECT_KIND_POLYGON]);
    printf("ellipses: %d\n", (int)counts[OBJECT_KIND_ELLIPSE]);
    printf("pens: %d\n", (int)vkPenCount(drawing));
    printf("brushes: %d\n", (int)vkBrushCount(drawing));
    if (vkGetExtents(drawing, &extents) == VK_OK && extents.valid)
        printf("extents: %g %g %g %g\n", extents.minX, extents.minY, extents.maxX, extents.maxY);
}

/* The drawing result: no bitmap, a drawing record of the host's. The module
 * initialises it; the host frees it, whatever the load returned. */
static int32_t loadDrawing(const Module* module, const char* name) {
    LoadRequest request;
    Drawing drawing;
    int32_t status;

    memset(&request, 0, sizeof request);
    memset(&drawing, 0, sizeof drawing);
    request.fileName = name;
    request.drawing = &drawing;
    status = module->load(&request);
    if (status == FLT_OK) printDrawing(&drawing);
    vkDrawingFree(&drawing);
    return status;
}

/* The host's state for the rows of one bitmap load. */
typedef struct Picture {
    FILE* out;
    int32_t width; /* the size the query answered for the same request */
    int32_t height;
    int32_t rows; /* received so far */
} Picture;

static void put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

/* A 24-bit BMP header, top-down (a negative height): the rows go out in the
 * order they arrive, as dgnrender writes them. */
static int writeBmpHeader(FILE* out, int32_t width, int32_t height) {
    unsigned char h[54];
    const uint32_t image = bitmapRowBytes((uint32_t)width) * (uint32_t)height;
    memset(h, 0, sizeof h);
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, image + 54);       /* file size */
    put32(h + 10, 54);              /* offset of the pixels */
    put32(h + 14, 40);              /* BITMAPINFOHEADER */
    put32(h + 18, (uint32_t)width); /* width */
    put32(h + 22, (uint32_t)-height);
    h[26] = 1;  /* planes */
    h[28] = 24; /* bits per pixel */
    put32(h + 34, image);
    put32(h + 38, 2835); /* 72 dots per inch */
    put32(h + 42, 2835);
    return fwrite(h, 1, sizeof h, out) == sizeof h;
}

/* The row callback. `bitmap` is the host's own record, the one the request
 * pointed to: the host keeps a pointer to its state in the record's reserved
 * bytes, which the module neither reads nor writes (userData is 32 bits,
 * too narrow for a pointer on a 64-bit host). Each call brings one row
 * (rowCount 1), top row first: row 0 with FLT_ROW_FIRST, the last with
 * FLT_ROW_LAST, FLT_ROW_FLAGS on every row. The row is 24-bit blue, green,
 * red, valid during the call only. */
static int32_t FLT_CDECL receiveRow(uint32_t callbackInfo, BitmapHandle* bitmap,
                                    const uint8_t* rowBuffer, int32_t flags, int32_t row,
                                    int32_t rowCount, uint32_t userData) {
    static const unsigned char zeros[3] = {0, 0, 0};
    Picture* picture;
    int32_t expected;
    size_t pixels, padding;
    (void)callbackInfo;
    (void)userData;

    memcpy(&picture, bitmap->reserved76, sizeof picture);
    expected = FLT_ROW_FLAGS | (row == 0 ? FLT_ROW_FIRST : 0) |
               (row == picture->height - 1 ? FLT_ROW_LAST : 0);
    pixels = (size_t)picture->width * 3;
    padding = bitmapRowBytes((uint32_t)picture->width) - pixels;
    if (row != picture->rows || row >= picture->height || rowCount != 1 || flags != expected ||
        fwrite(rowBuffer, 1, pixels, picture->out) != pixels ||
        fwrite(zeros, 1, padding, picture->out) != padding) {
        return 0; /* anything but FLT_OK stops the rows and becomes the load's result */
    }
    ++picture->rows;
    return FLT_OK;
}

/* The bitmap result at the size `info` answered for the same request,
 * written into `path`; a picture not delivered whole is removed. */
static int32_t loadPicture(const Module* module, const char* name, int32_t width, int32_t height,
                           const FileInfo* info, const char* path) {
    LoadRequest request;
    BitmapHandle bitmap;
    Picture picture;
    Picture* state = &picture;
    int32_t status;

    memset(&picture, 0, sizeof picture);
    picture.width = info->width;
    picture.height = info->height;
    picture.out = fopen(path, "wb");
    if (picture.out == NULL) {
        perror(path);
        return 0;
    }
    memset(&bitmap, 0, sizeof bitmap);
    memcpy(bitmap.reserved76, &state, sizeof state);

    memset(&request, 0, sizeof request);
    request.fileName = name;
    request.bitmap = &bitmap;
    request.rowCallback = receiveRow;
    request.requestedWidth = width;
    request.requestedHeight = height;
    request.fitMode = VK_FIT_ASPECT;
    status =
        writeBmpHeader(picture.out, picture.width, picture.height) ? module->load(&request) : 0;
    if (status == FLT_OK && picture.rows != picture.height) status = 0;
    if (fclose(picture.out) != 0 && status == FLT_OK) status = 0;
    if (status != FLT_OK) remove(path);
    return status;
}

/* Everything after the module is open; returns the exit status. */
static int run(const Module* module, int argc, char** argv) {
    FileInfo info;
    int32_t width = 0;
    int32_t height = 0;
    int32_t status;

    if (argc == 5) {
        width = (int32_t)atoi(argv[3]);
        height = (int32_t)atoi(argv[4]);
    }
    status = query(module, argv[1], width, height, &info);
    if (status != FLT_OK) {
        fprintf(stderr, "dgnhost: %s: the information query failed (status %d)\n", argv[1],
                (int)status);
        return 1;
    }
    printf("width: %d\nheight: %d\nbits-per-pixel: %u\n", (int)info.width, (int)info.height,
           (unsigned)info.bitsPerPixel);

    status = loadDrawing(module, argv[1]);
    if (status != FLT_OK) {
        fprintf(stderr, "dgnhost: %s: the load failed (status %d)\n", argv[1], (int)status);
        return 1;
    }
    if (argc == 2) return 0;
    status = loadPicture(module, argv[1], width, height, &info, argv[2]);
    if (status != FLT_OK) {
        fprintf(stderr, "dgnhost: %s: the picture failed (status %d)\n", argv[1], (int)status);
        return 1;
    }
    printf("picture: %s\n", argv[2]);
    return 0;
}

int main(int argc, char** argv) {
    Module module;
    int result;

    if (argc != 2 && argc != 3 && argc != 5) {
        fprintf(stderr, "usage: dgnhost FILE.dgn [PICTURE.bmp [WIDTH HEIGHT]]\n");
        return 2;
    }
    if (!openModule(&module)) return 1;
    rkSetBitmapLimit(DGNHOST_BITMAP_LIMIT);
    result = run(&module, argc, argv);
    dlclose(module.library);
    return result;
}
