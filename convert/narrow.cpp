#include "convert/narrow.h"

namespace dgn {

namespace {

// Beyond this magnitude a float no longer holds every whole number.
constexpr double kExactFloatIntegers = 16777216.0;  // 2^24

bool beyondExact(double v) { return v > kExactFloatIntegers || v < -kExactFloatIntegers; }

}  // namespace

void dgnDecideOrigin(ConversionContext* ctx, double x, double y) {
    if (ctx->localOrigin != 0 && (beyondExact(x) || beyondExact(y))) {
        ctx->origin = LocalOrigin{kOriginSet, x, y};
    } else {
        ctx->origin = LocalOrigin{kOriginNone, 0.0, 0.0};
    }
}

}  // namespace dgn
