// DGN element framing: an element's first two words, the end-of-design
// marker, the fields of the typeLevel word and the element types the filter
// interprets. Offsets are in bytes from the element's first byte.
#ifndef DGN_DGN_FRAMING_H
#define DGN_DGN_FRAMING_H

#include <stdint.h>

namespace dgn {

constexpr int32_t kTypeLevelOffset = 0;
constexpr int32_t kWordsToFollowOffset = 2;

// An element's total length is 2 x wordsToFollow plus its first two words
// (typeLevel and wordsToFollow), which wordsToFollow does not count.
constexpr int32_t kFramingLength = 4;

constexpr int32_t kEndOfDesignType = 127;
constexpr int32_t kEndOfDesignLength = 2;

// Element types.
constexpr int32_t kTypeLine = 3;
constexpr int32_t kTypeLineString = 4;
constexpr int32_t kTypeColorTable = 5;
constexpr int32_t kTypeShape = 6;
constexpr int32_t kTypeDesignHeader = 9;
constexpr int32_t kTypeCurve = 11;
constexpr int32_t kTypeEllipse = 15;
constexpr int32_t kTypeArc = 16;
constexpr int32_t kTypeBsplinePole = 21;

// A type-5 element is the colour table on this level (group data on others).
constexpr int32_t kColorTableLevel = 1;

// A little-endian word of the element.
inline uint16_t dgnWord(const uint8_t* element, int32_t offset) {
    return static_cast<uint16_t>(element[offset] | (element[offset + 1] << 8));
}

inline int32_t dgnElementType(uint16_t typeLevel) { return (typeLevel & 0x7F00) >> 8; }
inline int32_t dgnElementLevel(uint16_t typeLevel) { return typeLevel & 0x3F; }
inline bool dgnElementDeleted(uint16_t typeLevel) { return (typeLevel & 0x8000) != 0; }

}  // namespace dgn

#endif
