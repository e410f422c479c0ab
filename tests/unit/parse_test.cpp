// The conversion context and the parse driver.
#include <cstring>

#include "convert/color_table.h"
#include "convert/context.h"
#include "dgnfilter/status.h"
#include "tests/support/recorded_calls.h"

namespace {

using fixture::DgnFile;
using fixture::Element;
using recorded::Bytes;
using recorded::Names;
namespace tk = testkernel;

// The one context is shared by a test's parses. dgnParse sets it up anew without needing its old
// contents, so a test that parses twice calls dgnContextDestroy in between; otherwise the pointer
// to the first buffer would be lost and the kernel would still count that block as outstanding.
class Parse : public recorded::RecordingTest {
  protected:
    // checkSignature is written just before the call and has to survive the setup in dgnParse,
    // which reads it to decide whether the first bytes are tested.
    int32_t parse(const Bytes& bytes, int32_t check = 0) {
        file = tk::openFile(bytes);
        ctx.checkSignature = check;
        return dgn::dgnParse(&ctx, file);
    }
    // A context that holds nothing, so that destroying it before a parse is harmless.
    void SetUp() override {
        recorded::RecordingTest::SetUp();
        std::memset(&ctx, 0, sizeof ctx);
        // The reset follows the memset, which would otherwise wipe the values it puts into the
        // reader.
        dgn::dgnReaderReset(&ctx.reader);
    }
    void TearDown() override {
        // The context goes first: its buffer and drawing count as outstanding until they are
        // released, and the check below would fail on them.
        dgn::dgnContextDestroy(&ctx);
        EXPECT_TRUE(tk::nothingOutstanding());
        recorded::RecordingTest::TearDown();
    }
    // Compares the whole table byte for byte, so a single changed entry counts as not default.
    bool defaultColors() const {
        return std::memcmp(&ctx.colorTable, &dgn::DefaultColorTable, sizeof ctx.colorTable) == 0;
    }

    // Kept after the parse so that a test can compare it with the handle the reader holds.
    int32_t file = -1;
    dgn::ConversionContext ctx{};
};

// Entry i is {i, 255 - i, 77}, so entry 3 is {3, 252, 77}. No two entries are equal, which makes a
// shifted index or swapped components visible.
std::array<fixture::Rgb, 256> someColors() {
    std::array<fixture::Rgb, 256> colors;
    for (int i = 0; i < 256; ++i)
        colors[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 77};
    return colors;
}

// A file of a few elements with the signature check on: every call in order.
TEST_F(Parse, KernelCallsOfASmallFile) {
    const DgnFile f = DgnFile().header().add(fixture::other(7, 4)).end();
    ASSERT_EQ(parse(f.bytes(), 1), FLT_OK);
    const Names element = {"rkSeek", "rkRead", "rkRead", "rkSeek", "rkRead"};
    // The rkRead and rkSeek before rkAlloc belong to the signature check; without it the parse
    // goes from vkDrawingInit straight to rkAlloc.
    Names expected = {"vkDrawingInit", "rkRead", "rkSeek", "rkAlloc"};
    // Two rounds, one for the header and one for the type 7 element, which is read in full
    // although nothing draws it.
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), element.begin(), element.end());
    // The end marker costs a single read, as no body follows it. That makes 1 + 2 * 3 + 1 = 8
    // reads in all.
    expected.insert(expected.end(), {"rkSeek", "rkRead", "vkFinish"});
    EXPECT_EQ(tk::callNames(), expected);
    EXPECT_TRUE(tk::contents(&ctx.drawing).objects.empty());
}

