// The index of a drawing prepared for views in parts, with each of its
// allocations failing in turn: the preparation still succeeds and the view
// is drawn as without the index; a failed allocation of the render itself
// fails only that render. index_probe (beside this) counts and runs it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/failing_allocations.h"
#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

struct ProbeRun {
    int status = -1;
    unsigned long allocations = 0, failed = 0;
};

// index_probe to `stop`, the n-th allocation failing (none for 0), alone or
// with every later one.
ProbeRun probe(const testsupport::TempDir& dir, const std::string& stop, unsigned long n,
               bool rest) {
    const std::string report = dir / "report";
    std::vector<std::string> env = testsupport::failingAllocations(n, rest, report);
    ProbeRun r;
    r.status = testsupport::waitForProcess(
        testsupport::spawnProcess({DGN_INDEX_PROBE, stop}, {"/dev/null", "", ""}, &env));
    std::istringstream counts(testsupport::readFile(report));
    std::string word;
    counts >> word >> r.allocations >> word >> r.failed;
    return r;
}

TEST(IndexFaults, NoMemoryForTheIndexLeavesEveryViewAsItWas) {
    testsupport::TempDir dir;
    ASSERT_EQ(probe(dir, "all", 0, false).status, 0);
    const ProbeRun drawn = probe(dir, "drawn", 0, false);
    const ProbeRun prepared = probe(dir, "prepared", 0, false);
    const ProbeRun all = probe(dir, "all", 0, false);
    ASSERT_EQ(drawn.status, 0);
    ASSERT_EQ(prepared.status, 0);
    // The index takes a few allocations, the render with it some more.
    ASSERT_GT(prepared.allocations, drawn.allocations);
    ASSERT_GT(all.allocations, prepared.allocations);
    for (unsigned long n = drawn.allocations + 1; n <= all.allocations; ++n) {
        const bool preparing = n <= prepared.allocations;
        for (bool rest : {false, true}) {
            SCOPED_TRACE("allocation " + std::to_string(n) + (rest ? " and later" : "") +
                         (preparing ? ", preparing" : ", drawing"));
            const ProbeRun r = probe(dir, "all", n, rest);
            EXPECT_GE(r.failed, 1u);
            // The preparation never fails; a lone failed allocation of it
            // leaves the view as it was. Short of memory, the render says so.
            if (preparing && !rest)
                EXPECT_EQ(r.status, 0);
            else
                EXPECT_TRUE(r.status == 0 || r.status == 6) << "status " << r.status;
        }
    }
}

}  // namespace
