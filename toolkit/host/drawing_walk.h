// A drawing result read back from the vector kernel, section by section: its
// counts and extents, then its pens, its brushes and its objects in drawing
// order. The writers and the summary all read it so, with the same checks and
// the same sentences for what cannot be read back.
#ifndef DGN_TOOLKIT_HOST_DRAWING_WALK_H
#define DGN_TOOLKIT_HOST_DRAWING_WALK_H

#include <stdint.h>

#include <string>

#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"

namespace host {

class DrawingWalk {
  public:
    explicit DrawingWalk(const Drawing& drawing) : drawing_(drawing) {}

    // Reads the counts and the extents; false with the reason when the
    // drawing cannot be read back.
    bool open(std::string& why);
    int32_t pens() const { return pens_; }
    int32_t brushes() const { return brushes_; }
    int32_t objects() const { return objects_; }
    const VkExtents& extents() const { return extents_; }

    // Each calls `each(id, record)` for the records in order. `going()` is
    // asked before each record is read: once it answers false (the output
    // being written has failed) no more is read. False with the reason when a
    // record cannot be read back.
    template <class Going, class Each>
    bool eachPen(const Going& going, const Each& each, std::string& why) const {
        return walk<PenDesc>(pens_, vkGetPen, "pen", going, each, why);
    }
    template <class Going, class Each>
    bool eachBrush(const Going& going, const Each& each, std::string& why) const {
        return walk<BrushDesc>(brushes_, vkGetBrush, "brush", going, each, why);
    }
    template <class Going, class Each>
    bool eachObject(const Going& going, const Each& each, std::string& why) const {
        return walk<VkObject>(objects_, vkGetObject, "object", going, each, why);
    }

  private:
    template <class Record, class Get, class Going, class Each>
    bool walk(int32_t count, Get get, const char* what, const Going& going, const Each& each,
              std::string& why) const {
        for (int32_t id = 0; id < count && going(); ++id) {
            Record record;
            if (get(&drawing_, id, &record) != VK_OK) {
                why = unreadable(what, id);
                return false;
            }
            each(id, record);
        }
        return true;
    }
    static std::string unreadable(const char* what, int32_t id);

    const Drawing& drawing_;
    int32_t pens_ = 0, brushes_ = 0, objects_ = 0;
    VkExtents extents_{};
};

}  // namespace host

#endif