TEST_F(Parse, ContextStartsFresh) {
    // Garbage in every field shows that dgnParse sets them itself and neither reads nor releases
    // what was there. The context must not be destroyed in this state, since its buffer pointer is
    // garbage too.
    std::memset(&ctx, 0xA5, sizeof ctx);
    ASSERT_EQ(parse(DgnFile().end().bytes(), 0), FLT_OK);
    EXPECT_EQ(ctx.checkSignature, 0);
    EXPECT_EQ(ctx.drawing.backgroundMode, 1);
    EXPECT_EQ(ctx.drawing.backgroundColor, 0x00FFFFFFu);
    EXPECT_EQ(recorded::bytesOf(ctx.cachedPen), recorded::bytesOf(PenDesc{24, 1, 0, 1, 0, 0}));
    EXPECT_EQ(recorded::bytesOf(ctx.cachedBrush), recorded::bytesOf(BrushDesc{20, 1, 1, 0, 1}));
    EXPECT_EQ(ctx.cachedPenId, -1);
    EXPECT_EQ(ctx.cachedBrushId, -1);
    EXPECT_EQ(ctx.reader.file, file);
    EXPECT_EQ(ctx.reader.capacity, 1024);
    EXPECT_TRUE(defaultColors());
    EXPECT_EQ(tk::callsOf("vkFinish")[0].args[0], recorded::addr(&ctx.drawing));

    // Destroying releases the buffer and the drawing and leaves both empty.
    const size_t before = tk::calls().size();
    dgn::dgnContextDestroy(&ctx);
    const Names all = tk::callNames();
    // Skips the calls counted before the destroy, leaving only those it made.
    const Names tail(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(tail, (Names{"rkFree", "vkDrawingFree", "vkDrawingInit"}));
    // TearDown destroys this context a second time, so a pointer left here would have the same
    // block freed twice.
    EXPECT_EQ(ctx.reader.buffer, nullptr);
    EXPECT_EQ(ctx.reader.file, -1);
    EXPECT_EQ(ctx.drawing.backgroundMode, 1);
    EXPECT_EQ(ctx.drawing.backgroundColor, 0x00FFFFFFu);
    EXPECT_TRUE(tk::nothingOutstanding());
}

TEST_F(Parse, StreamEndsAndFailures) {
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t check;
        int32_t status;
        bool opened;  // the reader was opened: the signature passed or was not checked
    };
    const Element line = fixture::line2D({1, 2, 0}, {3, 4, 0});
    const Case cases[] = {
        {"empty, checked", {}, 1, FLT_READ_FAILED, false},
        {"one byte, checked", {0x08}, 1, FLT_READ_FAILED, false},
        {"empty, unchecked", {}, 0, FLT_READ_FAILED, true},
        {"wrong signature, checked", DgnFile().word(0x0809).word(0).bytes(), 1, FLT_BAD_FORMAT,
         false},
        // Without the check the same bytes are an element with no words to follow.
        {"wrong signature, unchecked", DgnFile().word(0x0809).word(0).bytes(), 0, FLT_OK, true},
        {"only the marker", DgnFile().end().bytes(), 0, FLT_OK, true},
        {"header and marker", DgnFile().header().end().bytes(), 1, FLT_OK, true},
        {"marker 0x7F00", DgnFile().header().add(line).end(0x7F00).bytes(), 1, FLT_OK, true},
        {"marker 0x7F3F", DgnFile().header().add(line).end(0x7F3F).bytes(), 1, FLT_OK, true},
        {"no marker", DgnFile().header().add(line).bytes(), 1, FLT_READ_FAILED, true},
        {"ends inside an element", DgnFile().header().add(line).end().truncated(150), 1,
         FLT_READ_FAILED, true},
        {"ends inside wordsToFollow", DgnFile().header().word(0x0700).raw({0x01}).bytes(), 1,
         FLT_READ_FAILED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Destroying comes before tk::reset, while the kernel still knows the blocks being
        // released; the reset then makes the counts below those of this case alone.
        dgn::dgnContextDestroy(&ctx);
        tk::reset();
        EXPECT_EQ(parse(c.bytes, c.check), c.status);
        // The drawing is finished only when the whole stream was read.
        EXPECT_EQ(tk::countOf("vkFinish"), c.status == FLT_OK ? 1u : 0u);
        // The reader is opened only after a signature that passed.
        EXPECT_EQ(tk::countOf("rkAlloc"), c.opened ? 1u : 0u);
        // Done here as well, so that a leak is reported under the case that caused it.
        dgn::dgnContextDestroy(&ctx);
        EXPECT_TRUE(tk::nothingOutstanding());
    }
}

TEST_F(Parse, FinishResultIsTheResult) {
    // The status of vkFinish must come back unchanged, not mapped to one of the filter's own.
    tk::setFinishResult(-31);
    EXPECT_EQ(parse(DgnFile().header().end().bytes(), 1), -31);
}

// An element with no words to follow ends the stream, deleted or not.
TEST_F(Parse, EmptyElementEndsTheStream) {
    const Element line = fixture::line2D({1, 2, 0}, {3, 4, 0});
    // The high byte holds the type, with its top bit for deleted, and the low byte the level:
    // 0x0701 is type 7 on level 1, 0x8701 the same deleted, 0x0301 a line.
    for (uint16_t typeLevel : {0x0701, 0x8701, 0x0301}) {
        SCOPED_TRACE(typeLevel);
        dgn::dgnContextDestroy(&ctx);
        tk::reset();
        // What follows the empty element would betray a parse that went on: the second line as
        // another vkAddLine, the lone last word as a failed read.
        const DgnFile f = DgnFile().header().add(line).word(typeLevel).word(0).add(line).word(0x1);
        ASSERT_EQ(parse(f.bytes(), 1), FLT_OK);
        EXPECT_EQ(tk::countOf("vkAddLine"), 1u);
        // One read for the signature, then three each for the header, the line and the empty
        // element, 10 in all. Unlike the 0x7F marker, the empty element is read like a full one
        // before it ends the stream.
        EXPECT_EQ(tk::countOf("rkRead"), 1u + 3u * 3u);
        EXPECT_TRUE(tk::contents(&ctx.drawing).finished);
    }
}

// Each element type reaches its converter and only that one; deleted elements
// reach none.
TEST_F(Parse, DispatchByType) {
    struct Body {
        const char* what;
        Element element;
        std::vector<int> types;  // the types that draw it
    };
    const Body bodies[] = {
        {"line", fixture::line2D({1, 2, 0}, {3, 4, 0}), {3}},
        {"line string", fixture::lineString({{1, 2, 0}, {3, 4, 0}}), {4, 6, 11, 21}},
        {"ellipse", fixture::ellipse2D(10, 5, 1, 2), {15}},
        {"arc", fixture::arc2D(0, 90, 10, 5, 1, 2), {16}},
    };
    for (const Body& b : bodies) {
        // Stops at 126 because type 127, 0x7F in the high byte, is the end marker. A body under a
        // drawing type it does not fit, such as a line as type 15, must still parse to FLT_OK and
        // draw nothing.
        for (int type = 0; type < 127; ++type) {
            for (bool deleted : {false, true}) {
                SCOPED_TRACE(std::string(b.what) + " as type " + std::to_string(type) +
                             (deleted ? ", deleted" : ""));
                dgn::dgnContextDestroy(&ctx);
                tk::reset();
                Element e = b.element;
                e.type = type;
                e.deleted = deleted;
                ASSERT_EQ(parse(DgnFile().header().add(e).end().bytes(), 1), FLT_OK);
                bool drawn = false;
                for (int t : b.types) drawn = drawn || t == type;
                // Only whether something was drawn is compared, not how much, as the number of
                // objects depends on the body.
                EXPECT_EQ(recorded::objectCalls() > 0, drawn && !deleted);
            }
        }
    }
}

TEST_F(Parse, ColorTableOnLevelOneOnly) {
    struct Case {
        const char* what;
        Element element;
        bool loaded;
    };
    const Case cases[] = {
        {"level 1", fixture::colorTable(someColors(), 1), true},
        {"level 2", fixture::colorTable(someColors(), 2), false},
        {"deleted", fixture::colorTable(someColors(), 1).asDeleted(), false},
    };
    // Level 2 runs right after level 1 on the same context, so it also shows that a loaded table
    // does not outlive its parse.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dgn::dgnContextDestroy(&ctx);
        tk::reset();
        ASSERT_EQ(parse(DgnFile().header().add(c.element).end().bytes(), 1), FLT_OK);
        EXPECT_EQ(!defaultColors(), c.loaded);
        // Byte 2 of an entry holds the colour's first component: entry 3 gives 3, where reversed
        // components would give 77 and an index off by one 2 or 4.
        EXPECT_EQ(ctx.colorTable.entries[3][2],
                  c.loaded ? 3 : dgn::DefaultColorTable.entries[3][2]);
    }
    // The next parse starts again from the built-in colours.
    dgn::dgnContextDestroy(&ctx);
    ASSERT_EQ(parse(DgnFile().header().end().bytes(), 1), FLT_OK);
    EXPECT_TRUE(defaultColors());
}

