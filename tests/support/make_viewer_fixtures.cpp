// Writes the drawings of the browser viewer's tests and benchmark
// (web/tests/) into a directory: the fixture set, files the viewer must
// refuse with the module's sentences (a DGN V8 file, a truncated design, a
// file that is no design), and with -n N the benchmarks' generated drawing of
// N elements as drawing-N.dgn (any number of -n).
//   make_viewer_fixtures DIRECTORY [-n N]...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/drawing_gen.h"
#include "tests/support/fixture_set.h"

namespace {

bool write(const std::string& path, const fixture::Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The generated drawing, streamed: a million elements need no more memory
// than one.
bool writeDrawing(const std::string& path, uint64_t elements) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bench::DrawingOptions options;
    options.elements = elements;
    bool ok = true;
    bench::generateDrawing(options, [&](const uint8_t* data, size_t size) {
        ok = std::fwrite(data, 1, size, f) == size && ok;
    });
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY [-n ELEMENTS]...\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<uint64_t> drawings;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option != "-n" || i + 1 == argc) {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], option.c_str());
            return 2;
        }
        drawings.push_back(std::strtoull(argv[++i], nullptr, 10));
    }
    bool ok = true;
    for (const fixtureset::NamedFile& f : fixtureset::files())
        ok = write(dir + "/" + f.name + ".dgn", f.bytes) && ok;
    // An OLE compound document, as DGN V8 files are.
    fixture::Bytes v8 = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    v8.resize(512, 0);
    ok = write(dir + "/v8.dgn", v8) && ok;
    fixture::DgnFile cut;
    cut.header().add(fixture::line2D({0, 0}, {400, 300})).add(fixture::line2D({9, 9}, {90, 9}));
    ok = write(dir + "/truncated.dgn", cut.truncated(cut.bytes().size() - 5)) && ok;
    const std::string text = "Shopping list\n";
    ok = write(dir + "/notes.dgn", fixture::Bytes(text.begin(), text.end())) && ok;
    for (uint64_t n : drawings)
        ok = writeDrawing(dir + "/drawing-" + std::to_string(n) + ".dgn", n) && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}
