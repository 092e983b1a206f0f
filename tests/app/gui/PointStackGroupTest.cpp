// The Stack tab with alignment points: "Optimize to Wavelet" from the Optimize tab goes
// on to the Wavelets tab with the points' stack, the "Alignment points" group shows on
// the Stack tab, and its "Fast method" warns beside resampling.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>

#include "WindowFixture.h"

namespace corvane::test {
namespace {

TEST_F(MainWindowTest, OptimizeToWaveletStacksAtThePointsAndTheStackTabShowsTheirOptions) {
    auto* group = window->findChild<QGroupBox*>("PointStackGroup");
    ASSERT_NE(group, nullptr);
    AlignAtThreeClickedPoints(12);
    if (HasFatalFailure()) return;

    auto* chain = window->findChild<QCheckBox*>("MultiOptimtoWavelet");
    ASSERT_NE(chain, nullptr);
    chain->click();
    ASSERT_TRUE(window->controls().MultiOptimtoWavelet.checked);
    Click("OptimizeButton");
    EXPECT_EQ(window->currentTab(), MainWindow::WaveletTab);
    EXPECT_GT(window->state().stackedFrames, 1);

    window->Change_TabPages(MainWindow::StackTab);
    EXPECT_TRUE(group->isVisible());
    window->controls().Resampled.checked = true;
    auto* fast = window->findChild<QCheckBox*>("FastStack");
    ASSERT_NE(fast, nullptr);
    fast->click();
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "WARNING: Drizzling/Resampling cannot be done using the Fast Method in multi-point alignment"}));
    EXPECT_TRUE(window->controls().FastStack.checked);

    // One box: the group goes.
    auto* method = window->findChild<QComboBox*>("Indirect_Alignmethod");
    ASSERT_NE(method, nullptr);
    method->setCurrentIndex(0);
    emit method->activated(0);
    EXPECT_FALSE(group->isVisible());
}

}  // namespace
}  // namespace corvane::test
