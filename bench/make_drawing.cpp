// make_drawing: writes a big, realistic DGN drawing for the benchmarks.
//
//   make_drawing -n 1000000 -s 1 -o big.dgn
//
// The file is streamed element by element, so a million elements cost no more
// memory than one. The same count and seed give the same bytes everywhere.
#include <cstdio>
#include <string>
#include <vector>

#include "CLI/CLI.hpp"
#include "bench/drawing_gen.h"

// Turns the command line into generator options, opens the output and passes
// `bench::generateDrawing` a callback that appends every block to the file. The callback and the
// later `fclose` both report trouble through `ok`. That flag is tested once, after closing, and
// decides whether the file is removed with exit status 1 or the generator's counts are printed.
int main(int argc, char** argv) {
    CLI::App app{"Writes a big DGN drawing with a realistic mix of elements"};
    bench::DrawingOptions options;
    std::string output;
    bool quiet = false;
    app.add_option("-o,--output", output, "file to write")->required();
    app.add_option("-n,--elements", options.elements,
                   "elements after the design header and the colour table");
    app.add_option("-s,--seed", options.seed, "seed of the random choices");
    app.add_option("--linkage-share", options.linkageShare,
                   "share of elements with an attribute linkage")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--3d-share", options.threeDShare, "share of elements in 3D form")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--colours", options.colours,
                   "every element in the next of this many colours in turn, weight 0, solid")
        ->check(CLI::Range(0, 255));
    app.add_flag("-q,--quiet", quiet, "print no summary");
    CLI11_PARSE(app, argc, argv);

    std::FILE* f = std::fopen(output.c_str(), "wb");
    if (!f) {
        std::perror(output.c_str());
        return 1;
    }
    // The stream uses this 1 MiB block until `fclose`, so the vector must outlive `f`, and
    // `setvbuf` has to come before the first write.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    bool ok = true;
    bench::DrawingStats stats =
        bench::generateDrawing(options, [&](const uint8_t* data, size_t size) {
            // The callback returns nothing, so it cannot stop the generator: after one short write
            // the remaining blocks are still produced but skipped.
            if (ok && std::fwrite(data, 1, size, f) != size) ok = false;
        });
    // Closing flushes what is still buffered, so a full disk may show up only here; `ok` can't be
    // judged earlier.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "%s: cannot be written\n", output.c_str());
        // Leaves no truncated drawing behind that a benchmark could pick up.
        std::remove(output.c_str());
        return 1;
    }
    if (!quiet) {
        std::printf("%s: %llu elements, %llu bytes, %llu runs\n", output.c_str(),
                    static_cast<unsigned long long>(stats.elements),
                    static_cast<unsigned long long>(stats.bytes),
                    static_cast<unsigned long long>(stats.runs));
        std::printf("  with linkage %llu, 3D %llu, deleted %llu, multi-point vertices %llu\n",
                    static_cast<unsigned long long>(stats.withLinkage),
                    static_cast<unsigned long long>(stats.threeD),
                    static_cast<unsigned long long>(stats.deleted),
                    static_cast<unsigned long long>(stats.vertices));
        std::printf("  by type:");
        // Types without elements are left out of the list.
        for (int t = 0; t < 128; ++t) {
            if (stats.byType[t])
                std::printf(" %d:%llu", t, static_cast<unsigned long long>(stats.byType[t]));
        }
        std::printf("\n");
    }
    return 0;
}
