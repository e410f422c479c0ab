// Writes the seed corpus of the fuzz targets: the fixture set, the longest
// element, and one file per element kind (2D and 3D, plain, deleted, with
// bit 15 of its properties, complex, with an attribute linkage), plus the
// smallest streams. Usage: make_corpus DIRECTORY
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixture_set.h"

namespace {

using fixture::DgnFile;
using fixture::Element;
using fixtureset::Bytes;

// The name becomes the stem of the seed file names, so it has to be unique in the table: two kinds
// with one name would overwrite each other's files. The flag passed to make asks for the 3D form
// of the element when true.
struct Kind {
    std::string name;
    std::function<Element(bool is3D)> make;
};

// Entries that take an unnamed bool ignore it, so their -2d and -3d seeds are built from the same
// element. A new entry adds 14 files: seven variants in each of the two dimensions.
std::vector<Kind> kinds() {
    using fixture::Point;
    return {
        {"line",
         [](bool d) {
             return d ? fixture::line3D({1, 2, 3}, {400, -300, 9})
                      : fixture::line2D({1, 2}, {400, -300});
         }},
        {"line-string", [](bool d) { return fixture::lineString(fixtureset::ring(5, 200), d); }},
        {"shape-5",
         [](bool d) {
             return fixture::shape({{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {0, 0, 1}}, d);
         }},
        {"shape-4",
         [](bool d) {
             return fixture::shape({{0, 0}, {9, 0}, {9, 9}, {0, 0}}, d);
         }},
        {"shape-7", [](bool d) { return fixture::shape(fixtureset::ring(7, 50), d); }},
        {"curve", [](bool d) { return fixture::multiPoint(11, fixtureset::ring(6, 90), d); }},
        {"bspline-pole",
         [](bool d) { return fixture::multiPoint(21, fixtureset::ring(4, 70), d); }},
        {"ellipse",
         [](bool d) {
             return d ? fixture::ellipse3D(100.0, 50.0, 10.0, 20.0, 30.0)
                      : fixture::ellipse2D(100.0, 50.0, 10.0, 20.0);
         }},
        {"arc",
         [](bool d) {
             return d ? fixture::arc3D(30.0, 240.0, 100.0, 60.0, 0.0, 0.0, 5.0)
                      : fixture::arc2D(30.0, 240.0, 100.0, 60.0, 0.0, 0.0);
         }},
        {"colour-table", [](bool) { return fixture::colorTable(fixtureset::palette(7)); }},
        {"text", [](bool) { return fixture::other(17, 30); }},
    };
}

// Replaces a file of the same name but does not create the directory, so a missing one makes fopen
// fail. Empty input succeeds and leaves a file of 0 bytes, as the "empty" seed needs.
bool write(const std::string& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir + "/" + name + ".dgn";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write; it can also report an error of
    // buffered data that fwrite had accepted.
    return std::fclose(f) == 0 && ok;
}

// Without the header the stream starts directly with the element.
Bytes alone(const Element& e, bool withHeader = true) {
    DgnFile f;
    if (withHeader) f.header();
    // Two of them, so that the second meets the pen and brush caches.
    f.add(e).add(e).end();
    return f.bytes();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int written = 0;
    bool ok = true;
    auto put = [&](const std::string& name, const Bytes& bytes) {
        // write comes before ok in the condition, so one failure doesn't keep the later seeds from
        // being tried, yet ok stays false.
        ok = write(dir, name, bytes) && ok;
        ++written;
    };
    for (const fixtureset::NamedFile& f : fixtureset::files()) put(f.name, f.bytes);
    put("longest-element", fixtureset::longestElement());
    for (const Kind& k : kinds()) {
        for (bool d : {false, true}) {
            const std::string base = k.name + (d ? "-3d" : "-2d");
            // Each variant below modifies its own copy of e, so it differs from the base seed in
            // one respect only.
            const Element e = k.make(d).withSymbology(fixture::symbology(3, 2, 1));
            put(base, alone(e));
            put(base + "-no-header", alone(e, false));
            put(base + "-deleted", alone(Element(e).asDeleted()));
            put(base + "-bit15", alone(Element(e).withProperties(0x8000)));
            put(base + "-complex", alone(Element(e).asComplex()));
            put(base + "-linkage", alone(Element(e).withLinkage(10)));
            put(base + "-extra-words", alone(Element(e).withExtraWords(2)));
        }
    }
    put("empty", Bytes{});
    put("end-only", Bytes{0xFF, 0xFF});
    // Read as a little-endian word, these bytes are 0x0908, DGN_SIGNATURE_2D, with nothing after
    // it.
    put("signature-only", Bytes{0x08, 0x09});
    put("header-end", DgnFile().header().end().bytes());
    put("header3d-end", DgnFile().header3D().end().bytes());
    put("header-end-7f00", DgnFile().header().end(0x7F00).bytes());
    // The count includes failed attempts, so it is printed only when every write succeeded.
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the corpus into %s\n", argv[0], dir.c_str());
        return 1;
    }
    std::printf("%d seed files in %s\n", written, dir.c_str());
    return 0;
}
