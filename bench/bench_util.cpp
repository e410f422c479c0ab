/*
 * Puts benchmark input on disk and remembers each path in a static list, whose destructor deletes
 * the files at normal program exit. Drawings are also cached by element count in a static map, so
 * benchmarks that ask for the same count share one file and its statistics.
 */
#include "bench/bench_util.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace bench {

namespace {

struct Scratch {
    std::vector<std::string> paths;
    ~Scratch() {
        for (const std::string& p : paths) std::remove(p.c_str());
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

std::string tempDir() {
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    return t && *t ? t : "/tmp";
}

}  // namespace

std::string scratchFile(const std::string& tag, const fixture::Bytes& bytes) {
    std::string path =
        tempDir() + "/dgnbench-" + std::to_string(static_cast<long>(getpid())) + "-" + tag + ".dgn";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
    scratch().paths.push_back(path);
    return path;
}

const std::string& drawingFile(uint64_t elements, DrawingStats* stats) {
    struct Entry {
        std::string path;
        DrawingStats stats;
    };
    static std::map<uint64_t, Entry> files;
    auto it = files.find(elements);
    if (it == files.end()) {
        DrawingOptions options;
        options.elements = elements;
        Entry e;
        fixture::Bytes bytes = generateDrawingBytes(options, &e.stats);
        e.path = scratchFile("drawing" + std::to_string(elements), bytes);
        it = files.emplace(elements, e).first;
    }
    if (stats) *stats = it->second.stats;
    // A std::map never moves its entries on insertion, so this reference stays valid while later
    // calls add other drawings.
    return it->second.path;
}

}  // namespace bench
