/*
 * Tests how a chart panel mirrors a Chart record: each named series becomes a line plotted against
 * its index, and refresh keeps, drops and adds lines by name and re-ranges both axes. Extra lines
 * such as markers and horizontal cuts sit in the chart beside the data series without being
 * counted as data. A log mode lifts zeros and negatives into a positive range, a right axis can
 * take one series, and x,y pairs can replace index plotting. The last test checks the helpers that
 * pick round tick steps and short labels.
 */
#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPixmap>
#include <QValueAxis>
#include <cmath>
#include <limits>

#include "AxisLabels.h"
#include "ChartPanel.h"
#include "app/gui/QtApp.h"

namespace corvane {
namespace {

// Points at x = 0, 1, 2, … in order, the form a series takes when plotted against its index.
QList<QPointF> Points(std::initializer_list<double> ys) {
    QList<QPointF> p;
    for (double y : ys) p.append(QPointF(double(p.size()), y));
    return p;
}

// Reads the range of either axis kind; anything not linear is taken to be logarithmic.
double Min(QAbstractAxis* a) {
    if (auto* v = qobject_cast<QValueAxis*>(a)) return v->min();
    return qobject_cast<QLogValueAxis*>(a)->min();
}
double Max(QAbstractAxis* a) {
    if (auto* v = qobject_cast<QValueAxis*>(a)) return v->max();
    return qobject_cast<QLogValueAxis*>(a)->max();
}

class ChartPanelTest : public ::testing::Test {
protected:
    // Two series of unequal length, so the index axis must follow the longer one.
    void SetUp() override {
        test::TestApp();
        record.title = "Registration";
        record.foot = "Frame 3 Quality =0.91000";
        record.seriesNamed("Quality").values = {1, 0.5, 0.25};
        record.seriesNamed("Difference").values = {0, 2, 4, 8};
    }
    Chart record{nullptr, "RegistrationGraph", "Registration graph"};
};

TEST_F(ChartPanelTest, LinesFollowTheRecordAcrossRefreshes) {
    ChartPanel panel(record);
    ASSERT_EQ(panel.seriesCount(), 2);
    EXPECT_EQ(panel.series("Quality")->points(), Points({1, 0.5, 0.25}));
    EXPECT_EQ(panel.series("Difference")->points(), Points({0, 2, 4, 8}));
    EXPECT_EQ(panel.chart()->title(), QStringLiteral("Registration"));
    EXPECT_EQ(panel.indexAxis()->titleText(), QStringLiteral("Frame 3 Quality =0.91000"));
    // The longest series has four values, at indices 0..3.
    EXPECT_EQ(panel.indexAxis()->max(), 3);
    EXPECT_GE(Max(panel.valueAxis()), 8);

    // One series changes, one goes, one comes: the kept line is the same object.
    QLineSeries* quality = panel.series("Quality");
    // The line is held by pointer to show that refresh updates it rather than rebuilding it; 3000
    // values with the last at 20 test a long series and a new top.
    record.seriesNamed("Quality").values.assign(3000, 0.0);
    record.seriesNamed("Quality").values[2999] = 20;
    record.series.erase(record.series.begin() + 1);  // "Difference"
    record.seriesNamed("Power spectrum").values = {5, -3};
    record.foot = "Frame 4 Quality =0.5";
    panel.refresh();
    ASSERT_EQ(panel.seriesCount(), 2);
    EXPECT_EQ(panel.series("Quality"), quality);
    EXPECT_EQ(quality->count(), 3000);
    EXPECT_EQ(quality->at(2999), QPointF(2999, 20));
    EXPECT_EQ(panel.series("Difference"), nullptr);
    EXPECT_EQ(panel.series("Power spectrum")->points(), Points({5, -3}));
    EXPECT_EQ(panel.chart()->series().size(), 2);  // the dropped line left the chart
    // 2999 is the last index of the 3000 values.
    EXPECT_EQ(panel.indexAxis()->max(), 2999);
    EXPECT_LE(Min(panel.valueAxis()), -3);
    EXPECT_GE(Max(panel.valueAxis()), 20);
    EXPECT_EQ(panel.indexAxis()->titleText(), QStringLiteral("Frame 4 Quality =0.5"));

    record.series.clear();
    panel.refresh();
    EXPECT_EQ(panel.seriesCount(), 0);
    // With no series left, the value axis still has a non-empty range.
    EXPECT_LT(Min(panel.valueAxis()), Max(panel.valueAxis()));
}

TEST_F(ChartPanelTest, LogAxisMarkersAndCutLinesTakeZerosAndNegatives) {
    // Zero, negative and NaN values cannot be placed on a log axis as they are.
    record.seriesNamed("Power spectrum").values = {0, -1, 5, 100, std::numeric_limits<double>::quiet_NaN()};
    ChartPanel panel(record);
    panel.resize(400, 300);
    panel.setMarker("Filteredge", 2, 3);
    panel.setHorizontalLine("Quality cut", 0, Qt::red);
    panel.setHorizontalLine("Difference cut", 3, Qt::green, true);
    panel.setLogarithmic(true);

    auto* log = qobject_cast<QLogValueAxis*>(panel.valueAxis());
    ASSERT_NE(log, nullptr);
    // The log floor lies above zero and below 0.25, the smallest positive value of any series.
    EXPECT_GT(log->min(), 0);
    EXPECT_LT(log->min(), 0.25);  // below the smallest positive value
    EXPECT_GE(log->max(), 100);
    for (QAbstractSeries* s : panel.chart()->series())
        for (const QPointF& p : static_cast<QLineSeries*>(s)->points()) {
            // NaN never reaches the plotted points, and values on the log axis are lifted to at
            // least its minimum.
            EXPECT_TRUE(std::isfinite(p.y()));
            if (s->attachedAxes().contains(log)) {
                EXPECT_GE(p.y(), log->min()) << s->name().toStdString();
            }
        }
    // Six chart lines: three data series, the marker and two cut lines; seriesCount counts only
    // the data ones.
    EXPECT_EQ(panel.chart()->series().size(), 6);
    EXPECT_EQ(panel.seriesCount(), 3);
    // The linear axis is gone: one value axis on the left.
    int left = 0;
    // Counts visible left-hand vertical axes; with log on, only the log axis remains.
    for (QAbstractAxis* a : panel.chart()->axes(Qt::Vertical)) left += a->alignment() == Qt::AlignLeft && a->isVisible();
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(panel.view()->grab().isNull());

    // Nothing positive at all still gives a valid log range.
    for (Chart::Series& s : record.series) s.values.assign(4, 0.0);
    panel.refresh();
    EXPECT_LT(log->min(), log->max());
    EXPECT_FALSE(panel.view()->grab().isNull());

    record.seriesNamed("Power spectrum").values = {0, -1, 5};
    panel.setLogarithmic(false);
    ASSERT_NE(qobject_cast<QValueAxis*>(panel.valueAxis()), nullptr);
    // Back on the linear axis, the original zero and negative values come back unchanged.
    EXPECT_EQ(panel.series("Power spectrum")->points(), Points({0, -1, 5}));
    panel.removeLine("Filteredge");
    panel.removeLine("no such line");
    // Removing the marker leaves five lines; an unknown name is ignored.
    EXPECT_EQ(panel.chart()->series().size(), 5);
    EXPECT_FALSE(panel.view()->grab().isNull());
}

TEST_F(ChartPanelTest, MarkerSpansTheValueRange) {
    ChartPanel panel(record);
    panel.setMarker("Filteredge", 1.5);
    QLineSeries* marker = nullptr;
    for (QAbstractSeries* s : panel.chart()->series())
        if (s->name() == QStringLiteral("Filteredge")) marker = static_cast<QLineSeries*>(s);
    ASSERT_NE(marker, nullptr);
    ASSERT_EQ(marker->count(), 2);
    // The marker is a vertical line at x = 1.5 from the bottom to the top of the value axis.
    EXPECT_EQ(marker->at(0), QPointF(1.5, Min(panel.valueAxis())));
    EXPECT_EQ(marker->at(1), QPointF(1.5, Max(panel.valueAxis())));
    // With a second number the marker takes four points, and the index axis widens to at least 12,
    // that is 10 + 2.
    panel.setMarker("Filteredge", 10, 2);  // moved out of the data: the x axis follows
    EXPECT_GE(panel.indexAxis()->max(), 12);
    EXPECT_EQ(marker->count(), 4);
}

TEST_F(ChartPanelTest, RightAxisAndPairs) {
    ChartPanel panel(record);
    // Difference moves to the right axis, which is ranged 0..8 on its own values.
    panel.setRightAxis("Difference");
    EXPECT_TRUE(panel.rightAxis()->isVisible());
    EXPECT_TRUE(panel.series("Difference")->attachedAxes().contains(panel.rightAxis()));
    EXPECT_EQ(panel.rightAxis()->min(), 0);
    EXPECT_EQ(panel.rightAxis()->max(), 8);
    // Quality's largest value is 1, so the left axis stays below 2.
    EXPECT_LT(Max(panel.valueAxis()), 2);  // the left axis is ranged on the quality alone
    panel.setRightAxis("Difference", false);
    EXPECT_FALSE(panel.rightAxis()->isVisible());
    EXPECT_FALSE(panel.series("Difference")->attachedAxes().contains(panel.rightAxis()));

    // The movements plot: x, y pairs in turn; an odd value left over is ignored.
    Chart moves{nullptr, "MovementChart"};
    // Read in pairs as (100,101) and (98,103); the trailing 7 has no partner and is dropped.
    moves.seriesNamed("shift").values = {100, 101, 98, 103, 7};
    ChartPanel plot(moves);
    plot.setXYPairs(true);
    EXPECT_EQ(plot.series("shift")->points(), (QList<QPointF>{{100, 101}, {98, 103}}));
    EXPECT_LE(plot.indexAxis()->min(), 98);
    // The index axis now spans the x values 98..100.
    EXPECT_GE(plot.indexAxis()->max(), 100);
}

}  // namespace
}  // namespace corvane