// A converter's status other than FLT_OK stops the parse at once; the drawing
// keeps what was made so far and is not finished.
TEST_F(Parse, ConverterStatusStopsTheParse) {
    const Element line = fixture::line2D({1, 2, 0}, {3, 4, 0});
    const DgnFile f = DgnFile().header().add(line).add(line).add(line).end();
    // The status is positive on purpose of the case: a parse that stopped only on negative values
    // would go on to the third line.
    tk::failNth("vkAddLine", 2, 2);
    EXPECT_EQ(parse(f.bytes(), 1), 2);
    EXPECT_EQ(tk::countOf("vkAddLine"), 2u);
    EXPECT_EQ(tk::countOf("vkFinish"), 0u);
    EXPECT_EQ(tk::contents(&ctx.drawing).objects.size(), 1u);
}

TEST_F(Parse, BufferFailures) {
    // Too big for the reader's first buffer of 1024 bytes, so reading it needs a second
    // allocation: n = 1 fails the opening of the reader, n = 2 its growth.
    const Element big = fixture::other(7, 2000);
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        dgn::dgnContextDestroy(&ctx);
        tk::reset();
        tk::failNth("rkAlloc", n);
        EXPECT_EQ(parse(DgnFile().header().add(big).end().bytes(), 1), FLT_NO_MEMORY);
        // Holds for the failed growth too. With the pointer null the later destroy cannot free the
        // first buffer, so the parse must have released it for TearDown's check to pass.
        EXPECT_EQ(ctx.reader.buffer, nullptr);
        EXPECT_EQ(tk::countOf("vkFinish"), 0u);
    }
}

}  // namespace
