// Shared set-up of the converter tests: a conversion context prepared by hand
// (as a parse leaves it before its first element) and one element in an
// exactly sized heap buffer, so that the sanitizer catches any read past it.
#ifndef DGN_TESTS_SUPPORT_CONVERTER_SETUP_H
#define DGN_TESTS_SUPPORT_CONVERTER_SETUP_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <cstring>
#include <memory>
#include <vector>

#include "convert/color_table.h"
#include "convert/context.h"
#include "tests/support/dgn_fixture.h"
#include "tests/support/draw_records.h"
#include "tests/support/record_bytes.h"
#include "tests/support/test_kernel.h"

namespace converttest {

using Bytes = std::vector<uint8_t>;

using testsupport::bytesOf;

using drawrecords::pt;

inline Bytes lineRecord(DrawPoint a, DrawPoint b, int32_t pen) {
    return bytesOf(drawrecords::line(a, b, pen));
}

inline Bytes polygonRecord(DrawPoint c0, DrawPoint c1, DrawPoint c2, DrawPoint c3, int32_t pen,
                           int32_t brush) {
    return bytesOf(drawrecords::polygon(c0, c1, c2, c3, pen, brush));
}

// A whole ellipse (start and end left zero) or an arc.
inline Bytes ellipseRecord(bool full, DrawPoint center, DrawPoint radii, DrawPoint start,
                           DrawPoint end, int32_t pen, int32_t brush) {
    EllipseObject o = drawrecords::ellipse(center, radii.x, radii.y, pen, brush);
    o.start = start;
    o.end = end;
    o.fullEllipse = full ? 1 : 0;
    o.radii = radii;
    return bytesOf(o);
}

class ConvertTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testkernel::reset();
        std::memset(&ctx, 0, sizeof ctx);
        ctx.cachedPen = PenDesc{24, 1, 0, 1, 0, 0};
        ctx.cachedPenId = -1;
        ctx.cachedBrush = BrushDesc{20, 1, 1, 0, 1};
        ctx.cachedBrushId = -1;
        ctx.colorTable = dgn::DefaultColorTable;
        ctx.reader.file = -1;
    }
    void TearDown() override { testkernel::reset(); }
    // A fresh kernel and context in the middle of a test.
    void restart() { SetUp(); }

    // Puts the element in the reader as dgnReadElement would.
    void load(const Bytes& element) {
        buffer.reset(new uint8_t[element.size()]);
        if (!element.empty()) std::memcpy(buffer.get(), element.data(), element.size());
        ctx.reader.buffer = buffer.get();
        ctx.reader.elementLength = static_cast<int32_t>(element.size());
        ctx.reader.capacity = static_cast<int32_t>(element.size());
    }
    void load(const fixture::Element& element) { load(element.encode()); }

    uint8_t* element() { return buffer.get(); }
    testkernel::DrawingContents drawn() const { return testkernel::contents(&ctx.drawing); }
    // The object records handed to vkAddLine, vkAddPolygon or vkAddEllipse.
    static std::vector<Bytes> records(const char* operation) {
        std::vector<Bytes> out;
        for (const testkernel::Call& c : testkernel::callsOf(operation)) out.push_back(c.record);
        return out;
    }

    dgn::ConversionContext ctx{};
    std::unique_ptr<uint8_t[]> buffer;
};

}  // namespace converttest

#endif
