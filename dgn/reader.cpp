#include "dgn/reader.h"

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"

namespace dgn {
namespace {

// Reads one little-endian word from the file's current position.
bool readWord(int32_t file, uint16_t* word) {
    uint8_t bytes[2];
    if (rkRead(file, bytes, 2) != 2) return false;
    *word = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

// Makes room for `length` bytes. The buffer is replaced by a block of exactly
// that length when it is shorter, and never shrinks. When the larger block
// cannot be had the reader holds no buffer at all, so that nothing refers to
// the block already released.
int32_t reserve(ElementReader* reader, int32_t length) {
    if (reader->buffer != nullptr && reader->capacity >= length) return FLT_OK;
    if (reader->buffer != nullptr) rkFree(reader->buffer);
    reader->buffer = static_cast<uint8_t*>(rkAlloc(static_cast<uint32_t>(length)));
    if (reader->buffer == nullptr) {
        reader->capacity = 0;
        return FLT_NO_MEMORY;
    }
    reader->capacity = length;
    return FLT_OK;
}

}  // namespace

namespace {

// What the conversion makes of an element of each type, before its level
// and its deleted bit are looked at.
constexpr ElementUse useOfType(int32_t type) {
    switch (type) {
        case kTypeLine:
            return kUseLine;
        case kTypeLineString:
        case kTypeShape:
        case kTypeCurve:
        case kTypeBsplinePole:
            return kUseMultiPoint;
        case kTypeColorTable:
            return kUseColorTable;
        case kTypeEllipse:
            return kUseEllipse;
        case kTypeArc:
            return kUseArc;
        default:
            return kUseSkipped;
    }
}

// The same by a look-up: the element types of a drawing follow each other in
// no order a branch predictor could learn, and the dispatch that follows
// branches on the use once more.
struct UseByType {
    ElementUse use[128];
};

constexpr UseByType useByType() {
    UseByType table = {};
    for (int32_t type = 0; type < 128; ++type) table.use[type] = useOfType(type);
    return table;
}

constexpr UseByType kUseByType = useByType();

}  // namespace

ElementUse dgnElementUse(uint16_t typeLevel) {
    if (dgnElementDeleted(typeLevel)) return kUseSkipped;
    const ElementUse use = kUseByType.use[dgnElementType(typeLevel)];
    // A type-5 element is the colour table on its level alone.
    if (use == kUseColorTable && dgnElementLevel(typeLevel) != kColorTableLevel) return kUseSkipped;
    return use;
}

void dgnReaderReset(ElementReader* reader) {
    reader->file = -1;
    reader->elementLength = 0;
    reader->capacity = 0;
    reader->buffer = nullptr;
}

int32_t dgnReaderOpen(ElementReader* reader, int32_t file) {
    reader->buffer = static_cast<uint8_t*>(rkAlloc(kReaderInitialCapacity));
    if (reader->buffer == nullptr) return FLT_NO_MEMORY;
    reader->capacity = kReaderInitialCapacity;
    reader->file = file;
    return FLT_OK;
}

void dgnReaderClose(ElementReader* reader) {
    if (reader->buffer != nullptr && reader->capacity != 0) rkFree(reader->buffer);
    dgnReaderReset(reader);
}

int32_t dgnReadElement(ElementReader* reader) {
    reader->elementLength = 0;
    const int32_t start = rkSeek(reader->file, 0, RK_SEEK_CUR);

    uint16_t typeLevel = 0;
    if (!readWord(reader->file, &typeLevel)) return FLT_READ_FAILED;
    if (dgnElementType(typeLevel) == kEndOfDesignType) {
        // The marker has no second word; the file stays where it is. An open
        // reader always has room for it.
        const int32_t status = reserve(reader, kEndOfDesignLength);
        if (status != FLT_OK) return status;
        reader->elementLength = kEndOfDesignLength;
        reader->buffer[0] = static_cast<uint8_t>(typeLevel & 0xFF);
        reader->buffer[1] = static_cast<uint8_t>(typeLevel >> 8);
        return FLT_OK;
    }

    uint16_t wordsToFollow = 0;
    if (!readWord(reader->file, &wordsToFollow)) return FLT_READ_FAILED;
    reader->elementLength = 2 * static_cast<int32_t>(wordsToFollow) + kFramingLength;

    const int32_t status = reserve(reader, reader->elementLength);
    if (status != FLT_OK) return status;

    rkSeek(reader->file, start, RK_SEEK_SET);
    const int32_t got = rkRead(reader->file, reader->buffer, reader->elementLength);
    return got == reader->elementLength ? FLT_OK : FLT_READ_FAILED;
}

bool dgnEndsStream(const ElementReader* reader) {
    const uint16_t typeLevel = dgnWord(reader->buffer, kTypeLevelOffset);
    if (dgnElementType(typeLevel) == kEndOfDesignType) return true;
    return dgnWord(reader->buffer, kWordsToFollowOffset) == 0;
}

int32_t dgnCheckSignature(int32_t file) {
    uint16_t word = 0;
    if (!readWord(file, &word)) return FLT_READ_FAILED;
    // The header element of a two- or three-dimensional design, nothing else.
    if (word != DGN_SIGNATURE_2D && word != DGN_SIGNATURE_3D) return FLT_BAD_FORMAT;
    rkSeek(file, 0, RK_SEEK_SET);
    return FLT_OK;
}

}  // namespace dgn
