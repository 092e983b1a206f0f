/*
 * Tests the rank-list sort, `FrameTable` resizing and the byte layout of `PointResult`. The sort
 * is compared with a slow reference built from repeated adjacent swaps, with NaN keys moved last
 * in their first order. `FrameTable` must keep each frame's existing points when the points per
 * frame change, and `PointResult` must match a 36-byte little-endian record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "state/FrameTable.h"
#include "state/RankList.h"

namespace corvane {
namespace {

// The ordering rule as the passes state it, to compare the fast sort against.
void AdjacentSwapPasses(RankList& list) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (size_t i = 0; i + 1 < list.size(); ++i)
            if (list[i].key < list[i + 1].key) {
                std::swap(list[i], list[i + 1]);
                swapped = true;
            }
    }
}

TEST(SortRankList, GivesTheOrderOfRepeatedAdjacentSwapsWithNaNKeysLast) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        RankList list(1 + rng() % 60);
        RankList numbers, nans;
        for (size_t i = 0; i < list.size(); ++i) {
            list[i].frameIndex = static_cast<int>(i);
            list[i].flag = static_cast<uint8_t>(i % 3);
            const unsigned pick = rng() % 10;
            // −0.0 compares equal to 0, so it ties with key 0 and must keep its frame order.
            list[i].key = pick == 0 ? nan : pick == 1 ? -0.0f : static_cast<float>(rng() % 7);  // many ties
            (std::isnan(list[i].key) ? nans : numbers).push_back(list[i]);
        }
        RankList expected = numbers;
        AdjacentSwapPasses(expected);
        // NaN entries are appended after the sorted numbers in their original frame order.
        expected.insert(expected.end(), nans.begin(), nans.end());
        SortRankList(list);
        for (size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(list[i].frameIndex, expected[i].frameIndex) << "round " << round << " rank " << i;
            ASSERT_EQ(list[i].flag, expected[i].flag);
        }
    }
}

TEST(SortRankList, EqualKeysKeepTheirFrameOrder) {
    // Keys are 1, 3, 1, 3, so descending order with ties kept by frame gives frames 1, 3, 0, 2.
    RankList list = {{0, 1}, {1, 3}, {2, 1}, {3, 3}};
    SortRankList(list);
    const int order[] = {1, 3, 0, 2};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(list[r].frameIndex, order[r]);
}

TEST(FrameTable, ChangingPointsPerFrameKeepsEveryFramesResults) {
    FrameTable t;
    t.resize(5);
    for (size_t f = 0; f < 5; ++f)
        for (int p = 0; p < 2; ++p) t.point(f, p).dx = static_cast<int>(f * 10 + p);
    // Growing from 2 to 6 points keeps points 0 and 1 of each frame and zeroes the new points 2 to
    // 5.
    t.setPointsPerFrame(6);
    EXPECT_EQ(t.pointsPerFrame(), 6);
    for (size_t f = 0; f < 5; ++f) {
        EXPECT_EQ(t.point(f, 0).dx, static_cast<int>(f * 10));
        EXPECT_EQ(t.point(f, 1).dx, static_cast<int>(f * 10 + 1));
        EXPECT_EQ(t.point(f, 5).dx, 0);
    }
    t.setPointsPerFrame(1000);
    // A request above `FrameTable::kMaxPoints` is clamped to that limit.
    EXPECT_EQ(t.pointsPerFrame(), FrameTable::kMaxPoints);
    t.resize(7);
    // Frames added by `resize` start zeroed, while earlier frames keep their values, such as frame
    // 4's point 1 of 41.
    EXPECT_EQ(t.point(6, 502).dx, 0);
    EXPECT_EQ(t.point(4, 1).dx, 41);
}

TEST(PointResult, BytesAreTheLittleEndianFileRecord) {
    // Nine 4-byte fields, at offsets 0, 4, …, 32.
    PointResult p{1, -2, 0.5f, 2.0f, 3, 4, 1.0f, 100.0f, 1024};
    unsigned char bytes[36];
    std::memcpy(bytes, &p, sizeof p);
    EXPECT_EQ(bytes[0], 1);
    // −2 is stored as 0xFFFFFFFE, low byte first.
    EXPECT_EQ(bytes[4], 0xFE);
    EXPECT_EQ(bytes[7], 0xFF);
    EXPECT_EQ(bytes[11], 0x3F);  // 0.5f = 0x3F000000
    EXPECT_EQ(bytes[32], 0x00);
    EXPECT_EQ(bytes[33], 0x04);  // 1024
}

}  // namespace
}  // namespace corvane
