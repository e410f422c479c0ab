// DGN element layout: the common header of graphic elements and the fields of
// the element types the filter interprets (the framing is framing.h's).
// Offsets are in bytes from the element's first byte.
#ifndef DGN_DGN_ELEMENT_H
#define DGN_DGN_ELEMENT_H

#include <stdint.h>

#include "dgn/framing.h"

namespace dgn {

// The common header.
constexpr int32_t kGraphicGroupOffset = 28;
constexpr int32_t kAttributeIndexOffset = 30;
constexpr int32_t kPropertiesOffset = 32;
constexpr int32_t kSymbologyOffset = 34;
constexpr int32_t kHeaderLength = 36;

// attributeIndex counts words from the end of its own word (properties, at
// 32) to the element's attribute data.
constexpr int32_t kAttributeIndexBase = kAttributeIndexOffset + 2;

// Bits of the properties word. Bit 15 means one thing for lines and another
// for the elements that get a brush (four- and five-vertex shapes, ellipses).
constexpr uint16_t kPropertyHasAttributes = 0x0800;
constexpr uint16_t kPropertyLineNotDrawn = 0x8000;
constexpr uint16_t kPropertyHollowBrush = 0x8000;

// Line (type 3).
constexpr int32_t kLine2DLength = 52;
constexpr int32_t kLine3DLength = 60;
constexpr int32_t kLineStartOffset = 36;
constexpr int32_t kLine2DEndOffset = 44;
constexpr int32_t kLine3DEndOffset = 48;

// Multi-point elements (types 4, 6, 11, 21).
constexpr int32_t kVertexCountOffset = 36;
constexpr int32_t kVerticesOffset = 38;
constexpr int32_t kVertex2DSize = 8;
constexpr int32_t kVertex3DSize = 12;

// Colour table (type 5 on level 1).
constexpr int32_t kColorTableLength = 806;
constexpr int32_t kColorTripletsOffset = 38;

// Ellipse (type 15).
constexpr int32_t kEllipse2DLength = 72;
constexpr int32_t kEllipse3DLength = 92;
constexpr int32_t kEllipsePrimaryOffset = 36;
constexpr int32_t kEllipseSecondaryOffset = 44;
constexpr int32_t kEllipse2DOriginOffset = 56;
constexpr int32_t kEllipse3DOriginOffset = 68;

// Arc (type 16): the ellipse body behind two angles.
constexpr int32_t kArc2DLength = 80;
constexpr int32_t kArc3DLength = 100;
constexpr int32_t kArcStartAngleOffset = 36;
constexpr int32_t kArcSweepAngleOffset = 40;
constexpr int32_t kArcPrimaryOffset = 44;
constexpr int32_t kArcSecondaryOffset = 52;
constexpr int32_t kArc2DOriginOffset = 64;
constexpr int32_t kArc3DOriginOffset = 76;

constexpr int32_t kVaxRealSize = 8;
constexpr int32_t kAngleUnitsPerDegree = 360000;

// The fields of the symbology word.
inline int32_t dgnLineStyle(uint16_t symbology) { return symbology & 0x7; }           // bits 0-2
inline int32_t dgnLineWeight(uint16_t symbology) { return (symbology >> 3) & 0x1F; }  // bits 3-7
inline int32_t dgnColorIndex(uint16_t symbology) { return symbology >> 8; }           // bits 8-15

// The length of an element's geometry: the total length, or, for an element
// that carries attribute linkages (bit 11 of properties), the offset where
// its attribute data begins, when that lies from the body's start up to the
// total length. Converters test this length against their layouts.
int32_t dgnGeometryLength(const uint8_t* element, int32_t totalLength);

// The form of an element whose layout has one two- and one three-dimensional
// length: 2 or 3 by its geometry length, or 0 when that is neither.
int32_t dgnElementForm(const uint8_t* element, int32_t totalLength, int32_t length2D,
                       int32_t length3D);

}  // namespace dgn

#endif
