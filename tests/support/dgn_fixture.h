// Builds DGN element streams for tests: a design header, any element by type,
// level, flags and body, attribute linkages, colour tables, the end-of-design
// marker, and truncated streams.
#ifndef DGN_TESTS_SUPPORT_DGN_FIXTURE_H
#define DGN_TESTS_SUPPORT_DGN_FIXTURE_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

// Encodings of the file.
void putWord(Bytes& out, uint16_t word);
void putLong(Bytes& out, int32_t value);  // most significant word first
// VAX D-floating; the last four bytes carry the low fraction bits, or `tail`
// when given.
void putVax(Bytes& out, double value);
void putVaxWithTail(Bytes& out, double value, uint32_t tail);
Bytes vaxBytes(double value);

struct Point {
    int32_t x = 0, y = 0, z = 0;
};

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
};

// Symbology word from colour index, weight (0-31) and line style (0-7).
uint16_t symbology(int colorIndex, int weight = 0, int style = 0);

// A graphic element: the 36-byte header, then `body`, then `linkage`.
struct Element {
    int type = 0;
    int level = 1;
    bool deleted = false;
    bool complex = false;
    uint16_t graphicGroup = 0;
    uint16_t properties = 0;
    uint16_t symbology = 0;
    // When `linkage` is not empty, bit 11 of properties is set and
    // attributeIndex points at the linkage, unless `attributeIndex` is set.
    int attributeIndex = -1;
    Bytes body;
    Bytes linkage;

    Element& withSymbology(uint16_t s) {
        symbology = s;
        return *this;
    }
    Element& withProperties(uint16_t p) {
        properties = p;
        return *this;
    }
    Element& withLevel(int l) {
        level = l;
        return *this;
    }
    Element& asDeleted() {
        deleted = true;
        return *this;
    }
    Element& asComplex() {
        complex = true;
        return *this;
    }
    Element& withLinkage(size_t bytes);     // a linkage of `bytes` bytes of attribute data
    Element& withExtraWords(size_t words);  // words after the geometry, no attribute bit

    uint16_t typeLevel() const;
    Bytes encode() const;  // whole element; wordsToFollow from its length
};

// Elements of the interpreted types.
Element line2D(Point a, Point b);
Element line3D(Point a, Point b);
Element multiPoint(int type, const std::vector<Point>& vertices, bool is3D);
Element lineString(const std::vector<Point>& vertices, bool is3D = false);
Element shape(const std::vector<Point>& vertices, bool is3D = false);
Element ellipse2D(double primary, double secondary, double x, double y);
Element ellipse3D(double primary, double secondary, double x, double y, double z);
// Angles in whole degrees, or in file units (1/360000 degree) with the *Units forms.
Element arc2D(double startDeg, double sweepDeg, double primary, double secondary, double x,
              double y);
Element arc3D(double startDeg, double sweepDeg, double primary, double secondary, double x,
              double y, double z);
Element arc2DUnits(int32_t start, int32_t sweep, double primary, double secondary, double x,
                   double y);
Element colorTable(const std::array<Rgb, 256>& colors, int level = 1);
// An element of any type with a body of `bodyBytes` zero bytes after the header.
Element other(int type, size_t bodyBytes = 0);

// A whole file.
class DgnFile {
  public:
    DgnFile& header();    // type 9 level 8 design-file header of a 2D design
    DgnFile& header3D();  // the same with bits 0x40 and 0x80 of its level byte set
    DgnFile& add(const Element& e);
    DgnFile& raw(const Bytes& bytes);  // anything, as it stands
    DgnFile& word(uint16_t w);
    DgnFile& end(uint16_t marker = 0xFFFF);  // end-of-design marker
    const Bytes& bytes() const { return bytes_; }
    Bytes truncated(size_t length) const;  // the first `length` bytes
    bool write(const std::string& path) const;

  private:
    Bytes bytes_;
};

}  // namespace fixture

#endif
