/*
 * Produces a synthetic drawing from one random stream and hands it to a sink piece by piece. The
 * header and colour table come first, then runs of elements until the requested count is reached,
 * then the end marker. For each element a type is picked by the weights of its run, the geometry
 * is made near the run's cursor, the shared attributes are applied and the result is encoded.
 * Statistics are gathered on the way. Since all choices draw from the same stream, adding,
 * removing or reordering a draw changes everything generated after it.
 */
#include "bench/drawing_gen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace bench {

namespace {

using fixture::Element;
using fixture::Point;

// Coordinates stay within +-2^22 so that every one is exact as a float.
constexpr int32_t kPlane = 4000000;
// Largest distance in x and in y between the run's cursor and the starting point or centre of a
// feature.
constexpr int32_t kFeatureSpread = 40000;

// What a run of elements mostly consists of, as real files group features.
enum RunKind { kRoads, kBuildings, kUtilities, kTrees, kContours, kAnnotation, kMixed, kRunKinds };

// The attributes shared by consecutive elements. Only the cursor changes while the run is emitted.
// `length` is the wanted number of elements; the last run may be cut short by the total.
struct Run {
    RunKind kind;
    uint16_t symbology;
    int level;
    bool is3D;
    bool hollow;  // bit 15 of properties on the closed elements of the run
    int linkage;  // bytes of attribute data per element, 0 for none
    int32_t length;
    Point cursor;
};

// Colours real files use most: a handful of indices, and now and then any.
constexpr std::array<int, 12> kCommonColors = {0, 1, 2, 3, 4, 5, 6, 7, 9, 14, 32, 96};

// Used for a single run(), since the statistics and the random state are never reset. It keeps a
// reference to the sink, which must outlive it.
class Generator {
  public:
    Generator(const DrawingOptions& options, const ByteSink& sink)
        : options_(options), sink_(sink), random_(options.seed * 0x2545F4914F6CDD1Dull + 7) {}

    DrawingStats run() {
        fixture::DgnFile head;
        head.header();
        emitRaw(head.bytes());
        ++stats_.elements;
        // The header bytes go straight to emitRaw, which counts bytes but not elements, so the
        // header is entered by hand. The end marker takes the same way without an entry and adds
        // only to the byte count.
        ++stats_.byType[9];
        emit(fixture::colorTable(palette(), 1));

        uint64_t left = options_.elements;
        while (left > 0) {
            Run r = newRun();
            // Trims the last run so the total is exact: with 5 elements left and a run of 40, only
            // 5 are emitted.
            uint64_t count = std::min<uint64_t>(left, static_cast<uint64_t>(r.length));
            for (uint64_t i = 0; i < count; ++i) emitInRun(r);
            left -= count;
            ++stats_.runs;
        }
        fixture::DgnFile tail;
        tail.end();
        emitRaw(tail.bytes());
        return stats_;
    }

  private:
    std::array<fixture::Rgb, 256> palette() {
        std::array<fixture::Rgb, 256> colors{};
        for (int i = 0; i < 256; ++i) {
            colors[i].red = static_cast<uint8_t>(random_.range(0, 255));
            colors[i].green = static_cast<uint8_t>(random_.range(0, 255));
            colors[i].blue = static_cast<uint8_t>(random_.range(0, 255));
        }
        // Entry 0 is made white after its random values were drawn, so the stream does not depend
        // on this override.
        colors[0] = {255, 255, 255};
        return colors;
    }

