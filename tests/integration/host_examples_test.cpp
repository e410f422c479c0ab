// The committed example drawing is what make_examples makes, and dgnrender
// renders it as the committed picture shows it.
#include <gtest/gtest.h>

#include "tests/support/dgnrender_shell.h"

namespace {

using hosttest::TempDir;

const std::string kExamples = std::string(DGN_SOURCE_DIR) + "/examples";

TEST(HostExamples, CommittedDrawingIsWhatTheBuilderMakes) {
    TempDir dir;
    const std::string maker = std::string(DGN_BIN_DIR) + "/make_examples";
    ASSERT_TRUE(hosttest::fs::exists(maker)) << "build the make_examples target";
    ASSERT_EQ(std::system((hosttest::quote(maker) + " " + hosttest::quote(dir.path())).c_str()), 0);
    const std::string made = hosttest::readFile(dir / "site-plan.dgn");
    EXPECT_FALSE(made.empty());
    EXPECT_TRUE(made == hosttest::readFile(kExamples + "/site-plan.dgn"))
        << "examples/site-plan.dgn is stale: run make_examples examples";
}

TEST(HostExamples, ExampleRendersAsTheCommittedPicture) {
    TempDir dir;
    const std::string input = kExamples + "/site-plan.dgn";
    const hosttest::Result r = hosttest::run({input, "-o", dir / "plan.png", "-W", "800"});
    ASSERT_EQ(r.status, 0) << r.err;
    const hosttest::Picture fresh = hosttest::readPng(dir / "plan.png");
    const hosttest::Picture committed = hosttest::readPng(kExamples + "/site-plan.png");
    EXPECT_EQ(fresh.width, 800);
    EXPECT_EQ(committed.width, fresh.width);
    EXPECT_EQ(committed.height, fresh.height);
    // The README shows the committed picture as what the example draws.
    EXPECT_TRUE(committed.pixels == fresh.pixels)
        << "examples/site-plan.png is stale: run scripts/example.sh and copy build/site-plan.png";
}

}  // namespace
