// Many loads at once: threads that each convert different files, in both
// results, get the same objects and the same pixels as the same loads made
// one at a time, and leave the kernels holding nothing; threads that read
// one drawing at once all read it whole. scripts/tsan.sh runs this test
// under ThreadSanitizer.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/draw_records.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fixture_set.h"
#include "tests/support/kernel_counters.h"
#include "tests/support/module_calls.h"
#include "tests/support/temp_dir.h"
#include "toolkit/vector/vector_toolkit.h"

namespace {

using testsupport::KernelCounters;

// One load and what it gave.
struct Load {
    std::string path;
    bool bitmap;
    int32_t width, height, fit;  // bitmap result only
    int32_t fittedWidth;
};

struct Outcome {
    int32_t status = 0;
    std::vector<modulecalls::Bytes> objects;  // pens, brushes, then objects
    std::vector<modulecalls::Bytes> rows;

    bool operator==(const Outcome& o) const {
        return status == o.status && objects == o.objects && rows == o.rows;
    }
};

Outcome run(const Load& l) {
    Outcome o;
    if (l.bitmap) {
        modulecalls::BitmapResult b =
            modulecalls::loadBitmap(l.path, l.width, l.height, l.fit, l.fittedWidth);
        o.status = b.protocolKept ? b.status : -1000;
        o.rows = std::move(b.rows);
    } else {
        modulecalls::DrawingResult d = modulecalls::loadDrawing(l.path);
        o.status = d.status;
        for (const PenDesc& p : d.pens) o.objects.push_back(testsupport::bytesOf(p));
        for (const BrushDesc& b : d.brushes) o.objects.push_back(testsupport::bytesOf(b));
        for (modulecalls::Bytes& b : d.objects) o.objects.push_back(std::move(b));
    }
    return o;
}

TEST(ConcurrentLoads, LoadsAtOnceGiveWhatLoadsOneAtATimeGive) {
    ASSERT_TRUE(testsupport::builtModule().ok()) << DGN_MODULE_PATH;
    testsupport::TempDir dir;
    std::vector<fixtureset::NamedFile> files = fixtureset::files();
    files.push_back({"longest-element", fixtureset::longestElement()});

    // Each file as a drawing, as a picture of a fixed size, and as one fitted
    // to the drawing (its width from the query).
    std::vector<Load> loads;
    for (const fixtureset::NamedFile& f : files) {
        const std::string path = dir / (f.name + ".dgn");
        ASSERT_TRUE(testsupport::writeFile(path, f.bytes));
        loads.push_back({path, false, 0, 0, 0, 0});
        loads.push_back({path, true, 40, 30, 1, 40});
        const modulecalls::InfoResult q = modulecalls::query(path, 0, 64, 3);
        if (q.status == FLT_OK) loads.push_back({path, true, 0, 64, 3, q.info.width});
    }

    const KernelCounters before = KernelCounters::now();
    std::vector<Outcome> alone;
    for (const Load& l : loads) {
        alone.push_back(run(l));
        ASSERT_EQ(alone.back().status, FLT_OK) << l.path;
    }
    ASSERT_EQ(KernelCounters::now(), before);

    // Every thread makes every load, each starting at another one.
    constexpr int kThreads = 12;
    constexpr int kRounds = 6;
    std::atomic<int> mismatches{0};
    std::vector<std::string> firstMismatch(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (size_t i = 0; i < loads.size(); ++i) {
                    const size_t k = (i + static_cast<size_t>(t) * 5 + static_cast<size_t>(round)) %
                                     loads.size();
                    if (run(loads[k]) == alone[k]) continue;
                    ++mismatches;
                    if (firstMismatch[t].empty())
                        firstMismatch[t] = loads[k].path + (loads[k].bitmap ? " (bitmap)" : "");
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    for (const std::string& m : firstMismatch) EXPECT_EQ(m, "") << "differs when run at once";
    EXPECT_EQ(KernelCounters::now(), before);
}

// A tall picture is drawn in bands of rows; several threads drawing the
// bands give the picture one thread gives, also while other loads draw theirs
// on threads of their own. With 4 and 5 threads the bands of the last turn
// are drawn in parts of their rows, one a thread; the last band of 642 rows
// has fewer rows than parts.
TEST(ConcurrentLoads, PicturesDrawnOnSeveralThreadsAreThoseDrawnOnOne) {
    ASSERT_TRUE(testsupport::builtModule().ok()) << DGN_MODULE_PATH;
    testsupport::TempDir dir;
    std::vector<Load> loads;
    for (const fixtureset::NamedFile& f : fixtureset::files()) {
        const std::string path = dir / (f.name + ".dgn");
        ASSERT_TRUE(testsupport::writeFile(path, f.bytes));
        loads.push_back({path, true, 300, 700, 1, 300});  // six bands
        loads.push_back({path, true, 300, 642, 1, 300});  // six, the last two rows
        loads.push_back({path, true, 257, 129, 1, 257});  // two, the second one row
    }
    const KernelCounters before = KernelCounters::now();
    std::vector<Outcome> single;
    vkSetRenderThreads(1);
    for (const Load& l : loads) {
        single.push_back(run(l));
        ASSERT_EQ(single.back().status, FLT_OK) << l.path;
    }
    EXPECT_EQ(vkSetRenderThreads(5), 1);
    for (size_t i = 0; i < loads.size(); ++i)
        EXPECT_TRUE(run(loads[i]) == single[i]) << loads[i].path << " " << loads[i].height;
    EXPECT_EQ(vkSetRenderThreads(1), 5);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            vkSetRenderThreads(2 + t);
            for (size_t i = 0; i < loads.size(); ++i)
                if (!(run(loads[i]) == single[i])) ++mismatches;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(KernelCounters::now(), before);
}

// A drawing read back by several threads at once: each gets every object as
// it was added, whatever the others read meanwhile.
TEST(ConcurrentLoads, ADrawingReadByThreadsAtOnceReadsBackWhole) {
    Drawing drawing;
    ASSERT_EQ(vkDrawingInit(&drawing), VK_OK);
    PenDesc pen{};
    pen.size = sizeof pen;
    pen.width = 1;
    ASSERT_EQ(vkAddPen(&drawing, &pen), 0);
    // Chains of 20 segments with a polygon between them.
    for (int i = 0; i < 4000; ++i) {
        const float x = static_cast<float>(i), y = static_cast<float>(i % 20);
        using drawrecords::pt;
        const LineObject l = drawrecords::line(pt(x, y), pt(x + 1, y + 1), 0);
        ASSERT_EQ(vkAddLine(&drawing, &l), VK_OK);
        if (i % 20 != 19) continue;
        const PolygonObject p =
            drawrecords::polygon(pt(x, y), pt(x, y + 1), pt(x, y + 2), pt(x, y + 3), 0, VK_NO_ID);
        ASSERT_EQ(vkAddPolygon(&drawing, &p), VK_OK);
    }
    auto readBack = [&](int32_t from) {
        std::vector<modulecalls::Bytes> all;
        const int32_t n = vkObjectCount(&drawing);
        for (int32_t k = 0; k < n; ++k) {
            VkObject o;
            if (vkGetObject(&drawing, (from + k) % n, &o) != VK_OK) return all;
            all.push_back(testsupport::bytesOf(o));
        }
        return all;
    };
    const std::vector<modulecalls::Bytes> alone = readBack(0);
    ASSERT_EQ(alone.size(), 4200u);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            const int32_t from = t * 701;
            const std::vector<modulecalls::Bytes> got = readBack(from);
            for (size_t k = 0; k < alone.size(); ++k)
                if (k >= got.size() || got[k] != alone[(from + k) % alone.size()]) ++mismatches;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(vkDrawingFree(&drawing), VK_OK);
}

}  // namespace

#endif  // !_WIN32
