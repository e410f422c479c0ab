// Truncated and corrupted files against the recording kernel: every prefix of
// each file of the hardening set, and single-byte corruptions of every
// element's framing words and of bytes all over the file, through the query
// and both loads. Each run gives the status the framing earns and leaves
// nothing behind.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/fixture_set.h"
#include "tests/unit/test_faults_support.h"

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
    for (size_t length = 0; length <= file().size(); ++length) {
        const Bytes prefix(file().begin(), file().begin() + static_cast<long>(length));
        for (Entry entry : faults::kEntries) {
            SCOPED_TRACE(::testing::Message()
                         << faults::entryName(entry) << ", first " << length << " bytes");
            expectClean(prefix, entry);
            if (HasFailure()) return;
        }
    }
}

TEST_P(DamagedInput, SingleByteCorruptions) {
    struct Change {
        size_t at;
        uint8_t value;
    };
    std::vector<Change> changes;
    // The framing words of every element, set to values that matter to it.
    const uint8_t framingValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x03, 0x10};
    for (size_t start : faults::elementStarts(file()))
        for (size_t k = 0; k < 4 && start + k < file().size(); ++k)
            for (uint8_t v : framingValues) changes.push_back({start + k, v});
    // Bytes anywhere, with values from a fixed sequence.
    std::mt19937 random(static_cast<uint32_t>(file().size()));
    for (int i = 0; i < 400; ++i)
        changes.push_back({random() % file().size(), static_cast<uint8_t>(random())});

    for (const Change& c : changes) {
        Bytes bytes = file();
        if (bytes[c.at] == c.value) continue;
        bytes[c.at] = c.value;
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
