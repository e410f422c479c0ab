/*
 * Turns element descriptions into the bytes of a DGN stream, held in memory until written to disk.
 * The builder functions fill in an Element's type and body through the word, long and VAX
 * encoders, and chained setters adjust its flags or append data. Nothing is laid out until encode,
 * which derives the length and linkage index from the final sizes, so setters may come in any
 * order before it. DgnFile appends encoded elements and raw bytes in call order, without checking
 * that they form a well-formed design.
 */
#include "tests/support/dgn_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fixture {

void putWord(Bytes& out, uint16_t word) {
    out.push_back(static_cast<uint8_t>(word & 0xFF));
    out.push_back(static_cast<uint8_t>(word >> 8));
}

// High word first, but low byte first within each word: 0x12345678 becomes 34 12 78 56.
void putLong(Bytes& out, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    putWord(out, static_cast<uint16_t>(v >> 16));
    putWord(out, static_cast<uint16_t>(v & 0xFFFF));
}

namespace {

// Sign, exponent and 55 fraction bits of a VAX D-floating value.
void vaxWords(double value, uint16_t words[4]) {
    // Zero, NaN, infinities and magnitudes below 2^-128 all leave these four zero words.
    words[0] = words[1] = words[2] = words[3] = 0;
    if (value == 0.0 || !std::isfinite(value)) return;
    int exponent = 0;
    double m = std::frexp(std::fabs(value), &exponent);  // m in [0.5, 1)
    // The exponent is stored with a bias of 128: 1.0 is 0.5 * 2^1, so e is 129 and the first word
    // is 0x4080.
    int e = exponent + 128;
    if (e < 1) return;  // too small: zero
    if (e > 255) {      // too large: the largest magnitude
        e = 255;
        m = 1.0 - std::ldexp(1.0, -56);
    }
    // The 55 bits after the hidden bit.
    double frac = m * 2.0 - 1.0;  // [0, 1)
    // Exact for a double, whose fraction has 52 bits after the hidden one; the lowest three of the
    // 55 are therefore zero.
    uint64_t bits = static_cast<uint64_t>(std::ldexp(frac, 55));
    uint16_t sign = value < 0 ? 0x8000 : 0;
    words[0] = static_cast<uint16_t>(sign | (e << 7) | ((bits >> 48) & 0x7F));
    words[1] = static_cast<uint16_t>((bits >> 32) & 0xFFFF);
    words[2] = static_cast<uint16_t>((bits >> 16) & 0xFFFF);
    words[3] = static_cast<uint16_t>(bits & 0xFFFF);
}

}  // namespace

void putVax(Bytes& out, double value) {
    uint16_t w[4];
    vaxWords(value, w);
    for (uint16_t x : w) putWord(out, x);
}

// Replaces the last two words, low half of the tail first, so the tail's bytes lie in
// little-endian order. It can set low fraction bits that no double reaches.
void putVaxWithTail(Bytes& out, double value, uint32_t tail) {
    uint16_t w[4];
    vaxWords(value, w);
    putWord(out, w[0]);
    putWord(out, w[1]);
    putWord(out, static_cast<uint16_t>(tail & 0xFFFF));
    putWord(out, static_cast<uint16_t>(tail >> 16));
}

Bytes vaxBytes(double value) {
    Bytes b;
    putVax(b, value);
    return b;
}

// Colour 3, weight 2, style 1 gives 0x0311. Values out of range are masked, so weight 32 becomes
// 0.
uint16_t symbology(int colorIndex, int weight, int style) {
    return static_cast<uint16_t>(((colorIndex & 0xFF) << 8) | ((weight & 0x1F) << 3) |
                                 (style & 0x7));
}

Element& Element::withLinkage(size_t bytes) {
    linkage.assign(bytes, 0);
    // A recognisable pattern from 0xA0 upwards, which wraps to zero after 96 bytes.
    for (size_t i = 0; i < bytes; ++i) linkage[i] = static_cast<uint8_t>(0xA0 + i);
    return *this;
}

Element& Element::withExtraWords(size_t words) {
    for (size_t i = 0; i < words; ++i) putWord(body, static_cast<uint16_t>(0x5A5A + i));
    return *this;
}

// Type 3 on level 1 gives 0x0301. The level keeps six bits, so bit 0x40 cannot be set from here.
uint16_t Element::typeLevel() const {
    return static_cast<uint16_t>((deleted ? 0x8000 : 0) | ((type & 0x7F) << 8) |
                                 (complex ? 0x80 : 0) | (level & 0x3F));
}

Bytes Element::encode() const {
    Bytes out;
    size_t total = 36 + body.size() + linkage.size();
    // Lengths are stored in words, so an odd total gains one zero byte, added by the resize at the
    // end.
    if (total % 2) ++total;
    putWord(out, typeLevel());
    // Counts the words after the first two: a 2D line has 36 + 16 = 52 bytes, giving 24. The field
    // holds totals up to 131074 bytes.
    putWord(out, static_cast<uint16_t>((total - 4) / 2));
    for (int i = 0; i < 6; ++i) putLong(out, 0);  // range
    putWord(out, graphicGroup);
    uint16_t props = properties;
    uint16_t index = 0;
    if (!linkage.empty()) {
        props = static_cast<uint16_t>(props | 0x0800);
        // Counted in words from byte 32, where the properties word lies: a linkage after a 16-byte
        // body starts at byte 52, giving 10.
        index = static_cast<uint16_t>((36 + body.size() - 32) / 2);
    }
    // An explicit index wins even without a linkage, and does not set the 0x0800 bit itself.
    if (attributeIndex >= 0) index = static_cast<uint16_t>(attributeIndex);
    putWord(out, index);
    putWord(out, props);
    putWord(out, symbology);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), linkage.begin(), linkage.end());
    out.resize(total, 0);
    return out;
}

