// Every failure point in turn: for each file of the fixture set and each
// entry point (the query, the load with each result), the N-th call of a
// kernel operation fails for N = 1, 2, ... until a run makes no call that
// fails; the row callback stops the delivery at each row. Each run must give
// the status that failure earns and leave nothing behind but what the host
// owns, with the host's records exactly as that failure leaves them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/entry_point_run.h"
#include "tests/support/fixture_set.h"

namespace {

using faults::Entry;
using faults::Observation;

enum class Scope { Any, Load, Bitmap, Drawing };

struct Fault {
    const char* operation;
    int64_t result;  // what the failed call gives (bytes delivered for rkRead)
    int32_t status;  // what the entry point returns
    Scope scope;
};

// vkFinish and vkDrawingCopy are called once per run: their results are set
// for the whole run instead of for the N-th call.
const Fault kFaults[] = {
    {"rkOpen", -1, FLT_OPEN_FAILED, Scope::Load},
    {"rkAlloc", 0, FLT_NO_MEMORY, Scope::Any},
    {"rkRead", 0, FLT_READ_FAILED, Scope::Any},
    {"rkRead", 1, FLT_READ_FAILED, Scope::Any},
    {"vkAddPen", -1, FLT_NO_MEMORY, Scope::Any},
    {"vkAddBrush", -1, FLT_NO_MEMORY, Scope::Any},
    {"vkAddLine", 0, 0, Scope::Any},
    {"vkAddLine", VK_ERROR_BAD_RECORD, VK_ERROR_BAD_RECORD, Scope::Any},
    {"vkAddPolygon", -1, -1, Scope::Any},
    {"vkAddPolygon", 2, 2, Scope::Any},
    {"vkAddEllipse", VK_ERROR_BAD_PARAMETER, VK_ERROR_BAD_PARAMETER, Scope::Any},
    {"vkAddEllipse", 0, 0, Scope::Any},
    {"vkFinish", VK_ERROR_NO_MEMORY, VK_ERROR_NO_MEMORY, Scope::Any},
    {"vkFinish", 0, 0, Scope::Any},
    {"vkDrawingCopy", VK_ERROR_NO_MEMORY, VK_ERROR_NO_MEMORY, Scope::Drawing},
    {"vkDrawingCopy", 7, 7, Scope::Drawing},
    {"rkAllocateBitmap", RK_ERROR_TOO_LARGE, RK_ERROR_TOO_LARGE, Scope::Bitmap},
    {"rkAllocateBitmap", 0, 0, Scope::Bitmap},
    {"rkAllocateBitmap", 2, 2, Scope::Bitmap},
    {"rkCreateBitmapDC", 0, FLT_NO_MEMORY, Scope::Bitmap},
    // A picture the kernel could not draw whole is refused with its status.
    {"vkRender", VK_ERROR_NO_MEMORY, VK_ERROR_NO_MEMORY, Scope::Bitmap},
    {"vkRender", 0, 0, Scope::Bitmap},
    {"vkRender", VK_ERROR_BAD_PARAMETER, VK_ERROR_BAD_PARAMETER, Scope::Bitmap},
};

// Values the row callback stops with, one per row in turn.
const int32_t kStopValues[] = {0, 2, -5, FLT_NO_MEMORY};

bool applies(Scope scope, Entry entry) {
    switch (scope) {
        case Scope::Any:
            return true;
        case Scope::Load:
            return entry != Entry::Info;
        case Scope::Bitmap:
            return entry == Entry::Bitmap;
        case Scope::Drawing:
            return entry == Entry::Drawing;
    }
    return false;
}

std::string operationOf(const Fault& f) { return f.operation; }

class FaultPoints : public ::testing::TestWithParam<fixtureset::NamedFile> {
  protected:
    // The run without failures, against which failed runs are compared.
    void baseline(Entry entry) {
        base_ = faults::run(file(), entry, nullptr);
        baseStatus_ = faults::framingStatus(file(), entry == Entry::Info);
        ASSERT_EQ(base_.status, baseStatus_) << "without failures";
        check(base_, entry, baseStatus_, /*delivered=*/baseStatus_ == FLT_OK,
              baseStatus_ == FLT_OK ? size_t{faults::kHeight} : 0);
    }

