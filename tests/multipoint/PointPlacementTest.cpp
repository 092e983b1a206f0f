#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "multipoint/PointPlacement.h"
#include "multipoint/Sections.h"

namespace corvane {
namespace {

// A grey frame of one level with the given pixels set.
Bitmap24 Grey(int w, int h, uint8_t level) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, level, level, level);
    return b;
}

TEST(PointPlacement, MatrixKeepsItsMarginAndGoesColumnByColumn) {
    // 3 × 2 on 640 × 480 with box 64 and 32 free: margin 64, x at 64, 320, 576, y at 64, 416.
    const std::vector<Point> m = MatrixPositions(640, 480, 3, 2, 64, 32, kMaxAlignmentPoints);
    const std::vector<Point> expected = {{64, 64}, {64, 416}, {320, 64}, {320, 416}, {576, 64}, {576, 416}};
    EXPECT_EQ(m, expected);
    // A count of 1 in a direction keeps that column at the margin; the cap ends the matrix.
    EXPECT_EQ(MatrixPositions(640, 480, 1, 1, 64, 32, kMaxAlignmentPoints), (std::vector<Point>{{64, 64}}));
    EXPECT_EQ(MatrixPositions(640, 480, 20, 20, 32, 0, 7).size(), 7u);
    // With a drift range the matrix covers what every frame shows, at the shown frame's place.
    ProcessingState::ShiftBounds drift{-10, 6, -4, 8, true};
    const std::vector<Point> d = MatrixPositions(640, 480, 2, 2, 64, 32, kMaxAlignmentPoints, &drift, {2, 0});
    EXPECT_EQ(d.front(), (Point{64 + 12, 64 + 4}));
    EXPECT_EQ(d.back(), (Point{640 - 16 - 64 + 12, 480 - 12 - 64 + 4}));
}

TEST(PointPlacement, RingDetectorsFindABrightSpotOnAFlatField) {
    // One bright pixel on a flat field: its 16 ring neighbours are all darker (after the
    // blur) by more than the threshold, so both methods take it; the flat field is not.
    Bitmap24 frame = Grey(40, 40, 50);
    frame.setPixel(20, 20, 250, 250, 250);
    for (int method : {1, 2}) {
        const std::vector<InterestCandidate> found =
            FindInterestCandidates(frame, LuminanceFormula{}, {method, 10, 5}, {0, 0, 39, 39});
        ASSERT_FALSE(found.empty()) << "method " << method;
        const bool atSpot = std::any_of(found.begin(), found.end(), [](const InterestCandidate& c) { return c.x == 20 && c.y == 20; });
        EXPECT_TRUE(atSpot) << "method " << method;
        // The ring (3) around the blurred spot (3): nothing further away stands out.
        for (const InterestCandidate& c : found)
            EXPECT_LE(std::max(std::abs(c.x - 20), std::abs(c.y - 20)), 6) << "method " << method;
    }
    EXPECT_TRUE(FindInterestCandidates(Grey(40, 40, 50), LuminanceFormula{}, {2, 10, 5}, {0, 0, 39, 39}).empty());
}

TEST(PointPlacement, SelectionKeepsTheDensestAndItsDistances) {
    std::vector<InterestCandidate> c = {{100, 100, 5}, {110, 100, 9}, {300, 100, 4}, {300, 300, 6}, {305, 302, 1}};
    // Within 32 of each other only the denser one of a pair is taken.
    std::vector<Point> p = SelectInterestPoints(c, 5, 32, std::nullopt, kMaxAlignmentPoints);
    EXPECT_EQ(p, (std::vector<Point>{{110, 100}, {300, 300}, {300, 100}}));
    // A master point keeps candidates within 32 away; the cap stops the additions.
    p = SelectInterestPoints(c, 5, 32, Point{295, 295}, kMaxAlignmentPoints);
    EXPECT_EQ(p, (std::vector<Point>{{110, 100}, {300, 100}}));
    EXPECT_EQ(SelectInterestPoints(c, 5, 32, std::nullopt, 1).size(), 1u);
    std::vector<InterestCandidate> none;
    EXPECT_TRUE(SelectInterestPoints(none, 5, 32, std::nullopt, kMaxAlignmentPoints).empty());
}

// For a spot on a border inside the frame: its two nearest points are equally near.
void ExpectOnBisectors(const std::vector<SectionBorder>& borders, const std::vector<Point>& points, int w, int h) {
    int checked = 0;
    for (const SectionBorder& b : borders)
        for (double t : {0.1, 0.5, 0.9}) {
            const double x = b.x0 + t * (b.x1 - b.x0), y = b.y0 + t * (b.y1 - b.y0);
            if (x < 0 || y < 0 || x > w || y > h) continue;
            std::vector<double> d;
            for (const Point& p : points) d.push_back(std::hypot(x - p.x, y - p.y));
            std::sort(d.begin(), d.end());
            ASSERT_GE(d.size(), 2u);
            EXPECT_NEAR(d[0], d[1], 1e-6 * (1 + d[1])) << "at " << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 0);
}

TEST(Sections, BordersAreTheBisectorsBetweenNeighbouringPoints) {
    const std::vector<Point> three = {{100, 100}, {500, 120}, {300, 400}};
    ExpectOnBisectors(SectionBorders(three, 640, 480), three, 640, 480);
    const std::vector<Point> many = {{50, 60}, {600, 40}, {320, 240}, {100, 400}, {550, 430}, {330, 90}, {200, 250}};
    ExpectOnBisectors(SectionBorders(many, 640, 480), many, 640, 480);
}

TEST(Sections, DegenerateSetsDrawWhatTheirCellsHave) {
    // One point: its cell is the whole frame, no border crosses it.
    for (const SectionBorder& b : SectionBorders({{320, 240}}, 640, 480)) {
        const bool inside = b.x0 > 0 && b.x0 < 640 && b.y0 > 0 && b.y0 < 480;
        EXPECT_FALSE(inside && b.x1 > 0 && b.x1 < 640 && b.y1 > 0 && b.y1 < 480);
    }
    // Points on a line: the borders are the parallel bisectors between them.
    const std::vector<Point> line = {{100, 240}, {300, 240}, {500, 240}};
    ExpectOnBisectors(SectionBorders(line, 640, 480), line, 640, 480);
    // A point given twice counts once.
    const std::vector<Point> twice = {{100, 100}, {500, 120}, {100, 100}, {300, 400}};
    EXPECT_EQ(SectionBorders(twice, 640, 480).size(), SectionBorders({{100, 100}, {500, 120}, {300, 400}}, 640, 480).size());
    EXPECT_TRUE(SectionBorders({}, 640, 480).empty());
}

}  // namespace
}  // namespace corvane
