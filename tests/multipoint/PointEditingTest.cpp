// Placing and editing alignment points through the operations the window calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "multipoint/PointEditing.h"
#include "multipoint/PointPlacement.h"
#include "registration/Alignment.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"

namespace corvane {
namespace {

class PointEditing : public test::EngineFixture {
protected:
    // Two textured frames of 320 × 240 selected, multipoint mode entered, box 64.
    void SetUp() override {
        selectFrames({test::TexturedFrame(320, 240, false, 1), test::TexturedFrame(320, 240, false, 2)});
        Change_FFTGroup(ctx(), 1);
        Change_alignmethod(ctx(), 1);
    }
    AlignmentPointSet& points() { return state().alignPoints; }
    std::vector<Point> positions() { return PointPositions(state(), false); }
    std::vector<std::string> firstColumn() {
        std::vector<std::string> out;
        for (size_t r = 1; r < controls().Alignmentpoints_Sgrid.rows.size(); ++r)
            out.push_back(controls().Alignmentpoints_Sgrid.rows[r][0]);
        return out;
    }
};

TEST_F(PointEditing, ClicksAddPointsAndTheMasterGoesFirst) {
    EXPECT_EQ(state().alignPointCount, 1);
    EXPECT_TRUE(ChooseFeature(ctx(), 100, 100));
    EXPECT_TRUE(ChooseFeature(ctx(), 200, 120));
    EXPECT_EQ(positions(), (std::vector<Point>{{100, 100}, {200, 120}}));
    // While points are placed the count is one more than the points.
    EXPECT_EQ(state().alignPointCount, 3);
    EXPECT_EQ(controls().Noofalignpoints_Label.caption, "Alignmentpoints: 2");
    EXPECT_EQ(points()[1].boxSize, 64);
    EXPECT_EQ(points()[1].boxItem, 1);

    // The master point moves the others down and is labelled "M".
    host.clicks.push_back({150, 110});
    EXPECT_TRUE(SetMasterAlignpoint(ctx()));
    EXPECT_EQ(positions(), (std::vector<Point>{{150, 110}, {100, 100}, {200, 120}}));
    EXPECT_EQ(firstColumn(), (std::vector<std::string>{"M", "2", "3"}));
    EXPECT_TRUE(points().masterSet);

    // Deleting row 1 clears the master; the rest are renumbered.
    DeletePointRow(ctx(), 1);
    EXPECT_FALSE(points().masterSet);
    EXPECT_EQ(firstColumn(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(positions(), (std::vector<Point>{{100, 100}, {200, 120}}));

    // Moving, removing the nearest and an edited cell; a bad cell is refused.
    MovePoint(ctx(), 2, 210, 130);
    EXPECT_TRUE(EditPointCell(ctx(), 1, 3, "128"));
    EXPECT_EQ(points()[1].boxItem, 2);
    EXPECT_FALSE(EditPointCell(ctx(), 1, 1, "12x"));
    EXPECT_EQ(points()[1].x, 100);
    RemoveNearestPoint(ctx(), 205, 125);
    EXPECT_EQ(positions(), (std::vector<Point>{{100, 100}}));
    ClearAlignmentpoints(ctx());
    EXPECT_EQ(points().count, 0);
    EXPECT_EQ(controls().Noofalignpoints_Label.caption, "Alignmentpoints: 0");
}

TEST_F(PointEditing, CancelledMasterAndLockedListsAddNothing) {
    // No click: the master is abandoned.
    EXPECT_FALSE(SetMasterAlignpoint(ctx()));
    EXPECT_EQ(points().count, 0);
    // A locked list takes no clicks; a full one locks itself.
    points().locked = true;
    ChooseFeature(ctx(), 100, 100);
    EXPECT_EQ(points().count, 0);
    points().locked = false;
    points().count = kMaxAlignmentPoints;
    EXPECT_FALSE(AddPointAtFeature(ctx(), 100, 100));
    EXPECT_TRUE(points().locked);
    EXPECT_EQ(points().count, kMaxAlignmentPoints);
}

TEST_F(PointEditing, MatrixKeepsTheMasterAndNumbersOnFromTwo) {
    host.clicks.push_back({160, 120});
    ASSERT_TRUE(SetMasterAlignpoint(ctx()));
    controls().Matrix_Xvalue.setValue(3);
    controls().Matrix_Yvalue.setValue(2);
    controls().OtherMatrixFFT.itemIndex = 0;  // 32: margin 32 + 16
    controls().EstimateStyle.itemIndex = 2;
    NewestimateAlignpoints(ctx());
    EXPECT_EQ(positions(), (std::vector<Point>{{160, 120}, {48, 48}, {48, 192}, {160, 48}, {160, 192}, {272, 48},
                                               {272, 192}}));
    EXPECT_EQ(points()[2].boxSize, 32);
    EXPECT_EQ(state().alignPointCount, 8);
    EXPECT_TRUE(controls().AlignallButton.enabled);
}

TEST_F(PointEditing, EstimationPlacesNothingOnBlackSky) {
    // A frame of black sky with faint noise, and a bright disc on it: points only on the disc.
    Bitmap24 sky(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const int noise = (x * 7919 + y * 104729) % 5;
            const double r = std::hypot(x - 220, y - 120);
            const int disc = r < 60 ? 120 + ((x / 6 + y / 6) % 2) * 60 : 0;
            const uint8_t v = static_cast<uint8_t>(std::min(255, 3 + noise + disc));
            sky.setPixel(x, y, v, v, v);
        }
    selectFrames({sky, sky});
    Change_FFTGroup(ctx(), 1);
    Change_alignmethod(ctx(), 1);
    controls().EstimateStyle.itemIndex = 1;
    NewestimateAlignpoints(ctx());
    ASSERT_GE(points().count, 2);
    for (const Point& p : positions()) EXPECT_LT(std::hypot(p.x - 220, p.y - 120), 64) << p.x << "," << p.y;
}

}  // namespace
}  // namespace corvane
