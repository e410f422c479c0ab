// World files: the six-line ESRI file beside a picture with which GIS tools
// (GDAL, QGIS, rasterio) place it in the drawing's own coordinates.
#ifndef DGN_TOOLKIT_HOST_WORLD_FILE_H
#define DGN_TOOLKIT_HOST_WORLD_FILE_H

#include <stdint.h>

#include <string>

#include "toolkit/host/formats.h"
#include "toolkit/host/job.h"
#include "toolkit/host/module.h"
#include "toolkit/host/output_file.h"
#include "toolkit/host/side_channels.h"

namespace host {

// The world file of the picture `picture` in `format`: the picture's name
// without its extension, then .pgw (PNG) or .bpw (BMP), or .wld for
// WorldFile::Wld.
std::string worldFileName(const std::string& picture, Format format, WorldFile kind);

// Its six lines: the pixel size along x, the two rotation terms (0), the
// pixel size along y (negative: rows go down), and the drawing's x and y at
// the centre of the top-left pixel. Each number in the shortest form that
// reads back as the same double.
std::string worldFileText(const PicturePlace& place);

// The world file of one picture conversion. It is opened with the picture, so
// that one that cannot be written is told before anything is drawn, and put
// in place after the picture, from the transform the picture was drawn with.
class WorldFileOutput {
  public:
    // Nothing to do without a world file asked for, or for standard output.
    // False with the outcome when the file cannot be made; an existing one
    // left alone (-n) is no failure.
    bool open(const std::string& picture, Format format, const Conversion& conversion,
              Outcome& refused);
    // `picture` (whole, written to `output`) and this world file put in place,
    // in that order, once the load of `input` has delivered its `height` rows:
    // the outcome of the conversion. A drawing without objects has no place
    // to tell, and its input fails with nothing written.
    Outcome commitWith(OutputFile& picture, const std::string& output, const std::string& input,
                       int32_t height);

  private:
    bool active_ = false;
    bool leftAlone_ = false;
    std::string name_;
    OutputFile file_;
};

// The place of the picture that the calling thread's last load drew, which
// delivered `height` rows: false when the kernel tells of no render of that
// picture.
bool drawnPicture(int32_t height, PicturePlace& place);

// With a world file asked for, --summary tells the place of the picture of
// `size` too: a bitmap load of `input` whose rows are dropped. True with
// `place`, or false with the failure.
bool placeOfPicture(const FilterModule& module, const std::string& input, const SizeRequest& size,
                    PicturePlace& place, Outcome& failure);
// As `key: value` lines, and as the JSON member "picture".
std::string placeText(const PicturePlace& place);
std::string placeJsonMember(const PicturePlace& place);

}  // namespace host

#endif
