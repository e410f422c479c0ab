#include "convert/narrow.h"

namespace dgn {

namespace {

// Beyond this magnitude a float no longer holds every whole number.
constexpr double kExactFloatIntegers = 16777216.0;  // 2^24
// The magnitudes of the file's longs, where its drawings lie.
constexpr double kLongRange = 2147483648.0;  // 2^31

bool beyondExact(double v) { return v > kExactFloatIntegers || v < -kExactFloatIntegers; }
bool withinLongs(double v) { return v >= -kLongRange && v <= kLongRange; }

}  // namespace

// An origin within the longs' range moves no value by more than 2^31, which
// leaves every float the conversion makes within a float's range, as without
// it: reals far beyond the longs (never a drawing's place) get none.
void dgnDecideOrigin(ConversionContext* ctx, double x, double y) {
    if (ctx->localOrigin != 0 && (beyondExact(x) || beyondExact(y)) && withinLongs(x) &&
        withinLongs(y)) {
        ctx->origin = LocalOrigin{kOriginSet, x, y};
    } else {
        ctx->origin = LocalOrigin{kOriginNone, 0.0, 0.0};
    }
}

}  // namespace dgn
