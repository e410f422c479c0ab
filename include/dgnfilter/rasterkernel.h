/* The raster kernel: files, memory, bitmaps and device contexts. */
#ifndef DGN_KERNEL_RASTERKERNEL_H
#define DGN_KERNEL_RASTERKERNEL_H

#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Open flags and permission as the platform's low-level open takes them. */
enum { RK_OPEN_READ_BINARY = 0x8000, RK_PERMISSION_READ = 0x100, RK_SEEK_SET = 0, RK_SEEK_CUR = 1 };

/* The allocation kind of rkAllocateBitmap: pixel storage for the record. */
enum { RK_ALLOCATE_PIXELS = 1 };

/* Results of the kernel's own operations. */
enum {
    RK_OK = 1,
    RK_ERROR_NO_MEMORY = -1,
    RK_ERROR_BAD_HANDLE = -20,
    RK_ERROR_BAD_STATE = -21,
    RK_ERROR_TOO_LARGE = -22,
    RK_ERROR_BAD_PARAMETER = -23
};

/* Files. A handle is 0 or more; a negative handle means no file. rkRead returns
 * the number of bytes read (fewer than asked at the end of the file, or -1 for a
 * bad handle); rkSeek returns the new absolute position or a negative status. */
int32_t KERNEL_CALL rkOpen(const char* name, int32_t flags, int32_t permission);
int32_t KERNEL_CALL rkClose(int32_t file);
int32_t KERNEL_CALL rkSeek(int32_t file, int32_t offset, int32_t origin);
int32_t KERNEL_CALL rkRead(int32_t file, void* destination, int32_t count);

/* Memory. rkAlloc returns null when the block cannot be had. */
void* KERNEL_CALL rkAlloc(uint32_t size);
void KERNEL_CALL rkFree(void* block);

/* Bitmaps. */
int32_t KERNEL_CALL rkInitBitmap(BitmapHandle* bitmap, int32_t width, int32_t height,
                                 int32_t bitsPerPixel);
int32_t KERNEL_CALL rkAllocateBitmap(BitmapHandle* bitmap, int32_t kind);
int32_t KERNEL_CALL rkFreeBitmap(BitmapHandle* bitmap);
int32_t KERNEL_CALL rkFillBitmap(BitmapHandle* bitmap, uint32_t color);
int32_t KERNEL_CALL rkAccessBitmap(BitmapHandle* bitmap);
int32_t KERNEL_CALL rkGetRow(BitmapHandle* bitmap, void* destination, int32_t row, uint32_t count);
int32_t KERNEL_CALL rkReleaseBitmap(BitmapHandle* bitmap);

/* Device contexts: rkCreateBitmapDC makes the bitmap the calling thread's render
 * target until rkDeleteBitmapDC. Returns 0 on failure. */
DeviceContext KERNEL_CALL rkCreateBitmapDC(BitmapHandle* bitmap);
int32_t KERNEL_CALL rkDeleteBitmapDC(DeviceContext dc);

#ifdef __cplusplus
}
#endif

#endif