Element line2D(Point a, Point b) {
    Element e;
    e.type = 3;
    putLong(e.body, a.x);
    putLong(e.body, a.y);
    putLong(e.body, b.x);
    putLong(e.body, b.y);
    return e;
}

Element line3D(Point a, Point b) {
    Element e;
    e.type = 3;
    for (const Point& p : {a, b}) {
        putLong(e.body, p.x);
        putLong(e.body, p.y);
        putLong(e.body, p.z);
    }
    return e;
}

Element multiPoint(int type, const std::vector<Point>& vertices, bool is3D) {
    Element e;
    e.type = type;
    // The count keeps only 16 bits, while every vertex is still written.
    putWord(e.body, static_cast<uint16_t>(vertices.size()));
    for (const Point& p : vertices) {
        putLong(e.body, p.x);
        putLong(e.body, p.y);
        if (is3D) putLong(e.body, p.z);
    }
    return e;
}

Element lineString(const std::vector<Point>& vertices, bool is3D) {
    return multiPoint(4, vertices, is3D);
}

Element shape(const std::vector<Point>& vertices, bool is3D) {
    return multiPoint(6, vertices, is3D);
}

Element ellipse2D(double primary, double secondary, double x, double y) {
    Element e;
    e.type = 15;
    putVax(e.body, primary);
    putVax(e.body, secondary);
    putLong(e.body, 0);  // rotation
    putVax(e.body, x);
    putVax(e.body, y);
    return e;
}

Element ellipse3D(double primary, double secondary, double x, double y, double z) {
    Element e;
    e.type = 15;
    putVax(e.body, primary);
    putVax(e.body, secondary);
    for (int i = 0; i < 4; ++i) putLong(e.body, 0);  // orientation
    putVax(e.body, x);
    putVax(e.body, y);
    putVax(e.body, z);
    return e;
}

namespace {
// 90 degrees becomes 32400000. Rounding keeps a product just below a whole unit from losing one.
int32_t units(double degrees) { return static_cast<int32_t>(std::lround(degrees * 360000.0)); }

Element arcBody(int32_t start, int32_t sweep, double primary, double secondary) {
    Element e;
    e.type = 16;
    putLong(e.body, start);
    putLong(e.body, sweep);
    putVax(e.body, primary);
    putVax(e.body, secondary);
    return e;
}
}  // namespace

// The angles are stored unconverted, so a caller controls their exact bits.
Element arc2DUnits(int32_t start, int32_t sweep, double primary, double secondary, double x,
                   double y) {
    Element e = arcBody(start, sweep, primary, secondary);
    putLong(e.body, 0);  // rotation
    putVax(e.body, x);
    putVax(e.body, y);
    return e;
}

Element arc2D(double startDeg, double sweepDeg, double primary, double secondary, double x,
              double y) {
    return arc2DUnits(units(startDeg), units(sweepDeg), primary, secondary, x, y);
}

Element arc3D(double startDeg, double sweepDeg, double primary, double secondary, double x,
              double y, double z) {
    Element e = arcBody(units(startDeg), units(sweepDeg), primary, secondary);
    for (int i = 0; i < 4; ++i) putLong(e.body, 0);  // orientation
    putVax(e.body, x);
    putVax(e.body, y);
    putVax(e.body, z);
    return e;
}

Element colorTable(const std::array<Rgb, 256>& colors, int level) {
    Element e;
    e.type = 5;
    e.level = level;
    putWord(e.body, 0);
    for (const Rgb& c : colors) {
        e.body.push_back(c.red);
        e.body.push_back(c.green);
        e.body.push_back(c.blue);
    }
    return e;
}

Element other(int type, size_t bodyBytes) {
    Element e;
    e.type = type;
    e.body.assign(bodyBytes, 0);
    return e;
}

DgnFile& DgnFile::header() {
    Element e;
    e.type = 9;
    e.level = 8;
    e.body.assign(64, 0);
    return add(e);
}

DgnFile& DgnFile::header3D() {
    // Taken before the header is appended, so the right byte is patched even when the stream
    // already holds data.
    const size_t at = bytes_.size();
    header();
    // The level byte comes first because words are stored low byte first; it goes from 0x08 to
    // 0xC8. Patching is needed as typeLevel masks out 0x40.
    bytes_[at] |= 0xC0;
    return *this;
}

DgnFile& DgnFile::add(const Element& e) {
    Bytes b = e.encode();
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
}

DgnFile& DgnFile::raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

DgnFile& DgnFile::word(uint16_t w) {
    putWord(bytes_, w);
    return *this;
}

DgnFile& DgnFile::end(uint16_t marker) { return word(marker); }

Bytes DgnFile::truncated(size_t length) const {
    // A length beyond the stream is clamped, giving the whole stream.
    return Bytes(bytes_.begin(),
                 bytes_.begin() + static_cast<long>(std::min(length, bytes_.size())));
}

bool DgnFile::write(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes_.empty() || std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
    // fclose comes first in the test so that the file is closed even after a short write, and a
    // failed final flush also gives false.
    return std::fclose(f) == 0 && ok;
}

}  // namespace fixture
