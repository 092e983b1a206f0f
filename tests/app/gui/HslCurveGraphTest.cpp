// "Advanced HSL": a hue curve raised with the mouse brightens the final image at that hue.
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>

#include "FinalPage.h"
#include "HslCurveGraph.h"
#include "WindowFixture.h"

namespace corvane::test {
namespace {

TEST_F(MainWindowTest, AdvancedHslCurvesAreEditedAndResetWithTheMouse) {
    StackToWavelet(8);
    window->Change_TabPages(MainWindow::FinalTab);
    window->findChild<QCheckBox*>("AdvancedHLS")->click();
    auto* panel = window->findChild<QDockWidget*>("HLS_Panel");
    ASSERT_TRUE(panel && panel->isVisible());
    auto* lightness = window->findChild<HslCurveGraph*>("Lightnessgraph");
    ASSERT_NE(lightness, nullptr);
    const Bitmap24 before = window->engine().wavelet().finalImage;
    // The grey stack has hue 0: the point at x = 0 is lifted 30 pixels (+20 lightness).
    QTest::mousePress(lightness, Qt::LeftButton, Qt::NoModifier, QPoint(2, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 20), QPointF(2, 20), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(lightness, &move);
    QTest::mouseRelease(lightness, Qt::LeftButton, Qt::NoModifier, QPoint(2, 20));
    EXPECT_NEAR(window->engine().wavelet().lightnessTable[0], 30, 1e-3);
    const Bitmap24& after = window->engine().wavelet().finalImage;
    long brighter = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width() * 3; ++x) brighter += after.row(y)[x] - before.row(y)[x];
    EXPECT_GT(brighter, 0);
    // The pointer over the final image marks its hue (a grey image: 0); the hues are counted.
    QLabel* image = window->finalPage().imageLabel();
    QMouseEvent over(QEvent::MouseMove, QPointF(60, 40), QPointF(60, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(image, &over);
    EXPECT_EQ(window->engine().wavelet().hueMarker, 0);
    EXPECT_GT(window->engine().wavelet().hueHistogram[0], 0u);
    EXPECT_NE(window->findChild<QWidget*>("HueHistoImage"), nullptr);
    Click("resethslbutton");
    EXPECT_EQ(window->engine().wavelet().lightnessTable[0], 0);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace corvane::test
