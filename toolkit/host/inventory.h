// What a design file holds, element by element, as the filter reads it: the
// part of a summary that tells what the picture leaves out.
#ifndef DGN_TOOLKIT_HOST_INVENTORY_H
#define DGN_TOOLKIT_HOST_INVENTORY_H

#include <stdint.h>

#include <string>
#include <vector>

namespace host {

// How the filter treats the elements of one row of the inventory.
enum class ElementTreatment { Drawn, Skipped, Applied };

// The elements of one type that are not deleted (a type-5 element is the
// colour table on level 1 and group data elsewhere: two rows).
struct ElementRow {
    int32_t type = 0;
    std::string name;  // the common DGN name; empty for a type without one
    ElementTreatment treatment = ElementTreatment::Skipped;
    int64_t count = 0;
};

struct Inventory {
    int32_t dimensions = 2;  // of the design header
    int64_t elements = 0;    // every element read, deleted ones too, the end-of-design marker aside
    int64_t deleted = 0;
    std::vector<ElementRow> rows;  // by type, ascending
    std::vector<int32_t> levels;   // of the graphic elements not deleted, ascending
    bool colorTable = false;       // a colour-table element not deleted
};

// Reads `input` through the filter's own element reader, to the element that
// ends its stream: true, or false with the reason in `why`.
bool takeInventory(const std::string& input, Inventory& inventory, std::string& why);

// The inventory as `key: value` lines, and as JSON members (each followed by
// ", ") to go into the summary's object.
std::string inventoryText(const Inventory& inventory);
std::string inventoryJsonMembers(const Inventory& inventory);

}  // namespace host

#endif
