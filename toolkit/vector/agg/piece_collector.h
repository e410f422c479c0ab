// The first stage of a thin pen's strokes: the vertices of one piece (a run
// of joined segments, a closed outline, a dash) gathered in the outline
// renderer's units, with the vertices that the picture cannot show left out.
#ifndef DGN_TOOLKIT_VECTOR_AGG_PIECE_COLLECTOR_H
#define DGN_TOOLKIT_VECTOR_AGG_PIECE_COLLECTOR_H

#include <stddef.h>

#include <vector>

#include "toolkit/vector/agg/outline_units.h"

namespace vk {

class PieceCollector {
  public:
    // Vertices closer than this to the last one kept are merged into it.
    static constexpr int kMerge = kSubpixel / 2;

    // Adds a vertex (AGG's pixel coordinates). One closer than kMerge to the
    // last one kept is left out; the last of them is remembered to end the
    // piece on.
    void add(double x, double y) {
        const Subpixel s = subpixelOf(x, y);
        if (piece_.empty() || fartherThan(piece_.back(), s, kMerge)) {
            piece_.push_back(s);
            haveSkipped_ = false;
        } else {
            skipped_ = s;
            haveSkipped_ = true;
        }
    }

    // Ends the piece, `closed` back to its first vertex, and hands its
    // vertices to stroke(const Subpixel*, size_t) unless it has none.
    template <class Stroke>
    void end(bool closed, const Stroke& stroke) {
        if (piece_.empty()) return;
        finish(closed);
        stroke(piece_.data(), piece_.size());
        clear();
    }

    void clear() {
        piece_.clear();
        haveSkipped_ = false;
    }

  private:
    void finish(bool closed);
    void simplify(bool closed);

    std::vector<Subpixel> piece_;  // the vertices kept
    Subpixel skipped_{0, 0};       // the last vertex left out after them
    bool haveSkipped_ = false;
};

}  // namespace vk

#endif
