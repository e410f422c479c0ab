/*
 * Maps format names and file extensions to Format values and back; a path is judged by the text
 * after its last dot, through the same lookup as a bare name.
 */
#include "toolkit/host/formats.h"

#include "toolkit/host/text_out.h"

namespace host {

bool formatOfName(const std::string& name, Format& format) {
    const std::string n = lowerCase(name);
    if (n == "png")
        format = Format::Png;
    else if (n == "bmp")
        format = Format::Bmp;
    else if (n == "svg")
        format = Format::Svg;
    else if (n == "json")
        format = Format::Json;
    else
        return false;
    return true;
}

bool formatOfPath(const std::string& path, Format& format) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a directory: in "a.png/b" the dot is at 1 and the
    // slash at 5, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return formatOfName(path.substr(dot + 1), format);
}

const char* extensionOf(Format format) {
    switch (format) {
        case Format::Png:
            return ".png";
        case Format::Bmp:
            return ".bmp";
        case Format::Svg:
            return ".svg";
        case Format::Json:
            return ".json";
    }
    return "";
}

const char* nameOf(Format format) {
    const char* extension = extensionOf(format);
    return *extension == '.' ? extension + 1 : extension;
}

}  // namespace host
