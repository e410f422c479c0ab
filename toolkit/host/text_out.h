// Text output that remembers its first failure, and numbers written so that
// they read back as the same value.
#ifndef DGN_TOOLKIT_HOST_TEXT_OUT_H
#define DGN_TOOLKIT_HOST_TEXT_OUT_H

#include <stdint.h>

#include <cstdio>
#include <string>

namespace host {

class TextOut {
  public:
    explicit TextOut(std::FILE* out) : out_(out) {}

    TextOut& operator<<(const char* text);
    TextOut& operator<<(const std::string& text);
    TextOut& operator<<(int32_t value);
    TextOut& operator<<(float value);   // shortest form that reads back as the float
    TextOut& operator<<(double value);  // likewise, as a float when it is one
    // Colour 0x00BBGGRR as "#rrggbb".
    TextOut& color(uint32_t bgr);

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

  private:
    void put(const char* data, size_t size);

    std::FILE* out_;
    std::string failure_;
};

}  // namespace host

#endif
