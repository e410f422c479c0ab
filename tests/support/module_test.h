// The built filter module over the real kernels, as a host loads and calls
// it: a fixture that checks the kernels hold after each test what they held
// before, with DGN files in a directory of its own.
#ifndef DGN_TESTS_SUPPORT_MODULE_TEST_H
#define DGN_TESTS_SUPPORT_MODULE_TEST_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "dgnfilter/vectorkernel.h"
#include "dgnfilter/vectorreadback.h"
#include "tests/support/dgn_fixture.h"
#include "tests/support/kernel_counters.h"
#include "tests/support/module_loader.h"
#include "tests/support/temp_dir.h"
#include "toolkit/raster/raster_toolkit.h"

namespace moduletest {

using Bytes = std::vector<uint8_t>;

// A drawing of 100 x 50 units in red (colour index 3 of the built-in table):
// a long line along its top edge and a short one at its bottom left.
inline fixture::DgnFile redDrawing() {
    const uint16_t red = fixture::symbology(3, 2);
    return fixture::DgnFile()
        .header()
        .add(fixture::line2D({0, 50, 0}, {100, 50, 0}).withSymbology(red))
        .add(fixture::line2D({0, 0, 0}, {10, 0, 0}).withSymbology(red))
        .end();
}

class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const testsupport::FilterModule& m = module();
        ASSERT_NE(m.library, nullptr) << testsupport::loaderError();
        ASSERT_TRUE(m.ok()) << "an export is missing";
        ASSERT_FALSE(dir_.path().empty());
        before_ = testsupport::KernelCounters::now();
    }
    void TearDown() override {
        EXPECT_EQ(testsupport::KernelCounters::now(), before_) << "left behind by the module";
    }
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_ / name;
        fixture::DgnFile().raw(bytes).write(path);
        return path;
    }
    const testsupport::FilterModule& module() const { return testsupport::builtModule(); }

  private:
    testsupport::TempDir dir_;
    testsupport::KernelCounters before_;
};

}  // namespace moduletest

#endif
