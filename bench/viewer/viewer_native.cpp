// The viewer's module (web/viewer_module.cpp) built natively, timed as the
// browser benchmark times it in the page's worker: the file read into
// memory, opened, then each view drawn and read back as RGBA. Prints one
// JSON object: {"open": ms, "firstPicture": ms, "views": [ms, ...]} where
// firstPicture counts from the read's start to the first view's pixels.
//   viewer_native FILE WIDTH HEIGHT [LEFT TOP VIEWWIDTH VIEWHEIGHT]... [-r REPEATS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
int dvOpen(const char* name, unsigned char* bytes, int32_t size);
const char* dvMessage();
int dvRender(int32_t width, int32_t height, int32_t left, int32_t top, int32_t viewWidth,
             int32_t viewHeight);
}

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT [LEFT TOP W H]... [-r REPEATS]\n",
                     argv[0]);
        return 2;
    }
    const int32_t width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    std::vector<std::vector<int32_t>> views;
    int repeats = 1;
    for (int i = 4; i < argc;) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
            repeats = std::atoi(argv[i + 1]);
            i += 2;
        } else if (i + 4 <= argc) {
            views.push_back({std::atoi(argv[i]), std::atoi(argv[i + 1]), std::atoi(argv[i + 2]),
                             std::atoi(argv[i + 3])});
            i += 4;
        } else {
            std::fprintf(stderr, "%s: a view is LEFT TOP WIDTH HEIGHT\n", argv[0]);
            return 2;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) return 1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (bytes == nullptr || std::fread(bytes, 1, static_cast<size_t>(size), f) != size_t(size))
        return 1;
    std::fclose(f);
    const std::string name = std::string(argv[1]).substr(std::string(argv[1]).rfind('/') + 1);
    if (dvOpen(name.c_str(), bytes, static_cast<int32_t>(size)) != 1) {
        std::fprintf(stderr, "%s\n", dvMessage());
        return 1;
    }
    const double opened = since(start);
    if (dvRender(width, height, 0, 0, width, height) != 1) return 1;
    const double first = since(start);
    std::printf("{\"open\": %.3f, \"firstPicture\": %.3f, \"views\": [", opened, first);
    for (size_t v = 0; v < views.size(); ++v) {
        double best = 0;
        for (int r = 0; r < repeats; ++r) {
            // Another view first, as the browser's benchmark draws one, so
            // that each is drawn after a different one as in the page.
            if (dvRender(width, height, 1, 1, 10, 10) != 1) return 1;
            const auto t = std::chrono::steady_clock::now();
            if (dvRender(width, height, views[v][0], views[v][1], views[v][2], views[v][3]) != 1)
                return 1;
            const double ms = since(t);
            best = r == 0 ? ms : std::min(best, ms);
        }
        std::printf("%s%.3f", v ? ", " : "", best);
    }
    std::printf("]}\n");
    return 0;
}
