/*
 * Takes the drawing's counts and extents once, up front, because the header's walks loop up to
 * these stored counts: until open() runs they are zero and nothing is visited.
 */
#include "toolkit/host/drawing_walk.h"

namespace host {

bool DrawingWalk::open(std::string& why) {
    pens_ = vkPenCount(&drawing_);
    brushes_ = vkBrushCount(&drawing_);
    objects_ = vkObjectCount(&drawing_);
    if (vkGetExtents(&drawing_, &extents_) != VK_OK || pens_ < 0 || brushes_ < 0 || objects_ < 0) {
        why = "the drawing cannot be read back";
        return false;
    }
    return true;
}

std::string DrawingWalk::unreadable(const char* what, int32_t id) {
    return std::string("the drawing's ") + what + " " + std::to_string(id) + " cannot be read back";
}

}  // namespace host