namespace corvane::test {
namespace {

// NiceTicks returns round ticks inside lo..hi, whole numbers only when asked; TickLabel shortens
// large values with k or M and fixes decimals from the step.
TEST(AxisLabels, TicksAreRoundAndLabelsShort) {
    struct Case {
        double lo, hi;
        bool whole;
        std::vector<double> ticks;
        std::vector<const char*> labels;
    };
    // For example, -3..21 starts at 0 with step 5 and ends at 20, because 25 is past hi.
    const Case cases[] = {
        {0, 11, true, {0, 2, 4, 6, 8, 10}, {"0", "2", "4", "6", "8", "10"}},       // frame numbers: no 2.75
        {0, 3, true, {0, 1, 2, 3}, {"0", "1", "2", "3"}},                          // never a half frame
        {0, 5.16e7, false, {0, 1e7, 2e7, 3e7, 4e7, 5e7}, {"0", "10M", "20M", "30M", "40M", "50M"}},  // not "4.91e+07" cut
        {0, 1120, false, {0, 200, 400, 600, 800, 1000}, {"0", "200", "400", "600", "800", "1000"}},
        {0, 0.012, false, {0, 0.0025, 0.005, 0.0075, 0.01}, {"0", "0.0025", "0.0050", "0.0075", "0.0100"}},
        {-3, 21, false, {0, 5, 10, 15, 20}, {"0", "5", "10", "15", "20"}},
        {0, 2.4e4, false, {0, 5000, 10000, 15000, 20000}, {"0", "5k", "10k", "15k", "20k"}},
    };
    for (const Case& c : cases) {
        const std::vector<double> ticks = NiceTicks(c.lo, c.hi, c.whole);
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << ".." << c.hi;
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9 * c.hi) << c.lo << ".." << c.hi;
            // Label precision comes from the step: 0.0025 gives four decimals, so 0.005 prints as
            // 0.0050; a lone tick uses step 1.
            const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1;
            // The third argument is the largest magnitude in the range; 5.16e7 there picks M, as
            // in 10M.
            EXPECT_EQ(TickLabel(ticks[i], step, std::max(std::abs(c.lo), std::abs(c.hi))).toStdString(), c.labels[i]);
        }
    }
    // An empty range gives no ticks.
    EXPECT_TRUE(NiceTicks(1, 1, false).empty());
}

}  // namespace
}  // namespace corvane::test
