#pragma once
#include <cstdint>
#include <vector>

namespace corvane {

// One place in the rank list; position r in the list is the rank (0 = best frame).
struct RankEntry {
    int32_t frameIndex = 0;  // index into the frame table
    float key = 0;           // the value frames are ordered by (normally the quality)
    float altIndex = 0;      // a frame index kept as float (per-point ordering)
    int32_t aux = 0;
    uint8_t flag = 0;
};

using RankList = std::vector<RankEntry>;

// Orders the list descending on key, as repeated adjacent-swap passes (swap i and i + 1
// when key[i] < key[i + 1], until a pass swaps nothing) would: stable, equal keys keep
// their order. A NaN key compares with nothing; swapping such pairs as well would never
// end, so NaN keys go last, in their order.
void SortRankList(RankList& list);

}  // namespace corvane