    Run newRun() {
        Run r;
        r.kind = static_cast<RunKind>(random_.range(0, kRunKinds - 1));
        int color =
            random_.chance(0.7)
                ? kCommonColors[static_cast<size_t>(random_.range(0, kCommonColors.size() - 1))]
                : random_.range(0, 255);
        double w = random_.unit();
        // Half of the runs get weight 0, about 40 percent 1 to 3, and the rest 4 to 10.
        int weight = w < 0.5 ? 0 : w < 0.9 ? random_.range(1, 3) : random_.range(4, 10);
        int style = random_.chance(0.7) ? 0 : random_.range(1, 7);
        r.symbology = fixture::symbology(color, weight, style);
        r.level = random_.range(1, 63);
        r.is3D = random_.chance(options_.threeDShare);
        r.hollow = random_.chance(0.6);
        static constexpr int kLinkageBytes[] = {8, 16, 24};
        r.linkage = random_.chance(options_.linkageShare) ? kLinkageBytes[random_.range(0, 2)] : 0;
        // Mostly short runs, some long ones: 1 to about 100 elements.
        double u = random_.unit();
        // Squaring u favours small values: u = 0.5 gives 1 + 24 = 25 elements, so half of the runs
        // are no longer than that. As u stays below 1, the longest run has 99.
        r.length = 1 + static_cast<int32_t>(99.0 * u * u);
        r.cursor = {random_.range(-kPlane, kPlane), random_.range(-kPlane, kPlane),
                    random_.range(0, 5000)};
        return r;
    }

    // Type weights per run kind: line, line string, shape, curve, B-spline
    // poles, ellipse, arc, other (skipped by the filter).
    int pickType(RunKind kind) {
        static constexpr int kTypes[8] = {3, 4, 6, 11, 21, 15, 16, 0};
        static constexpr int kWeights[kRunKinds][8] = {{10, 70, 2, 8, 2, 0, 3, 5},    // roads
                                                       {5, 5, 75, 0, 0, 2, 3, 10},    // buildings
                                                       {40, 15, 5, 0, 0, 10, 25, 5},  // utilities
                                                       {0, 0, 5, 0, 0, 60, 25, 10},   // trees
                                                       {0, 45, 0, 40, 10, 0, 0, 5},   // contours
                                                       {5, 5, 5, 0, 0, 5, 5, 75},     // annotation
                                                       {14, 28, 20, 5, 2, 8, 10, 13}};  // mixed
        int total = 0;
        for (int w : kWeights[kind]) total += w;
        // Walks the weights until the remaining pick fits. For roads, pick 85 passes line (75
        // left), line string (5 left) and shape (3 left) and lands on curve, whose weight is 8. A
        // weight of 0 can never be chosen. The total is summed from the row, so a row may be
        // changed without keeping it at 100.
        int pick = random_.range(0, total - 1);
        for (int i = 0; i < 8; ++i) {
            if (pick < kWeights[kind][i]) return kTypes[i];
            pick -= kWeights[kind][i];
        }
        return 0;
    }

    // Moves a point at random by up to `spread` in x and y and by up to 50 in z, whatever the
    // spread. Results are clamped, so x = 3990000 moved by 30000 ends at 4000000.
    Point near(const Point& p, int32_t spread) {
        return {std::clamp(p.x + random_.range(-spread, spread), -kPlane, kPlane),
                std::clamp(p.y + random_.range(-spread, spread), -kPlane, kPlane),
                std::clamp(p.z + random_.range(-50, 50), 0, 10000)};
    }

    // A wandering path of n vertices, as roads and contours are.
    std::vector<Point> walk(const Point& from, int n, int32_t minStep, int32_t maxStep) {
        std::vector<Point> v;
        v.reserve(static_cast<size_t>(n));
        Point p = from;
        double heading = random_.unit() * 6.283185307179586;
        for (int i = 0; i < n; ++i) {
            v.push_back(p);
            // The direction turns by at most 0.4 radians per step, which gives smooth bends. The
            // start point itself is the first vertex, and the position computed after the last one
            // is dropped.
            heading += (random_.unit() - 0.5) * 0.8;
            double step = random_.range(minStep, maxStep);
            p.x = std::clamp(p.x + static_cast<int32_t>(std::lround(step * std::cos(heading))),
                             -kPlane, kPlane);
            p.y = std::clamp(p.y + static_cast<int32_t>(std::lround(step * std::sin(heading))),
                             -kPlane, kPlane);
            p.z = std::clamp(p.z + random_.range(-20, 20), 0, 10000);
        }
        return v;
    }

