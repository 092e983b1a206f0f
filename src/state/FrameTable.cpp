/*
 * Resizes and clears the frame table's flat point block, where frame f's entries start at f times
 * pointsPerFrame.
 */
#include "state/FrameTable.h"

#include <algorithm>

namespace corvane {

void FrameTable::setPointsPerFrame(int n) {
    n = std::clamp(n, 2, kMaxPoints);
    if (n == pointsPerFrame_) return;
    // Each frame's first min(old, new) entries are copied into a fresh block at the new stride.
    // For example, growing from 2 to 5 moves entries 0–1 of frame 3 from offset 6 to offset 15,
    // and entries 2–4 stay default-constructed.
    std::vector<PointResult> regrouped(records_.size() * static_cast<size_t>(n));
    const int keep = std::min(n, pointsPerFrame_);
    for (size_t f = 0; f < records_.size(); ++f)
        std::copy_n(points_.begin() + f * pointsPerFrame_, keep, regrouped.begin() + f * n);
    points_.swap(regrouped);
    pointsPerFrame_ = n;
}

void FrameTable::clearFirst(size_t count, bool startUp) {
    count = std::min(count, records_.size());
    for (size_t i = 0; i < count; ++i) {
        FrameRecord& r = records_[i];
        for (PointResult* p : {&r.secondField, &point(i, 0)}) {
            p->dx = p->dy = 0;
            p->quality = p->difference = 0;
        }
        // Points 0 and 1 always exist, because setPointsPerFrame keeps pointsPerFrame at least 2.
        for (int p = 0; p < 2; ++p) point(i, p).alignedDx = point(i, p).alignedDy = 0;
        r.excluded = r.dropped = 0;
        if (startUp) {
            r.improvement = 100;
            r.rotation = 0;
        }
    }
}

}  // namespace corvane
