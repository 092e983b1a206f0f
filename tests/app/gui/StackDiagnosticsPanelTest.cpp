// The stack diagnostics of the window: the "Stack Frames" list follows the stack list
// and its boxes take frames out, "View Stacksize" puts the red coverage picture on the
// stack view, and "Calculate StackSlice" makes a slice the "Stack Slice" slider stacks
// again on the Wavelets tab.
#include <QCheckBox>
#include <QDockWidget>
#include <QListWidget>
#include <QSlider>

#include "ChartPanel.h"
#include "FrameView.h"
#include <QLineSeries>
#include "StackDiagnosticsPanel.h"
#include "registration/Ranking.h"
#include "stacking/StackDiagnostics.h"
#include "WindowFixture.h"

namespace corvane::test {
namespace {

QCheckBox* Box(MainWindow& w, const char* name) { return w.findChild<QCheckBox*>(name); }

TEST_F(MainWindowTest, StackListBoxesTakeFramesOutOfTheNextStack) {
    StackToWavelet(12);
    ASSERT_EQ(window->currentTab(), MainWindow::WaveletTab);
    window->Change_TabPages(MainWindow::StackTab);
    QCheckBox* show = Box(*window, "ShowStacklist");
    ASSERT_NE(show, nullptr);
    show->click();
    auto* dock = window->findChild<QDockWidget*>("StackListDock");
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    auto* list = window->findChild<QListWidget*>("StackFramesList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), static_cast<int>(window->controls().StackFramesList.lines.size()));
    ASSERT_GE(list->count(), 3);
    const int frame = FrameOfRow(window->context(), 1);
    // The box of row 1, as a click on it would change it: the row's rule applies.
    list->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(window->state().frames[frame].excluded);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->currentRow(), 2);
    window->stack();
    const auto& stacked = window->state().StackFrameList;
    EXPECT_EQ(std::count(stacked.begin(), stacked.end(), frame), 0);
    // The panel hides with its switch and on other tabs.
    window->Change_TabPages(MainWindow::StackTab);
    EXPECT_TRUE(dock->isVisible());
    show->click();
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(MainWindowTest, StackSizeViewIsShownOnTheStackView) {
    StackToWavelet(12);
    window->Change_TabPages(MainWindow::StackTab);
    QCheckBox* size = Box(*window, "Showstackcount");
    ASSERT_NE(size, nullptr);
    size->click();
    window->Change_TabPages(MainWindow::StackTab);
    auto* view = window->findChild<FrameView*>("StackView");
    ASSERT_NE(view, nullptr);
    const QImage& shown = view->image();
    ASSERT_FALSE(shown.isNull());
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_EQ(centre.red(), 255);
    EXPECT_EQ(centre.green(), 0);
    EXPECT_FALSE(view->marks().empty());  // the master point with its count
    size->click();
    window->Change_TabPages(MainWindow::StackTab);
    EXPECT_NE(view->image().pixelColor(shown.width() / 2, shown.height() / 2).green(), 0);
}

TEST_F(MainWindowTest, StackSliceSliderStacksTheCentreAgain) {
    StackToWavelet(12);
    window->Change_TabPages(MainWindow::StackTab);
    QCheckBox* calculate = Box(*window, "CalculateStackSlice");
    ASSERT_NE(calculate, nullptr);
    calculate->click();
    EXPECT_TRUE(window->controls().SHowStackSlice.checked);
    window->stack();
    const int frames = window->state().stackedFrames;
    ASSERT_GT(frames, 1);
    EXPECT_EQ(window->controls().stackSliceSlider.maxValue, frames);
    window->Change_TabPages(MainWindow::WaveletTab);
    auto* dock = window->findChild<QDockWidget*>("StackSliceDock");
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    auto* slider = window->findChild<QSlider*>("stackSliceSlider");
    ASSERT_NE(slider, nullptr);
    const Point c = window->state().stackSliceCentre;
    slider->setValue(1);
    EXPECT_EQ(window->controls().StackSliceLabel.caption, "1");
    QTest::qWait(300);  // the slice is stacked once the slider rests
    const float one = window->state().stackSum[1][c.x][c.y];
    EXPECT_EQ(one, window->state().stackSlice[kSliceHalf * kSliceSide + kSliceHalf]);
}

TEST_F(MainWindowTest, StackGraphShowsEachPointsGraphWithAlignmentPoints) {
    AlignAtThreeClickedPoints(12);
    window->Change_TabPages(MainWindow::StackTab);
    QCheckBox* graph = Box(*window, "Showstackgraph");
    ASSERT_NE(graph, nullptr);
    graph->click();
    auto* dock = window->findChild<QDockWidget*>("StackGraphDock");
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    auto* perPoint = window->findChild<ChartPanel*>("StackPointGraph");
    ASSERT_NE(perPoint, nullptr);
    EXPECT_TRUE(perPoint->isVisible());
    EXPECT_EQ(window->controls().Multi_Alignpt_graph.intValue(), 3);
    auto* global = window->findChild<ChartPanel*>("Stackgraphs_Panel");
    ASSERT_NE(global, nullptr);
    ASSERT_NE(global->series("Difference"), nullptr);
    EXPECT_FALSE(global->series("Difference")->isVisible());
    EXPECT_GE(dock->minimumHeight(), 650);
}

}  // namespace
}  // namespace corvane::test
