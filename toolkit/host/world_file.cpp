// The world file beside a picture, from the transform the picture was drawn
// with.
//
// A bitmap load gives the host rows and nothing of where the drawing lies in
// them, and the filter draws a far drawing relative to a local origin (its
// first point), which the host cannot see either. The transform is taken from
// the render itself: the filter writes its origin into its drawing record's
// origin words before vkRender, and the vector kernel keeps, for the calling
// thread, the transform and origin of its last render (drawnPlace in
// side_channels.h). So the world file holds the very mapping of the pixels,
// in doubles, with no second load and nothing recomputed from the drawing
// result (whose floats step by 128 units at 1.5e9).
#include "toolkit/host/world_file.h"

#include <cerrno>

#include "toolkit/host/outcomes.h"
#include "toolkit/host/text_out.h"

namespace host {

namespace {

const char* extensionOf(Format format, WorldFile kind) {
    if (kind == WorldFile::Wld) return ".wld";
    return format == Format::Bmp ? ".bpw" : ".pgw";
}

}  // namespace

std::string worldFileName(const std::string& picture, Format format, WorldFile kind) {
    const size_t dot = picture.find_last_of('.');
    const size_t slash = picture.find_last_of("/\\");
    const bool extended = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (extended ? picture.substr(0, dot) : picture) + extensionOf(format, kind);
}

std::string worldFileText(const PicturePlace& place) {
    return shortestText(place.pixelSizeX) + "\n0\n0\n" + shortestText(place.pixelSizeY) + "\n" +
           shortestText(place.topLeftX) + "\n" + shortestText(place.topLeftY) + "\n";
}

bool WorldFileOutput::open(const std::string& picture, Format format, const Conversion& conversion,
                           Outcome& refused) {
    if (conversion.worldFile == WorldFile::None || picture == kStandardOutput) return true;
    name_ = worldFileName(picture, format, conversion.worldFile);
    std::string why;
    switch (file_.open(name_, conversion.keepExisting, why)) {
        case OutputFile::Result::Done:
            active_ = true;
            return true;
        case OutputFile::Result::Exists:
            leftAlone_ = true;
            return true;
        case OutputFile::Result::Failed:
            break;
    }
    refused = unwritable(name_, why);
    return false;
}

Outcome WorldFileOutput::commitWith(OutputFile& picture, const std::string& output,
                                    const std::string& input, int32_t height) {
    if (active_) {
        PicturePlace place;
        if (!drawnPicture(height, place)) return failed(input, "the picture's place is not known");
        if (!place.placed)
            return failed(input,
                          "the drawing has no objects: its picture has no place for " + name_);
        const std::string text = worldFileText(place);
        if (std::fwrite(text.data(), 1, text.size(), file_.stream()) != text.size())
            return unwritable(name_, reasonOf(errno));
    }
    Outcome done = commitOutput(picture, output);
    if (!done.ok || done.keptExisting || !(active_ || leftAlone_)) return done;
    if (leftAlone_) return leftAlone(name_);
    return commitOutput(file_, name_);
}

}  // namespace host
