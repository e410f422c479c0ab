// The element reader and the signature check.
#include "dgn/reader.h"

#include <cstring>
#include <iterator>

#include "dgnfilter/status.h"
#include "tests/support/recorded_calls.h"

namespace {

using fixture::DgnFile;
using recorded::Bytes;
using recorded::Names;
namespace tk = testkernel;

class Reader : public recorded::RecordingTest {
  protected:
    // Opens `bytes` as a host file and the reader on it.
    void open(const Bytes& bytes) {
        file = tk::openFile(bytes);
        dgn::dgnReaderReset(&reader);
        ASSERT_EQ(dgn::dgnReaderOpen(&reader, file), FLT_OK);
    }
    void TearDown() override {
        dgn::dgnReaderClose(&reader);
        EXPECT_TRUE(tk::nothingOutstanding());
        recorded::RecordingTest::TearDown();
    }
    Bytes current() const { return Bytes(reader.buffer, reader.buffer + reader.elementLength); }

    int32_t file = -1;
    dgn::ElementReader reader{};
};

// An element of `total` bytes (even, at least 36).
Bytes elementOf(int type, size_t total) { return fixture::other(type, total - 36).encode(); }

TEST(ReaderSignature, FirstWordDecides) {
    struct Case {
        Bytes bytes;
        int32_t status;
    } cases[] = {
        {{0x08, 0x09, 0x00, 0x00}, FLT_OK},
        {{0x08, 0x09}, FLT_OK},
        {{0xC8, 0x09, 0xFE, 0x02}, FLT_OK},  // the header of a 3D design
        {{0xC8, 0x09}, FLT_OK},
        {{0x09, 0x08, 0x00, 0x00}, FLT_BAD_FORMAT},
        {{0x08, 0x89}, FLT_BAD_FORMAT},  // deleted bit set: not exactly the signature
        {{0x48, 0x09}, FLT_BAD_FORMAT},  // only one of the two 3D bits
        {{0x88, 0x09}, FLT_BAD_FORMAT},
        {{0xC8, 0x89}, FLT_BAD_FORMAT},
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, FLT_BAD_FORMAT},  // DGN V8
        {{0x08}, FLT_READ_FAILED},
        {{}, FLT_READ_FAILED},
    };
    for (const Case& c : cases) {
        tk::reset();
        const int32_t file = tk::openFile(c.bytes);
        EXPECT_EQ(dgn::dgnCheckSignature(file), c.status) << c.bytes.size();
        const std::vector<tk::Call> seeks = tk::callsOf("rkSeek");
        if (c.status == FLT_OK) {
            // Back at the first byte.
            ASSERT_EQ(seeks.size(), 1u);
            EXPECT_EQ(seeks[0].args, (std::vector<int64_t>{file, 0, 0}));
        } else {
            EXPECT_TRUE(seeks.empty());
        }
    }
    tk::reset();
}

TEST_F(Reader, OpenResetAndClose) {
    dgn::dgnReaderReset(&reader);
    EXPECT_EQ(reader.file, -1);
    EXPECT_EQ(reader.elementLength, 0);
    EXPECT_EQ(reader.capacity, 0);
    EXPECT_EQ(reader.buffer, nullptr);

    open(DgnFile().end().bytes());
    EXPECT_EQ(reader.file, file);
    EXPECT_EQ(reader.capacity, 1024);
    EXPECT_NE(reader.buffer, nullptr);
    EXPECT_EQ(recorded::allocSizes(), (std::vector<int64_t>{1024}));

    uint8_t* block = reader.buffer;
    dgn::dgnReaderClose(&reader);
    EXPECT_EQ(reader.file, -1);
    EXPECT_EQ(reader.buffer, nullptr);
    EXPECT_EQ(reader.capacity, 0);
    ASSERT_EQ(tk::countOf("rkFree"), 1u);
    EXPECT_EQ(tk::callsOf("rkFree")[0].args[0], recorded::addr(block));
    EXPECT_EQ(tk::openFiles(), 1);  // the file belongs to the caller
}

TEST_F(Reader, OpenWithoutMemory) {
    file = tk::openFile(DgnFile().end().bytes());
    dgn::dgnReaderReset(&reader);
    tk::failNth("rkAlloc", 1);
    EXPECT_EQ(dgn::dgnReaderOpen(&reader, file), FLT_NO_MEMORY);
    EXPECT_EQ(reader.file, -1);
    EXPECT_EQ(reader.buffer, nullptr);
    dgn::dgnReaderClose(&reader);
    EXPECT_EQ(tk::countOf("rkFree"), 0u);
}