    // What a run must show for `status`. `delivered`: the delivery of rows
    // began (bitmap result); `rows`: how many the callback received.
    void check(const Observation& o, Entry entry, int32_t status, bool delivered, size_t rows) {
        EXPECT_EQ(o.status, status);
        faults::expectNothingLeft(o, entry);
        switch (entry) {
            case Entry::Info:
                if (status == FLT_OK)
                    faults::expectInfoWritten(o.info);
                else
                    faults::expectUntouched(o.info);
                break;
            case Entry::Drawing:
                checkDrawing(o, status);
                break;
            case Entry::Bitmap:
                faults::expectHostBitmap(o.hostBitmap, delivered);
                faults::expectRows(o, rows);
                break;
        }
    }

    void checkDrawing(const Observation& o, int32_t status) {
        const bool copied = status == FLT_OK || copyFailed_;
        if (!copied) {
            EXPECT_EQ(faults::bytesOf(o.hostDrawing),
                      faults::Bytes(sizeof(Drawing), faults::kDrawingMark))
                << "host drawing touched";
            return;
        }
        if (status == FLT_OK) {
            faults::expectSameContents(o.hostContents, base_.hostContents);
        } else {
            // Initialised, holding what the refused copy put there: nothing.
            EXPECT_EQ(faults::bytesOf(o.hostDrawing), faults::Bytes(sizeof(Drawing), 0));
        }
    }

    // Fails the N-th call of the fault's operation for N = 1, 2, ...; the
    // number of runs in which a failure took effect.
    int sweep(Entry entry, const Fault& f) {
        const std::string op = operationOf(f);
        const bool wholeRun = op == "vkFinish" || op == "vkDrawingCopy";
        int points = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(::testing::Message() << op << " gives " << f.result << " at call " << n);
            copyFailed_ = false;
            Observation o = faults::run(file(), entry, [&] {
                if (!wholeRun)
                    testkernel::failNth(op, n, f.result);
                else if (n > 1)
                    return;
                else if (op == "vkFinish")
                    testkernel::setFinishResult(static_cast<int32_t>(f.result));
                else
                    testkernel::setCopyResult(static_cast<int32_t>(f.result));
            });
            bool triggered = o.triggered;
            if (wholeRun) triggered = n == 1 && testkernel::countOf(op) > 0;
            if (!triggered) {
                // Past the last call: the run is the one without failures.
                check(o, entry, baseStatus_, baseStatus_ == FLT_OK,
                      baseStatus_ == FLT_OK ? size_t{faults::kHeight} : 0);
                return points;
            }
            ++points;
            copyFailed_ = op == "vkDrawingCopy";
            const bool delivered = op == "rkAlloc" && o.failedAllocAfterRender;
            check(o, entry, f.status, delivered, 0);
            if (HasFailure()) return points;  // one broken point is enough to report
        }
    }

    // The callback stops at each row in turn.
    int stops() {
        int points = 0;
        for (int32_t row = 0; row < faults::kHeight; ++row) {
            const int32_t value = kStopValues[row % (sizeof kStopValues / sizeof kStopValues[0])];
            SCOPED_TRACE(::testing::Message() << "callback gives " << value << " at row " << row);
            Observation o = faults::run(file(), Entry::Bitmap, nullptr, faults::Stop{row, value});
            ++points;
            check(o, Entry::Bitmap, value, true, static_cast<size_t>(row) + 1);
            if (HasFailure()) break;
        }
        return points;
    }

    const faults::Bytes& file() const { return GetParam().bytes; }

    Observation base_;
    int32_t baseStatus_ = FLT_OK;
    bool copyFailed_ = false;
};

TEST_P(FaultPoints, EveryPointInTurn) {
    std::map<Entry, int> points;
    for (Entry entry : faults::kEntries) {
        SCOPED_TRACE(faults::entryName(entry));
        baseline(entry);
        if (HasFailure()) return;
        for (const Fault& f : kFaults) {
            if (!applies(f.scope, entry)) continue;
            points[entry] += sweep(entry, f);
            if (HasFailure()) return;
        }
        if (entry == Entry::Bitmap && baseStatus_ == FLT_OK) points[entry] += stops();
    }
    const int total = points[Entry::Info] + points[Entry::Drawing] + points[Entry::Bitmap];
    std::printf("[ points   ] %-16s query %5d, drawing %5d, bitmap %5d, total %6d\n",
                GetParam().name.c_str(), points[Entry::Info], points[Entry::Drawing],
                points[Entry::Bitmap], total);
    RecordProperty("fault_points", total);
}

std::vector<fixtureset::NamedFile> faultFiles() {
    std::vector<fixtureset::NamedFile> files = fixtureset::files();
    files.push_back({"longest-element", fixtureset::longestElement()});
    return files;
}

INSTANTIATE_TEST_SUITE_P(Files, FaultPoints, ::testing::ValuesIn(faultFiles()),
                         fixtureset::FileTestName());

}  // namespace
