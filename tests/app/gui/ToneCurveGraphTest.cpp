// The gamma graph edited with the mouse: the tone table and the shown result follow.
#include "ToneCurveGraph.h"
#include "WaveletPage.h"
#include "WindowFixture.h"

namespace corvane::test {
namespace {

TEST_F(MainWindowTest, TheGammaGraphIsEditedWithTheMouseAndTheResultFollows) {
    StackToWavelet(8);
    ASSERT_EQ(window->currentTab(), MainWindow::WaveletTab);
    ToneCurveGraph& graph = window->waveletPage().toneGraph();
    WaveletWork& work = window->engine().wavelet();
    const Bitmap24 before = work.display;

    // A right click adds a point; dragging it upwards brightens the dark tones.
    QTest::mouseClick(&graph, Qt::RightButton, Qt::NoModifier, QPoint(64, 190));
    ASSERT_EQ(work.toneSpline.points().size(), 4u);
    QTest::mousePress(&graph, Qt::LeftButton, Qt::NoModifier, QPoint(64, 190));
    QMouseEvent move(QEvent::MouseMove, QPointF(64, 90), QPointF(64, 90), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&graph, &move);
    QTest::mouseRelease(&graph, Qt::LeftButton, Qt::NoModifier, QPoint(64, 90));
    EXPECT_EQ(work.toneSpline.points()[1], (CurvePoint{64, 90}));
    EXPECT_FALSE(work.toneFromGamma);
    EXPECT_GT(window->state().GammaTable[16000], 0.5f);
    long brighter = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width() * 3; ++x) brighter += work.display.row(y)[x] - before.row(y)[x];
    EXPECT_GT(brighter, 0);

    // Ctrl + click removes it again; a double click resets the curve.
    QTest::mouseClick(&graph, Qt::LeftButton, Qt::ControlModifier, QPoint(60, 95));
    EXPECT_EQ(work.toneSpline.points().size(), 3u);
    QTest::mouseDClick(&graph, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_NEAR(window->state().GammaTable[32500], 0.5, 0.01);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace corvane::test
