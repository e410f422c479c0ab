#include "toolkit/vector/agg/piece_collector.h"

#include <algorithm>

namespace vk {

namespace {

constexpr int kDot = kSubpixel / 16;       // shorter pieces are dots
constexpr int kTolerance = kSubpixel / 4;  // vertices this near a chord are left out
constexpr size_t kSimplifyWindow = 16;     // at most so many in a row

// Whether vertices first..last of the piece lie within the tolerance of the
// segment a-b.
bool within(const Subpixel* piece, Subpixel a, Subpixel b, size_t first, size_t last) {
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    constexpr double limit = double(kTolerance) * kTolerance;
    for (size_t i = first; i <= last; ++i) {
        const double px = piece[i].x - a.x, py = piece[i].y - a.y;
        const double t = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0;
        const double ex = px - t * dx, ey = py - t * dy;
        if (ex * ex + ey * ey > limit) return false;
    }
    return true;
}

}  // namespace

// A closed piece drops the vertices that merge with its first one; an open
// one ends where it ends, unless that leaves a segment shorter than the
// merging distance.
void PieceCollector::finish(bool closed) {
    if (closed) {
        while (piece_.size() > 1 && !fartherThan(piece_.back(), piece_[0], kMerge))
            piece_.pop_back();
    } else if (haveSkipped_) {
        const size_t n = piece_.size();
        if (n == 1) {
            if (!(distance2(piece_[0], skipped_) < double(kDot) * kDot)) piece_.push_back(skipped_);
        } else if (fartherThan(piece_[n - 2], skipped_, kMerge)) {
            piece_.back() = skipped_;
        }
    }
    simplify(closed);
}

// Leaves out the vertices of the piece that lie within kTolerance of the
// segment from the vertex kept before them to the one after: the picture
// cannot show where they were, and every segment costs the renderer its
// setup and its join.
void PieceCollector::simplify(bool closed) {
    if (closed) piece_.push_back(piece_[0]);
    const size_t n = piece_.size();
    if (n > 2) {
        size_t kept = 0, out = 1;
        for (size_t j = 1; j + 1 < n; ++j) {
            if (j - kept >= kSimplifyWindow ||
                !within(piece_.data(), piece_[kept], piece_[j + 1], kept + 1, j)) {
                piece_[out++] = piece_[j];
                kept = j;
            }
        }
        piece_[out++] = piece_[n - 1];
        piece_.resize(out);
    }
    if (closed) piece_.pop_back();
}

}  // namespace vk
