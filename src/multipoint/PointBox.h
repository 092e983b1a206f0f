#pragma once
#include <algorithm>

#include "state/ProcessingState.h"

namespace corvane {

// A point's box side: its own, within the transform's 32 .. 512.
inline int PointSide(const AlignmentPoint& p) { return std::clamp(p.boxSize, 32, 512); }

// The align box of a point: its side, centred on it.
inline AlignBox PointBox(const AlignmentPoint& p) {
    AlignBox b;
    b.boxSize = PointSide(p);
    b.feature = {p.x, p.y};
    b.boxLeft = p.x - b.boxSize / 2;
    b.boxTop = p.y - b.boxSize / 2;
    return b;
}

}  // namespace corvane
