// The output formats, by name and by an output's extension.
#ifndef DGN_TOOLKIT_HOST_FORMATS_H
#define DGN_TOOLKIT_HOST_FORMATS_H

#include <string>

namespace host {

enum class Format { Png, Bmp, Svg, Json };

// Whether each picture gets a world file beside it (--world-file), named by
// the picture's format (.pgw for PNG, .bpw for BMP) or .wld.
enum class WorldFile { None, ByFormat, Wld };

// The format an output name's extension selects (case does not matter).
bool formatOfPath(const std::string& path, Format& format);
bool formatOfName(const std::string& name, Format& format);  // "png", "bmp", ...
const char* extensionOf(Format format);                      // ".png", ...
const char* nameOf(Format format);                           // "png", ...

}  // namespace host

#endif
