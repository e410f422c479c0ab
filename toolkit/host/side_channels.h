// Everything dgnrender learns or sets beside the filter's own calls. A host
// of the toolkit hands the filter a request and gets a status and rows back;
// where that does not tell enough, the host asks the file or a kernel itself,
// and only here. Each channel says why the filter's answer does not do.
//
// Not side channels: the drawing result is read back through the vector
// kernel's read-back operations, fitted with vkFitSize and placed with
// vkGetPictureTransform (the writers of drawing_walk.h and svg_writer.cpp),
// which is what a host does with a drawing it owns.
#ifndef DGN_TOOLKIT_HOST_SIDE_CHANNELS_H
#define DGN_TOOLKIT_HOST_SIDE_CHANNELS_H

#include <stdint.h>

#include <string>

namespace host {

// The rows' shape, or a bitmap's size.
struct PictureShape {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
};

enum class FileStart { Design, Other, Unopened };

// The file's own first word. The load does not check the signature: it reads
// any file as elements. The query checks it, but by a whole parse, and a load
// after it would parse the file a second time. So a file that begins with a
// signature word goes to the load alone, and any other file to the query
// first, whose answer says what is wrong with it. Unopened: lastOpenError()
// tells why.
FileStart startOf(const std::string& input);

// What the first bytes of a file that the query refused tell: its status says
// only that the file is no design file (FLT_BAD_FORMAT) or ends early
// (FLT_READ_FAILED), which a DGN V8 file (an OLE compound document) and an
// empty file are too. Read through `file`, the query's own handle.
enum class RefusedStart { Empty, CompoundDocument, Other };
RefusedStart refusedStartOf(int32_t file);

// Where a file ended for the filter, when its status says only that the file
// ends early (FLT_READ_FAILED): after a whole element, or inside one. The
// raster kernel tells the calling thread's last short read since its last
// open, and the element reader's way of reading tells which it was. The
// reader begins each element by taking the file's position (a seek) and
// reading the element's first word right after it; its second read follows
// that one, and its third, from the element's start again, finds at least the
// two words already read. So a read that found nothing at the end of the file
// straight after a seek is the first word of an element that is not there:
// the file ended after its last whole element. Any other short read at the
// end of the file ended inside an element or inside its first two words.
// Unknown when the thread made no short read, or the read failed.
enum class FileEnd { AfterElement, InsideElement, Unknown };
FileEnd failedReadEnd();

// Why the calling thread's last open through the raster kernel failed (an
// errno value; 0 when none did): the filter's status says only that the
// open failed (FLT_OPEN_FAILED).
int32_t lastOpenError();

// The shape of the rows the filter delivers, from within the row callback:
// the callback gets the host's own bitmap, which is never given pixels, and
// rows of a length it is not told, padding included. The raster kernel tells
// the size of the bitmap that the calling thread reads its rows from. False
// when it reads none.
bool deliveredRows(PictureShape& shape);

// The size of the picture that the load just refused as too large: its
// status (RK_ERROR_TOO_LARGE) tells no size, and only the raster kernel saw
// it. False when the thread's last bitmap allocation refused none.
bool refusedPicture(PictureShape& shape);

// Where the picture that the calling thread's last bitmap load drew lies in
// the file's coordinates: the load delivers rows, and the filter may have
// drawn them relative to a local origin of its own (a far drawing's first
// point), which no status or row tells. The vector kernel tells the
// transform of the thread's last render, with the origin that the filter
// wrote into its drawing record, once (see vkTakeRenderTransform). Doubles
// throughout: the top-left pixel's centre is exact to a double, not to the
// drawing's floats. False when the thread rendered nothing since it last
// asked; `placed` false when the drawing had no objects to place.
struct PicturePlace {
    bool placed = false;
    int32_t width = 0, height = 0;          // of the picture drawn
    double pixelSizeX = 0, pixelSizeY = 0;  // drawing units a pixel, y negative (rows go down)
    double topLeftX = 0, topLeftY = 0;      // the centre of the top-left pixel
};
bool drawnPlace(PicturePlace& place);

// Threads that the renders started by the calling thread may use, and the
// fills and frees of their bitmaps: vkRender, rkFillBitmap and rkFreeBitmap,
// called by the filter, take no thread count, so the kernels keep one for
// each thread.
void setRenderThreads(int32_t threads);

// An input that is no file the system can seek (standard input, a pipe) is
// read into memory and served to the filter by the raster kernel as a memory
// file under the input's own name: the filter opens its input itself, by the
// request's file name, and seeks in it; a request has no room for bytes.
// Every open of the name then reads `bytes`, which must outlive the serving.
// RK_OK, or the kernel's refusal (RK_ERROR_BAD_STATE: the name is served
// already; RK_ERROR_NO_MEMORY).
int32_t serveFromMemory(const std::string& name, const uint8_t* bytes, int32_t size);
void stopServingFromMemory(const std::string& name);

// For progress reports: bytes read so far through the raster kernel, over
// all threads, and whether any file it opened is still open. The load tells
// nothing until it returns.
int64_t bytesRead();
bool filesOpen();

}  // namespace host

#endif
