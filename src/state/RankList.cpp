#include "state/RankList.h"

#include <algorithm>
#include <cmath>

namespace corvane {

void SortRankList(RankList& list) {
    // Every comparison with a NaN is false, so the swap passes never move a NaN entry
    // and never carry another entry across it: each run between NaNs is sorted alone.
    auto runStart = list.begin();
    while (runStart != list.end()) {
        auto runEnd = std::find_if(runStart, list.end(), [](const RankEntry& e) { return std::isnan(e.key); });
        std::stable_sort(runStart, runEnd, [](const RankEntry& a, const RankEntry& b) { return a.key > b.key; });
        runStart = runEnd == list.end() ? runEnd : runEnd + 1;
    }
}

}  // namespace corvane
