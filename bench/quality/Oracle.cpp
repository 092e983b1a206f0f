/*
 * Moves every frame onto the reference geometry with ResampleShifted and averages the results
 * pixel by pixel. Each frame needs its own shift and the first frame's size.
 */
#include "Oracle.h"

#include <cassert>

#include "Resample.h"

namespace corvane::bench {

Plane OracleStack(const std::vector<const Plane*>& frames, const std::vector<Shift>& shifts) {
    assert(frames.size() == shifts.size() && !frames.empty());
    Plane sum(frames.front()->width, frames.front()->height);
    Plane moved;
    for (size_t i = 0; i < frames.size(); ++i) {
        ResampleShifted(*frames[i], shifts[i], moved);
        for (size_t p = 0; p < sum.values.size(); ++p) sum.values[p] += moved.values[p];
    }
    for (double& v : sum.values) v /= static_cast<double>(frames.size());
    return sum;
}

}  // namespace corvane::bench
