// A drawing prepared for views in parts while an allocation fails, for the
// fault tests (index_fault_test.cpp), which run it under the
// allocation-failing library. It makes a drawing and draws a view of a part
// of it, prepares the drawing (VK_PREPARE_VIEWS) and draws the view again.
//   index_probe STOP   STOP: "drawn" ends before the preparation, "prepared"
//                      right after it, "all" runs to the end
// Exit status: 0 both views the same (or ended at STOP); 2 the drawing or the
// first view could not be made; 3 the preparation failed; 4 the second view
// failed, but not for want of memory; 5 the two views differ; 6 the second
// view ran out of memory.
#include <cstring>
#include <vector>

#include "dgnfilter/vectorhost.h"
#include "dgnfilter/vectorkernel.h"
#include "tests/support/vector_drawings.h"

using namespace vt;

namespace {

// A few hundred objects of every kind over 1000 x 1000 units.
bool fill(Drawing* d) {
    const PenDesc solid = pen(kRed, 3), dashed = pen(kBlue, 1, PEN_STYLE_DASH);
    const BrushDesc green = brush(kGreen);
    if (vkAddPen(d, &solid) != 0 || vkAddPen(d, &dashed) != 1 || vkAddBrush(d, &green) != 0)
        return false;
    uint32_t state = 99;
    const auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return static_cast<float>((state >> 8) % n);
    };
    for (int i = 0; i < 400; ++i) {
        const float x = next(1000), y = next(1000), r = 1 + next(30);
        const int32_t ink = i % 2;
        int32_t status = VK_OK;
        if (i % 3 == 0) {
            const LineObject a = line(pt(x, y), pt(x + r, y + r), ink);
            const LineObject b = line(pt(x + r, y + r), pt(x + 2 * r, y), ink);
            status = vkAddLine(d, &a);
            if (status == VK_OK) status = vkAddLine(d, &b);
        } else if (i % 3 == 1) {
            const PolygonObject p =
                polygon(pt(x, y), pt(x + r, y), pt(x + r, y + r), pt(x, y + r), ink, 0);
            status = vkAddPolygon(d, &p);
        } else {
            const EllipseObject e = ellipse(pt(x, y), r, r / 2, ink, i % 2 ? 0 : -1);
            status = vkAddEllipse(d, &e);
        }
        if (status != VK_OK) return false;
    }
    return true;
}

// The view: the middle of the picture zoomed 8x.
const KRect kView{-224, -224, 288, 288};

}  // namespace

int main(int argc, char** argv) {
    const char* stop = argc > 1 ? argv[1] : "all";
    TestDrawing drawing;
    Drawing& d = *drawing.get();
    d.backgroundMode = 1;
    d.backgroundColor = kWhite;
    if (!fill(&d)) return 2;
    std::vector<uint8_t> before;
    {
        Canvas c(64, 64);
        if (!c.ok() || c.render(&d, kView) != VK_OK) return 2;
        before = c.rows();
    }
    Canvas after(64, 64);  // made now: what follows allocates only for the drawing
    if (!after.ok()) return 2;
    if (std::strcmp(stop, "drawn") == 0) return 0;
    if (vkPrepareRender(&d, VK_PREPARE_VIEWS) != VK_OK) return 3;
    if (std::strcmp(stop, "prepared") == 0) return 0;
    const int32_t status = after.render(&d, kView);
    if (status == VK_ERROR_NO_MEMORY) return 6;
    if (status != VK_OK) return 4;
    return after.rows() == before ? 0 : 5;
}
