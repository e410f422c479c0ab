// Writers of pictures that take their rows one by one, top row first, as the
// filter delivers them: nothing holds more than one row.
#ifndef DGN_TOOLKIT_HOST_RASTER_WRITERS_H
#define DGN_TOOLKIT_HOST_RASTER_WRITERS_H

#include <stdint.h>

#include <cstdio>
#include <memory>
#include <string>

namespace host {

class RasterWriter {
  public:
    virtual ~RasterWriter() = default;
    // Writes what precedes the rows of a `width` x `height` picture.
    virtual bool begin(std::FILE* out, int32_t width, int32_t height) = 0;
    // One row: `width` pixels of blue, green, red.
    virtual bool row(const uint8_t* bgr) = 0;
    // Writes what follows the last row.
    virtual bool finish() = 0;
    // Why the first failing call failed.
    const std::string& failure() const { return failure_; }

  protected:
    std::string failure_;
};

std::unique_ptr<RasterWriter> makePngWriter();  // null when PNG is not built in
std::unique_ptr<RasterWriter> makeBmpWriter();

}  // namespace host

#endif
