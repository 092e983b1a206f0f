/*
 * Sorts in place with a comparator that ranks a NaN key after every number, so NaNs sink to the
 * end.
 */
#include "state/RankList.h"

#include <algorithm>
#include <cmath>

namespace corvane {

void SortRankList(RankList& list) {
    std::stable_sort(list.begin(), list.end(), [](const RankEntry& a, const RankEntry& b) {
        if (std::isnan(a.key)) return false;
        return std::isnan(b.key) || a.key > b.key;
    });
}

}  // namespace corvane
