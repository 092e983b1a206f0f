// The RGB alignment panel on the Wavelets tab: the steps, the area drawn on the view,
// its outlines and the estimate.
#include <QCheckBox>

#include "RgbAlignPanel.h"
#include "WaveletPage.h"
#include "WindowFixture.h"
#include "final/RgbAlign.h"

namespace corvane::test {
namespace {

TEST_F(MainWindowTest, TheRgbPanelStepsDrawsItsAreaAndEstimates) {
    StackToWavelet(8);
    ASSERT_EQ(window->currentTab(), MainWindow::WaveletTab);
    Controls& c = window->controls();
    Click("RedUp");
    Click("BlueRt");
    EXPECT_EQ(c.RdySpin.value, 1);
    EXPECT_EQ(c.BDXspin.value, 1);
    EXPECT_EQ(window->engine().wavelet().dyR, 1);

    // "Define Area": the next drag on the image draws the area.
    window->findChild<QCheckBox*>("RGBshiftset")->click();
    FrameView& view = window->waveletPage().view();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(80, 60)));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(160, 120)));
    EXPECT_FALSE(c.RGBshiftset.checked);
    EXPECT_EQ(window->waveletPage().rgbPanel().searchArea(), SearchAreaFromCorners(80, 60, 160, 120));
    window->findChild<QCheckBox*>("RGBSHIFT")->click();
    EXPECT_EQ(view.marks().size(), 2u);  // the area and its reach

    // Grey planes: the estimate puts both channels back on green.
    Click("RGBShifter");
    EXPECT_EQ(c.RdySpin.value, 0);
    EXPECT_EQ(c.BDXspin.value, 0);
    EXPECT_FALSE(c.RGBSHIFT.checked);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace corvane::test
