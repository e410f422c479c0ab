#include "toolkit/vector/render/geometry.h"

#include <algorithm>
#include <cmath>

namespace vk {

bool clipSegment(DevicePoint& a, DevicePoint& b, const Box& box) {
    // Liang-Barsky.
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    double t0 = 0.0;
    double t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - box.minX, box.maxX - a.x, a.y - box.minY, box.maxY - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
    }
    const DevicePoint start = a;
    if (t1 < 1.0) b = DevicePoint{start.x + t1 * dx, start.y + t1 * dy};
    if (t0 > 0.0) a = DevicePoint{start.x + t0 * dx, start.y + t0 * dy};
    // Ends far beyond the box (a huge ellipse's outline) lose the box's
    // scale in those sums: 2^32 pixels out for an end at 10^25. The cut
    // ends are kept on the box.
    for (DevicePoint* e : {&a, &b}) {
        e->x = std::clamp(e->x, box.minX, box.maxX);
        e->y = std::clamp(e->y, box.minY, box.maxY);
    }
    return true;
}

Box arcBox(double cx, double cy, double rx, double ry, const ArcAngles& angles) {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    const double a0 = angles.start;
    const double a1 = angles.start + angles.sweep;
    const double x0 = cx + rx * std::cos(a0), y0 = cy + ry * std::sin(a0);
    const double x1 = cx + rx * std::cos(a1), y1 = cy + ry * std::sin(a1);
    Box box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    // The ends of the axes lie at multiples of pi/2; the arc spans less than
    // three turns' worth of them, starting from the first one after a0.
    const double quarter = kPi / 2.0;
    double k = std::ceil(a0 / quarter);
    for (int i = 0; i < 9; ++i, k += 1.0) {
        const double a = k * quarter;
        if (a > a1) break;
        switch ((static_cast<long>(k) % 4 + 4) % 4) {
            case 0:
                box.maxX = cx + rx;
                break;
            case 1:
                box.maxY = cy + ry;
                break;
            case 2:
                box.minX = cx - rx;
                break;
            default:
                box.minY = cy - ry;
                break;
        }
    }
    return box;
}

int ellipseSteps(double radius, double sweep) {
    constexpr double kTolerance = 0.125;  // largest gap between curve and chord, pixels
    constexpr int kMaxFullSteps = 4096;
    double fullSteps = 8.0;
    if (radius > kTolerance) {
        const double step = 2.0 * std::acos(1.0 - kTolerance / radius);
        if (step > 0.0)
            fullSteps = std::clamp(kTwoPi / step, 8.0, double(kMaxFullSteps));
        else
            fullSteps = kMaxFullSteps;
    }
    const double fraction = std::clamp(sweep / kTwoPi, 0.0, 1.0);
    return std::max(2, static_cast<int>(std::ceil(fullSteps * fraction)));
}

}  // namespace vk