    // A closed outline: n vertices, the last one repeating the first.
    std::vector<Point> outline(const Point& c, int corners, int32_t radius) {
        std::vector<Point> v;
        double turn = random_.unit() * 6.283185307179586;
        for (int i = 0; i < corners; ++i) {
            // The angles are evenly spaced and only the radius varies, from 60 to 100 percent, so
            // the outline goes round the centre once without crossing itself. Vertices are not
            // clamped: a centre at 4000000 with the largest radius used, 5000, reaches 4005000,
            // still below 2^22 = 4194304.
            double a = turn + 6.283185307179586 * i / corners;
            double r = radius * (0.6 + 0.4 * random_.unit());
            v.push_back({c.x + static_cast<int32_t>(std::lround(r * std::cos(a))),
                         c.y + static_cast<int32_t>(std::lround(r * std::sin(a))), c.z});
        }
        v.push_back(v.front());
        return v;
    }

    // A rotated rectangle: the four corners and the first again.
    std::vector<Point> rectangle(const Point& c) {
        // Half a turn covers all orientations, because a rectangle turned by 180 degrees looks the
        // same.
        double a = random_.unit() * 3.141592653589793;
        double w = random_.range(300, 3000), h = random_.range(300, 3000);
        double ux = std::cos(a), uy = std::sin(a);
        std::vector<Point> v;
        static constexpr int kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& s : kSigns) {
            // Takes a corner relative to the centre and rotates it by the angle. With an angle of
            // 0, width 1000 and height 400, the first corner lies at (-500, -200) from the centre.
            double dx = s[0] * w / 2, dy = s[1] * h / 2;
            v.push_back({c.x + static_cast<int32_t>(std::lround(dx * ux - dy * uy)),
                         c.y + static_cast<int32_t>(std::lround(dx * uy + dy * ux)), c.z});
        }
        v.push_back(v.front());
        return v;
    }

    Element make(const Run& r, int type) {
        Point p = near(r.cursor, kFeatureSpread);
        switch (type) {
            case 3: {
                Point q = near(p, 3000);
                return r.is3D ? fixture::line3D(p, q) : fixture::line2D(p, q);
            }
            case 4: {
                double u = random_.unit();
                // The cube makes short strings common: u = 0.5 gives 2 + 12 = 14 vertices, and the
                // most is 99.
                int n = 2 + static_cast<int>(98.0 * u * u * u);
                return fixture::lineString(walk(p, n, 50, 1500), r.is3D);
            }
            case 6: {
                double u = random_.unit();
                std::vector<Point> v;
                // About 70 percent are rectangles with 5 vertices, 15 percent triangles and 15
                // percent outlines of 5 to 40 corners; each list ends with its first vertex again.
                if (u < 0.7) {
                    v = rectangle(p);
                } else if (u < 0.85) {
                    v = outline(p, 3, random_.range(200, 2000));  // 4 vertices
                } else {
                    v = outline(p, random_.range(5, 40), random_.range(500, 5000));
                }
                return fixture::shape(v, r.is3D);
            }
            case 11:
                return fixture::multiPoint(11, walk(p, random_.range(4, 40), 100, 800), r.is3D);
            case 21:
                return fixture::multiPoint(21, walk(p, random_.range(4, 12), 200, 2000), r.is3D);
            case 15: {
                double a = random_.range(50, 3000);
                double b = random_.chance(0.5) ? a : random_.range(50, 3000);
                return r.is3D ? fixture::ellipse3D(a, b, p.x, p.y, p.z)
                              : fixture::ellipse2D(a, b, p.x, p.y);
            }
            case 16: {
                // Angles are integers in units of 1/360000 degree; a full turn is 129,600,000,
                // which fits in 32 bits. The sweep can run in either direction. The 2D form takes
                // these units directly, while the 3D form takes degrees, hence the divisions
                // below.
                int32_t start = random_.range(0, 360 * 360000 - 1);
                int32_t sweep = random_.range(-360 * 360000, 360 * 360000);
                double a = random_.range(50, 3000);
                double b = random_.chance(0.7) ? a : random_.range(50, 3000);
                if (!r.is3D) return fixture::arc2DUnits(start, sweep, a, b, p.x, p.y);
                return fixture::arc3D(start / 360000.0, sweep / 360000.0, a, b, p.x, p.y, p.z);
            }
            default: {
                // Text, cell headers, complex headers, text nodes: read and skipped.
                static constexpr int kOthers[] = {17, 17, 17, 2, 12, 7, 14};
                // Type 17 is listed three times and so makes up three sevenths of these elements.
                // The size passed on is even, from 8 to 80.
                int t = kOthers[random_.range(0, 6)];
                return fixture::other(t, static_cast<size_t>(random_.range(4, 40)) * 2);
            }
        }
    }