// Two seeks and three reads per element, one seek and one read for the marker;
// the file is left at the next element each time.
TEST_F(Reader, ElementsAndMarkerCostTheirCalls) {
    const Bytes first = elementOf(7, 40);
    const Bytes second = elementOf(8, 36);
    open(DgnFile().raw(first).raw(second).end(0x7F00).word(0x1234).bytes());
    const size_t before = tk::calls().size();

    ASSERT_EQ(dgn::dgnReadElement(&reader), FLT_OK);
    EXPECT_EQ(current(), first);
    ASSERT_EQ(dgn::dgnReadElement(&reader), FLT_OK);
    EXPECT_EQ(current(), second);
    ASSERT_EQ(dgn::dgnReadElement(&reader), FLT_OK);
    EXPECT_EQ(reader.elementLength, 2);
    EXPECT_EQ(reader.buffer[0], 0x00);
    EXPECT_EQ(reader.buffer[1], 0x7F);

    const std::vector<tk::Call>& all = tk::calls();
    struct Expect {
        const char* name;
        std::vector<int64_t> args;  // after the handle; destination pointers left out
        int64_t result;
    } expected[] = {
        {"rkSeek", {0, 1}, 0}, {"rkRead", {2}, 2},     {"rkRead", {2}, 2},
        {"rkSeek", {0, 0}, 0}, {"rkRead", {40}, 40},   {"rkSeek", {0, 1}, 40},
        {"rkRead", {2}, 2},    {"rkRead", {2}, 2},     {"rkSeek", {40, 0}, 40},
        {"rkRead", {36}, 36},  {"rkSeek", {0, 1}, 76}, {"rkRead", {2}, 2},
    };
    ASSERT_EQ(all.size() - before, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const tk::Call& c = all[before + i];
        const Expect& e = expected[i];
        EXPECT_EQ(c.name, e.name) << i;
        EXPECT_EQ(c.args[0], file) << i;
        std::vector<int64_t> args(c.args.begin() + 1, c.args.end());
        if (c.name == "rkRead") args.erase(args.begin());
        EXPECT_EQ(args, e.args) << i;
        EXPECT_EQ(c.result, e.result) << i;
    }
    // The marker's second word is not read: the file stays right after it.
    EXPECT_EQ(rkSeek(file, 0, 1), 78);
}

// The buffer grows to exactly the longest element so far and is reused.
TEST_F(Reader, BufferGrowsExactlyAndIsReused) {
    const Bytes small = elementOf(7, 1024);
    const Bytes big = elementOf(7, 2000);
    const Bytes middle = elementOf(7, 1500);
    open(DgnFile().raw(small).raw(big).raw(middle).end().bytes());
    for (const Bytes* e : {&small, &big, &middle}) {
        ASSERT_EQ(dgn::dgnReadElement(&reader), FLT_OK);
        EXPECT_EQ(current(), *e);
    }
    EXPECT_EQ(reader.capacity, 2000);
    EXPECT_EQ(recorded::allocSizes(), (std::vector<int64_t>{1024, 2000}));
    EXPECT_EQ(tk::countOf("rkFree"), 1u);
}

TEST_F(Reader, LongestElementIsReadWhole) {
    Bytes element = elementOf(7, 131074);
    for (size_t i = 36; i < element.size(); ++i) element[i] = static_cast<uint8_t>(i * 13);
    ASSERT_EQ(element[2], 0xFF);
    ASSERT_EQ(element[3], 0xFF);
    open(DgnFile().raw(element).end().bytes());
    ASSERT_EQ(dgn::dgnReadElement(&reader), FLT_OK);
    EXPECT_EQ(reader.elementLength, 131074);
    EXPECT_EQ(current(), element);
    EXPECT_EQ(recorded::allocSizes(), (std::vector<int64_t>{1024, 131074}));
}

// When the larger buffer cannot be had the reader holds no buffer, so that
// closing it releases nothing twice.
TEST_F(Reader, FailedGrowthLeavesNoBuffer) {
    open(DgnFile().raw(elementOf(7, 2000)).end().bytes());
    tk::failNth("rkAlloc", 2);
    EXPECT_EQ(dgn::dgnReadElement(&reader), FLT_NO_MEMORY);
    EXPECT_EQ(reader.buffer, nullptr);
    EXPECT_EQ(reader.capacity, 0);
    dgn::dgnReaderClose(&reader);
    EXPECT_EQ(tk::countOf("rkFree"), 1u);  // the 1024-byte block, once
}

TEST_F(Reader, ShortStreamsFail) {
    const Bytes element = elementOf(7, 40);
    const size_t lengths[] = {0, 1, 2, 3, 39};
    for (size_t length : lengths) {
        tk::reset();
        open(DgnFile().raw(element).truncated(length));
        EXPECT_EQ(dgn::dgnReadElement(&reader), FLT_READ_FAILED) << length;
        dgn::dgnReaderClose(&reader);
        EXPECT_TRUE(tk::nothingOutstanding());
    }
}

}  // namespace
