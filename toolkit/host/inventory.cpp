/*
 * Counts the elements of a design file by type and turns the counts into a report, as text or as
 * JSON members. takeInventory() reads one element at a time and hands its type-and-level word to
 * count(), which adds to a Tally; only after the stream has ended without an error does finish()
 * turn the tally into sorted rows and levels. The two output functions then read nothing but the
 * finished Inventory, so they need a takeInventory() that returned true.
 */
#include "toolkit/host/inventory.h"

#include <array>

#include "dgn/reader.h"
#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "toolkit/host/outcomes.h"
#include "toolkit/host/side_channels.h"
#include "toolkit/host/text_out.h"

namespace host {

namespace {

// Size of the per-type arrays, which are indexed by the element type itself, so a type must be
// below it.
constexpr int32_t kTypes = 128;

// The common DGN names of element types. Non-graphic elements carry no level
// of their own and are left out of the levels used.
struct TypeName {
    int32_t type;
    const char* name;
    bool graphic;
};
constexpr TypeName kTypeNames[] = {
    {1, "cell library header", false},
    {2, "cell header", true},
    {3, "line", true},
    {4, "line string", true},
    {5, "group data", false},  // on level 1: the colour table (kColorTableName)
    {6, "shape", true},
    {7, "text node", true},
    {8, "digitizer setup", false},
    {9, "design header", false},
    {10, "level symbology", false},
    {11, "curve", true},
    {12, "complex chain", true},
    {13, "conic", true},
    {14, "complex shape", true},
    {15, "ellipse", true},
    {16, "arc", true},
    {17, "text", true},
    {18, "surface", true},
    {19, "solid", true},
    {21, "B-spline pole", true},
    {22, "point string", true},
    {23, "cone", true},
    {24, "B-spline surface header", true},
    {25, "B-spline surface boundary", true},
    {26, "B-spline knot", true},
    {27, "B-spline curve header", true},
    {28, "B-spline weight factor", true},
    {33, "dimension", true},
    {34, "shared cell definition", true},
    {35, "shared cell", true},
    {36, "multiline", true},
    {37, "tag value", true},
    {66, "application", false},
};
constexpr const char* kColorTableName = "colour table";

// Null for a type the table lacks, such as 20; callers must check before using the result.
const TypeName* nameOf(int32_t type) {
    for (const TypeName& t : kTypeNames)
        if (t.type == type) return &t;
    return nullptr;
}

// Any use other than skipped or colour table counts as drawn, so a new kind of use would be
// reported as drawn until it gets a case here.
ElementTreatment treatmentOf(dgn::ElementUse use) {
    switch (use) {
        case dgn::kUseSkipped:
            return ElementTreatment::Skipped;
        case dgn::kUseColorTable:
            return ElementTreatment::Applied;
        default:
            return ElementTreatment::Drawn;
    }
}

const char* treatmentText(ElementTreatment t) {
    switch (t) {
        case ElementTreatment::Drawn:
            return "drawn";
        case ElementTreatment::Applied:
            return "applied";
        case ElementTreatment::Skipped:
            break;
    }
    return "skipped";
}

// The counts as the walk gathers them: by type, and the colour tables apart.
struct Tally {
    std::array<int64_t, kTypes> byType{};
    // Holds one use per type, the one seen last; it means something only where byType is above
    // zero.
    std::array<dgn::ElementUse, kTypes> useOf{};
    int64_t colorTables = 0;
    std::array<bool, 64> levels{};
};

// The order of the tests decides what each total includes. The end-of-design marker counts
// nowhere, a deleted element only in the two overall totals, and a colour table in the overall
// total and its own counter but never in byType or the levels.
void count(uint16_t typeLevel, Inventory& inventory, Tally& tally) {
    const int32_t type = dgn::dgnElementType(typeLevel);
    if (type == dgn::kEndOfDesignType) return;
    ++inventory.elements;
    if (dgn::dgnElementDeleted(typeLevel)) {
        ++inventory.deleted;
        return;
    }
    const dgn::ElementUse use = dgn::dgnElementUse(typeLevel);
    // Colour tables share their type number with group data, so they are kept out of byType;
    // otherwise the two would merge into one row with one treatment.
    if (use == dgn::kUseColorTable) {
        ++tally.colorTables;
        return;
    }
    ++tally.byType[type];
    tally.useOf[type] = use;
    const TypeName* name = nameOf(type);
    // A type without a name is taken as graphic, so its level is still listed rather than lost.
    if (name == nullptr || name->graphic) tally.levels[dgn::dgnElementLevel(typeLevel)] = true;
}

void finish(const Tally& tally, Inventory& inventory) {
    // Walking the types upwards gives the ascending rows the header promises. With one colour
    // table and three group data elements, type 5 yields two rows, the colour table's with count 1
    // first and then group data's with count 3.
    for (int32_t type = 0; type < kTypes; ++type) {
        if (type == dgn::kTypeColorTable && tally.colorTables > 0) {
            inventory.rows.push_back(
                ElementRow{type, kColorTableName, ElementTreatment::Applied, tally.colorTables});
        }
        if (tally.byType[type] == 0) continue;
        const TypeName* name = nameOf(type);
        inventory.rows.push_back(ElementRow{type, name != nullptr ? name->name : "",
                                            treatmentOf(tally.useOf[type]), tally.byType[type]});
    }
    for (int32_t level = 0; level < static_cast<int32_t>(tally.levels.size()); ++level)
        if (tally.levels[level]) inventory.levels.push_back(level);
    inventory.colorTable = tally.colorTables > 0;
}

// The key of a row: "type-N", then its name in lower case with hyphens.
std::string rowKey(const ElementRow& row) {
    std::string key = "type-" + std::to_string(row.type);
    if (!row.name.empty()) key += "-" + lowerCase(row.name);
    for (char& c : key)
        if (c == ' ') c = '-';
    return key;
}

// The reader and the file it reads, released on every path.
struct Walk {
    int32_t file = -1;
    dgn::ElementReader reader;
    // The reset comes first so that the destructor can close the reader even when the input never
    // opened.
    Walk() { dgn::dgnReaderReset(&reader); }
    // The reader is closed before the file handle it was opened on.
    ~Walk() {
        dgn::dgnReaderClose(&reader);
        if (file >= 0) rkClose(file);
    }
};

}  // namespace

bool takeInventory(const std::string& input, Inventory& inventory, std::string& why) {
    Walk walk;
    walk.file = rkOpen(input.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    if (walk.file < 0) {
        why = openFailure(lastOpenError());
        return false;
    }
    int32_t status = dgn::dgnReaderOpen(&walk.reader, walk.file);
    Tally tally;
    // A failed dgnReaderOpen() skips the loop altogether and falls through to the same status
    // check as a failed read.
    for (bool first = true; status == FLT_OK; first = false) {
        status = dgn::dgnReadElement(&walk.reader);
        if (status != FLT_OK) break;
        const uint16_t typeLevel = dgn::dgnWord(walk.reader.buffer, dgn::kTypeLevelOffset);
        // Only the first element's word tells 2D from 3D.
        if (first) inventory.dimensions = typeLevel == DGN_SIGNATURE_3D ? 3 : 2;
        count(typeLevel, inventory, tally);
        // Tested after counting, so the element that ends the stream has been passed to count()
        // too. Leaving here keeps the status at FLT_OK, which sets a normal end apart from a
        // failed read.
        if (dgn::dgnEndsStream(&walk.reader)) break;
    }
    // On failure the inventory may already hold dimensions and totals, but no rows or levels,
    // since finish() has not run.
    if (status != FLT_OK) {
        why = loadFailure(status);
        return false;
    }
    finish(tally, inventory);
    return true;
}

std::string inventoryText(const Inventory& inventory) {
    std::string text = "dimensions: " + std::to_string(inventory.dimensions) + "\n" +
                       "elements: " + std::to_string(inventory.elements) + "\n" +
                       "deleted: " + std::to_string(inventory.deleted) + "\n";
    for (const ElementRow& row : inventory.rows)
        text += rowKey(row) + ": " + std::to_string(row.count) + " " +
                treatmentText(row.treatment) + "\n";
    std::string levels;
    for (int32_t level : inventory.levels)
        levels += (levels.empty() ? "" : ", ") + std::to_string(level);
    text += "levels: " + (levels.empty() ? std::string("none") : levels) + "\n";
    text += std::string("colour-table: ") + (inventory.colorTable ? "yes" : "no") + "\n";
    return text;
}

// Returns members without enclosing braces and ends with a comma and a space, so the caller must
// add at least one more member after them.
std::string inventoryJsonMembers(const Inventory& inventory) {
    std::string json = "\"dimensions\": " + std::to_string(inventory.dimensions) +
                       ", \"elements\": " + std::to_string(inventory.elements) +
                       ", \"deleted\": " + std::to_string(inventory.deleted) + ", \"types\": [";
    for (size_t i = 0; i < inventory.rows.size(); ++i) {
        const ElementRow& row = inventory.rows[i];
        if (i > 0) json += ", ";
        json += "{\"type\": " + std::to_string(row.type) +
                ", \"name\": " + (row.name.empty() ? std::string("null") : jsonString(row.name)) +
                ", \"count\": " + std::to_string(row.count) +
                ", \"treatment\": " + jsonString(treatmentText(row.treatment)) + "}";
    }
    json += "], \"levels\": [";
    for (size_t i = 0; i < inventory.levels.size(); ++i)
        json += (i > 0 ? ", " : "") + std::to_string(inventory.levels[i]);
    json += std::string("], \"colorTable\": ") + (inventory.colorTable ? "true" : "false") + ", ";
    return json;
}

}  // namespace host