    void emitInRun(Run& r) {
        int type = pickType(r.kind);
        Element e = make(r, type);
        e.level = r.level;
        e.symbology = r.symbology;
        if (options_.colours > 0) {
            // The element count already includes the header and the colour table, so it is 2 at
            // the first element: with three colours the sequence is 3, 1, 2, 3. The count rises
            // only in emit(), after this line.
            e.symbology = fixture::symbology(
                1 + static_cast<int>(stats_.elements % static_cast<uint64_t>(options_.colours)));
        }
        // `type` is the picked category, with 0 for the skipped kinds, so the flag reaches only
        // shapes and ellipses.
        if (r.hollow && (type == 6 || type == 15)) e.properties |= 0x8000;
        if (r.linkage) e.withLinkage(static_cast<size_t>(r.linkage));
        if (random_.chance(0.01)) {
            // A deleted element is still written and still counted in all the other statistics.
            e.deleted = true;
            ++stats_.deleted;
        }
        if (r.linkage) ++stats_.withLinkage;
        // Skipped kinds are built without regard to is3D, so they do not count as 3D.
        if (r.is3D && type != 0) ++stats_.threeD;
        if (type == 4 || type == 6 || type == 11 || type == 21) {
            // The first two body bytes of these four types hold the vertex count, low byte first.
            stats_.vertices += static_cast<uint64_t>(e.body[0] | (e.body[1] << 8));
        }
        // Features of a run lie near each other.
        r.cursor = near(r.cursor, 2000);
        emit(e);
    }

    void emit(const Element& e) {
        fixture::Bytes b = e.encode();
        ++stats_.elements;
        // The mask keeps the index within the 128 entries of byType.
        ++stats_.byType[e.type & 0x7F];
        emitRaw(b);
    }

    // All output passes through here, which keeps `bytes` equal to the file size. The data belongs
    // to the caller and is gone soon after, so a sink must use or copy it during the call.
    void emitRaw(const fixture::Bytes& b) {
        stats_.bytes += b.size();
        sink_(b.data(), b.size());
    }

    DrawingOptions options_;
    const ByteSink& sink_;
    Random random_;
    DrawingStats stats_;
};

}  // namespace

DrawingStats generateDrawing(const DrawingOptions& options, const ByteSink& sink) {
    return Generator(options, sink).run();
}

fixture::Bytes generateDrawingBytes(const DrawingOptions& options, DrawingStats* stats) {
    fixture::Bytes out;
    // The lambda refers to `out` and is called only while generateDrawing runs, so the reference
    // cannot outlast the buffer.
    DrawingStats s = generateDrawing(options, [&out](const uint8_t* data, size_t size) {
        out.insert(out.end(), data, data + size);
    });
    if (stats) *stats = s;
    return out;
}

}  // namespace bench
