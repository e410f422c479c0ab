/* A small host of the DGN filter module, built against the installed package:
 * it opens a design file through the raster kernel, asks the module what the
 * file is, loads it as a drawing and prints what the drawing holds, read back
 * through the vector kernel. It is C99 and C++ alike.
 *
 *   dgnhost FILE.dgn */
#include <dgnfilter/dgnfilter.h>
#include <dgnfilter/rasterkernel.h>
#include <dgnfilter/vectorkernel.h>
#include <dgnfilter/vectorreadback.h>
#include <stdio.h>
#include <string.h>

/* The information query: the file is opened by the host and handed over by
 * its raster-kernel handle. Returns the module's status. */
static int32_t query(const char* name, FileInfo* info) {
    InfoRequest request;
    int32_t file;
    int32_t status;

    file = rkOpen(name, RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (file < 0) return FLT_OPEN_FAILED;
    memset(&request, 0, sizeof request);
    memset(info, 0, sizeof *info);
    request.fileHandle = file;
    request.fileInfo = info;
    status = fltInfo(&request);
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

int main(int argc, char** argv) {
    FileInfo info;
    LoadRequest request;
    Drawing drawing;
    int32_t status;

    if (argc != 2) {
        fprintf(stderr, "usage: dgnhost FILE.dgn\n");
        return 2;
    }
    status = query(argv[1], &info);
    if (status != FLT_OK) {
        fprintf(stderr, "dgnhost: %s: the information query failed (status %d)\n", argv[1],
                (int)status);
        return 1;
    }
    printf("width: %d\nheight: %d\nbits-per-pixel: %u\n", (int)info.width, (int)info.height,
           (unsigned)info.bitsPerPixel);

    /* The drawing result: no bitmap, a drawing record of the host's. The
     * module initialises it; the host frees it, whatever the load returned. */
    memset(&request, 0, sizeof request);
    memset(&drawing, 0, sizeof drawing);
    request.fileName = argv[1];
    request.drawing = &drawing;
    status = fltLoad(&request);
    if (status == FLT_OK) printDrawing(&drawing);
    vkDrawingFree(&drawing);
    if (status != FLT_OK) {
        fprintf(stderr, "dgnhost: %s: the load failed (status %d)\n", argv[1], (int)status);
        return 1;
    }
    return 0;
}
