/* What the raster kernel tells and serves a host that links it, beyond the
 * filter's contract: why an open failed and where a read fell short, the
 * shape of the rows a delivery hands over and of a bitmap refused as too
 * large, how far reading has got, and memory files for designs that are in
 * no file the system can seek. Each tells what the filter's status and rows
 * cannot. It also takes how many threads the calling thread's bitmap fills
 * and frees may use. (The bitmap size limit is in bitmaplimit.h.) */
#ifndef DGN_KERNEL_RASTERHOST_H
#define DGN_KERNEL_RASTERHOST_H

#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The shape of the rows of a bitmap. */
typedef struct RkRowShape {
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;
} RkRowShape;

/* Fills `shape` with the size of the bitmap whose rows the calling thread
 * reads, from its rkAccessBitmap to its rkReleaseBitmap: a row callback called
 * during a delivery learns from it what the rows it receives hold. Returns 1,
 * or 0 when the thread reads no bitmap's rows (the bitmap released or freed). */
int32_t KERNEL_CALL rkAccessedBitmap(RkRowShape* shape);

/* Fills `shape` with the size of the bitmap whose storage the calling
 * thread's last rkAllocateBitmap refused as too large (RK_ERROR_TOO_LARGE):
 * a host whose load failed so can name the picture's size. `bytesPerLine` is
 * 0 when one row alone is longer than it holds. Returns 1, or 0 when that
 * call refused no bitmap as too large or the thread made none. */
int32_t KERNEL_CALL rkRefusedBitmap(RkRowShape* shape);

/* How many threads in all rkFillBitmap and rkFreeBitmap may use for the
 * bitmaps the calling thread fills and frees (1, the default: only the
 * calling thread). A large bitmap's rows are then filled, and its memory
 * given back, by several threads at once; the bytes are the same. Values
 * below 1 count as 1; returns the value it replaces. */
int32_t KERNEL_CALL rkSetBitmapThreads(int32_t threads);

/* Files opened with rkOpen and not yet closed, over all threads. */
int32_t KERNEL_CALL rkOpenFileCount(void);

/* Bytes read from files opened with rkOpen, over all threads: how far a
 * reader has got through a file, for a progress report. */
int64_t KERNEL_CALL rkBytesRead(void);

/* Why the calling thread's last failed rkOpen failed, as an errno value
 * (ENOENT, EACCES, EISDIR; EINVAL for write access or a file that is not a
 * regular file; EFBIG for a file of 2 GiB or more), or 0 when none failed. */
int32_t KERNEL_CALL rkLastOpenError(void);

/* An rkRead that delivered fewer bytes than it was asked for. */
typedef struct RkShortRead {
    int32_t file;      /* the handle read */
    int32_t position;  /* where the read began */
    int32_t requested; /* the bytes asked for */
    int32_t delivered; /* the bytes delivered (fewer), or -1 */
    int32_t endOfFile; /* 1: it stopped at the end of the file; 0: a read error */
    int32_t afterSeek; /* 1: no read of the handle came between it and the last
                          rkSeek on the handle (or its open) */
} RkShortRead;

/* Fills `read` with the calling thread's last short rkRead since its last
 * rkOpen: a reader's status says only that a file ended early, and a host
 * learns from this where and how. Returns 1, or 0 when the thread made no
 * short read since it last called rkOpen. */
int32_t KERNEL_CALL rkLastShortRead(RkShortRead* read);

/* Memory files: `size` bytes at `bytes`, served to rkOpen of `name` as a
 * read-only file, for a design that is not in a file the system can seek
 * (a pipe, standard input, a browser's upload). Whoever opens `name`, the
 * filter's load included, reads the bytes through the usual handles, seeks
 * and reads (rkLastShortRead and rkBytesRead count them as a file's); the
 * name is matched exactly and hides a file of the same name. The bytes are
 * not copied: they stay the caller's and must outlive the registration.
 * Returns RK_OK; RK_ERROR_BAD_PARAMETER for a null or empty name, a negative
 * size or null bytes; RK_ERROR_BAD_STATE when the name is registered
 * already; RK_ERROR_NO_MEMORY. (The statuses are in rasterkernel.h.) */
int32_t KERNEL_CALL rkRegisterMemoryFile(const char* name, const void* bytes, int32_t size);

/* Ends the registration of `name`: RK_OK; RK_ERROR_BAD_STATE while a handle
 * opened on it is still open (it stays registered); RK_ERROR_BAD_PARAMETER
 * when no memory file has the name. */
int32_t KERNEL_CALL rkUnregisterMemoryFile(const char* name);

#ifdef __cplusplus
}
#endif

#endif
