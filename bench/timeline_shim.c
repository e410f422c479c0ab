/* A timeline of one dgnrender run: loaded before the program (LD_PRELOAD),
 * it times the kernel calls that bound the steps of a conversion (the parse
 * ends with vkFinish; then the bitmap's fill, the render, the drawing freed,
 * the rows delivered between rkAccessBitmap and rkReleaseBitmap, the bitmap
 * freed) and the output's fsync and rename, and prints on standard error
 * when each began and ended, in milliseconds from the program's start.
 *
 *   gcc -O2 -shared -fPIC bench/timeline_shim.c -o timeline_shim.so -ldl
 *   LD_PRELOAD=$PWD/timeline_shim.so dgnrender drawing.dgn -W 4096 -o x.bmp -q
 *
 * Each wrapper passes four word-sized arguments on, which covers every call
 * wrapped here (none takes more, none takes floating-point arguments). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <time.h>

/* Declared by hand: the C library's headers declare fsync and rename with
 * their own types. */
typedef struct _IO_FILE FILE;
extern FILE* stderr;
int fprintf(FILE*, const char*, ...);

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static double start;
__attribute__((constructor)) static void begin(void) { start = now(); }
__attribute__((destructor)) static void end(void) {
    fprintf(stderr, "%-18s %8.1f ms\n", "exit", now() - start);
}

#define WRAP(name)                                                                            \
    typedef intptr_t (*name##_type)(intptr_t, intptr_t, intptr_t, intptr_t);                  \
    intptr_t name(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {                           \
        static name##_type next;                                                              \
        if (!next) next = (name##_type)dlsym(RTLD_NEXT, #name);                               \
        const double from = now();                                                            \
        const intptr_t result = next(a, b, c, d);                                             \
        const double to = now();                                                              \
        fprintf(stderr, "%-18s %8.1f -> %8.1f ms (%6.1f)\n", #name, from - start, to - start, \
                to - from);                                                                   \
        return result;                                                                        \
    }

WRAP(vkFinish)
WRAP(rkAllocateBitmap)
WRAP(rkFillBitmap)
WRAP(vkRender)
WRAP(vkDrawingFree)
WRAP(rkAccessBitmap)
WRAP(rkReleaseBitmap)
WRAP(rkFreeBitmap)
WRAP(fsync)
WRAP(rename)
