// Truncated and corrupted files against the recording kernel: the damage of
// tests/support/damage.h done to each file of the fixture set (every prefix,
// and single-byte corruptions of every element's framing words and of bytes
// all over the file), through the query and both loads. Each run gives the
// status the framing earns and leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/damage.h"
#include "tests/support/entry_point_run.h"
#include "tests/support/fixture_set.h"

namespace {

using faults::Bytes;
using faults::Entry;
using faults::Observation;

// One run whose status only the framing decides; the host's records are as
// that status leaves them.
void expectClean(const Bytes& bytes, Entry entry) {
    const int32_t want = faults::framingStatus(bytes, entry == Entry::Info);
    Observation o = faults::run(bytes, entry, nullptr);
    EXPECT_EQ(o.status, want);
    faults::expectNothingLeft(o, entry);
    if (entry == Entry::Info) {
        if (o.status == FLT_OK)
            faults::expectInfoWritten(o.info);
        else
            faults::expectUntouched(o.info);
    }
    if (entry == Entry::Bitmap) {
        faults::expectHostBitmap(o.hostBitmap, o.status == FLT_OK);
        EXPECT_EQ(o.rows.size(), o.status == FLT_OK ? size_t{faults::kHeight} : 0);
    }
    if (entry == Entry::Drawing && o.status != FLT_OK) {
        EXPECT_EQ(faults::bytesOf(o.hostDrawing), Bytes(sizeof(Drawing), faults::kDrawingMark));
    }
}

class DamagedInput : public ::testing::TestWithParam<fixtureset::NamedFile> {
  protected:
    const Bytes& file() const { return GetParam().bytes; }
};

TEST_P(DamagedInput, EveryPrefix) {
    damage::forEachPrefix(file(), [&](const Bytes& prefix) {
        for (Entry entry : faults::kEntries) {
            SCOPED_TRACE(::testing::Message()
                         << faults::entryName(entry) << ", first " << prefix.size() << " bytes");
            expectClean(prefix, entry);
            if (HasFailure()) return false;
        }
        return true;
    });
}

TEST_P(DamagedInput, SingleByteCorruptions) {
    for (const damage::ByteChange& c : damage::singleByteChanges(file())) {
        const Bytes bytes = damage::changed(file(), c);
        for (Entry entry : faults::kEntries) {
            SCOPED_TRACE(::testing::Message() << faults::entryName(entry) << ", byte " << c.at
                                              << " set to " << int{c.value});
            expectClean(bytes, entry);
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedInput, ::testing::ValuesIn(fixtureset::files()),
                         fixtureset::FileTestName());

}  // namespace
