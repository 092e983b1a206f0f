// The main window driven as a person drives it, on the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QWheelEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QDockWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QListWidget>
#include <QUrl>
#include <QTimer>
#include <QTest>
#include <optional>

#include "BatchPanel.h"
#include "FrameView.h"
#include "StepTabBar.h"
#include "WindowFixture.h"
#include "input/PngFile.h"

namespace corvane::test {
namespace {

TEST_F(MainWindowTest, FromFramesToAStackThroughTheTabs) {
    // Loading 16 frames opens the Align tab.
    window->selectFiles(MakeSequence(16));
    EXPECT_EQ(window->currentTab(), MainWindow::AlignTab);
    // Stack right after loading keeps the Align tab.
    window->Change_TabPages(MainWindow::StackTab);
    // Stacking is refused before alignment, so the tab stays on Align.
    EXPECT_EQ(window->currentTab(), MainWindow::AlignTab);
    // Current blue, closed grey, About green.
    const std::string blue = "#a6caf0", grey = "#c0c0c0", green = "#c0dcc0";
    EXPECT_EQ(TabColours(), (std::vector<std::string>{blue, grey, grey, grey, grey, green}));

    FrameView& view = window->alignView();
    // widgetPoint maps image coordinates to the widget, so a click on image point (120, 90) sets
    // the feature's x to 120.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(120, 90)));
    EXPECT_EQ(window->state().alignBox.feature.x, 120);
    EXPECT_GE(window->state().WorkflowStage, 4);

    Click("AlignallButton");
    // A positive summed quality shows that Align all has measured the frames.
    EXPECT_GT(window->state().frames.point(0, 0).quality + window->state().frames.point(1, 0).quality, 0.0f);
    // The slider position 7 becomes the limit index; the window then moves to Optimize and opens
    // the tabs up to TabLimit 2.
    window->controls().PreviewSlider.position = 7;
    Click("LimitButton");
    EXPECT_EQ(window->state().limitIndex, 7);
    EXPECT_EQ(window->currentTab(), MainWindow::OptimizeTab);
    EXPECT_EQ(window->state().TabLimit, 2);

    Click("OptimizeStackButton");
    // Here a limit of 7 gives 8 stacked frames, as LIMIT 5 gives 6 in the batch test; after
    // stacking, Wavelet becomes the current tab.
    EXPECT_EQ(window->state().stackedFrames, 8);
    EXPECT_EQ(window->state().TabLimit, 4);
    EXPECT_EQ(window->currentTab(), MainWindow::WaveletTab);
    // Once stacked, every tab is green except the current Wavelet tab, which is blue.
    EXPECT_EQ(TabColours(), (std::vector<std::string>{green, green, green, blue, green, green}));
    window->Change_TabPages(MainWindow::FinalTab);
    EXPECT_EQ(window->currentTab(), MainWindow::FinalTab);
}

TEST_F(MainWindowTest, ReferenceWaitsForContinue) {
    window->selectFiles(MakeSequence(16));
    FrameView& view = window->alignView();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(120, 90)));
    Click("AlignallButton");
    window->controls().PreviewSlider.position = 11;
    Click("LimitButton");
    window->controls().Refframes.value = 6;
    // The person presses "Continue" once the reference is shown for enhancing.
    QTimer presser;
    int presses = 0;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        auto* button = window->findChild<QPushButton*>("ContinueButton");
        // Pressing only while the button is visible and a reference is being made avoids clicks
        // before or after that wait.
        if (button && button->isVisible() && window->state().creatingReference) {
            ++presses;
            QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    presser.start(50);
    Click("MakeRefButton");
    presser.stop();
    EXPECT_GE(presses, 1);
    EXPECT_TRUE(window->state().referenceRenewed);
    EXPECT_FALSE(window->state().creatingReference);
    EXPECT_FALSE(window->findChild<QPushButton*>("ContinueButton")->isVisible());
}

TEST_F(MainWindowTest, DroppedFilesAreSelectedAndTheFrameListTakesThemOut) {
    const QStringList files = MakeSequence(6);
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    // A web address is dropped alongside the files, and the frame count must stay at the six local
    // files.
    urls << QUrl("https://example.org/not-a-file.png");  // only local files are taken
    window->dropFiles(urls);
    EXPECT_EQ(window->state().frameCount, 6) << (messages.empty() ? std::string("no message") : messages.back());

    auto* list = window->findChild<QListWidget*>("Selected_FramesChecklist");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 6);
    list->item(2)->setCheckState(Qt::Unchecked);  // as a click on the check mark does
    // Unticking the third row (index 2) sets that frame's excluded flag to 1.
    EXPECT_EQ(window->state().frames[2].excluded, 1);
    // The sign beside the frame slider turns red for a frame left out.
    auto* sign = window->findChild<QLabel*>("UseFramesign");
    ASSERT_NE(sign, nullptr);
    EXPECT_TRUE(sign->styleSheet().contains("red")) << sign->styleSheet().toStdString();

    // The open dialog offers the nine frame types.
    EXPECT_EQ(MainWindow::FrameDialogFilters().split(";;").size(), 9);
}

TEST_F(MainWindowTest, BatchPanelRecordsAndRunsCommands) {
    window->selectFiles(MakeSequence(10));
    FrameView& view = window->alignView();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(120, 90)));
    Click("AlignallButton");
    BatchPanel& panel = window->batchPanel();
    EXPECT_FALSE(panel.isVisible());
    // Showing the panel reveals a scratch text that has recorded the steps done so far, from the
    // SELECT of the files to the ALIGN.
    window->findChild<QAction*>("BatchButton")->trigger();  // "Batch" shows the panel
    ASSERT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.scratchEditor().toPlainText().startsWith("SELECT "));
    EXPECT_TRUE(panel.scratchEditor().toPlainText().endsWith("ALIGN"));

    // LIMIT 5 is followed by a stack of 6 frames, and afterwards the button caption returns to
    // RUN.
    panel.runListEditor().setPlainText("LIMIT 5\nUSERDIR somewhere\nSTACK");
    QTest::mouseClick(&panel.runButton(), Qt::LeftButton);
    EXPECT_EQ(window->state().stackedFrames, 6) << (messages.empty() ? std::string("no message") : messages.back());
    EXPECT_EQ(window->currentTab(), MainWindow::WaveletTab);
    EXPECT_EQ(panel.runButton().text(), "RUN");
}

TEST_F(MainWindowTest, LayoutsAreSavedByNameAndRestored) {
    auto* dock = window->findChild<QDockWidget*>("AlignPanel");
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    window->saveLayout("night");
    // Saved layouts are listed by the name they were given.
    EXPECT_EQ(window->layoutNames(), QStringList{"night"});
    // Beside the settings, not in the folder the program was started from.
    EXPECT_TRUE(std::filesystem::exists(dir / "config/layouts.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir / "layouts.ini"));
    dock->setFloating(true);
    ASSERT_TRUE(window->restoreLayout("night"));
    EXPECT_FALSE(dock->isFloating());
    // An unknown name restores nothing and returns false.
    EXPECT_FALSE(window->restoreLayout("unknown"));
    dock->setFloating(true);
    // resetLayout docks the panel back without any saved name.
    window->resetLayout();
    EXPECT_FALSE(dock->isFloating());
}

TEST_F(MainWindowTest, OnlyAFocusedSpinBoxTakesTheWheel) {
    // Scrolling a panel over "Lowest quality" must not change it unnoticed.
    auto* spin = window->findChild<QAbstractSpinBox*>("OptimizeQualitySpin");
    ASSERT_NE(spin, nullptr);
    const double before = window->controls().OptimizeQualitySpin.value;
    auto wheel = [&] {
        // An angle delta of (0, 120) is one wheel notch upward.
        QWheelEvent e(QPointF(5, 5), spin->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(spin, &e);
    };
    spin->clearFocus();
    wheel();
    EXPECT_EQ(window->controls().OptimizeQualitySpin.value, before);
    window->activateWindow();
    spin->setFocus();
    // The offscreen platform may not grant focus, so the focused half is only checked when the
    // spin box actually holds it.
    if (spin->hasFocus()) {
        wheel();
        EXPECT_NE(window->controls().OptimizeQualitySpin.value, before);
    }
}

TEST_F(MainWindowTest, RegionOfInterestIsDrawnOnTheFrame) {
    window->selectFiles(MakeSequence(4));
    auto* box = window->findChild<QCheckBox*>("RegionOfInterest");
    ASSERT_NE(box, nullptr);
    box->click();  // the person ticks "Region of interest"
    FrameView& view = window->alignView();
    EXPECT_TRUE(view.roiMode());
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(20, 30)));
    QTest::mouseMove(&view, view.widgetPoint(QPoint(150, 140)));
    // A drag from image point (20, 30) to (150, 140) gives a region whose left is 20 and whose
    // right is 150.
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(150, 140)));
    EXPECT_TRUE(window->state().roiActive);
    EXPECT_EQ(window->state().roiLeft, 20);
    EXPECT_EQ(window->state().roiRight, 150);
}

TEST_F(MainWindowTest, ClipboardPictureIsStackedAsOneImage) {
    QImage picture(120, 90, QImage::Format_RGB888);
    picture.fill(QColor(40, 80, 120));
    QGuiApplication::clipboard()->setImage(picture);
    // The 120x90 clipboard picture becomes a one-frame stack and goes straight to Wavelet; a BMP
    // copy of it is written into the test directory.
    ASSERT_TRUE(window->ClipboardFrontClick());
    EXPECT_EQ(window->state().stackedFrames, 1);
    EXPECT_EQ(window->currentTab(), MainWindow::WaveletTab);
    EXPECT_TRUE(std::filesystem::exists(dir / "clipcorvane.bmp"));
}

TEST_F(MainWindowTest, CancelAnsweredNoChangesNothing) {
    // The fixture answers the question with kNo; exactly one question is asked, with this wording.
    answer = kNo;
    window->startCancel();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Do you want to cancel ?");
    EXPECT_FALSE(window->state().cancelRequested);
    EXPECT_TRUE(window->tabStrip().isEnabled());
}

TEST_F(MainWindowTest, CancelAnsweredYesRestartsOnlyWhenTicked) {
    for (const bool restart : {false, true}) {
        int restarts = 0;
        // restartProgram is replaced by a counter, so the restart is only counted, never
        // performed.
        window->restartProgram = [&] { ++restarts; };
        window->state().cancelRequested = false;
        answer = kYes;
        // tick stands for the restart box in the question; with it ticked, the layout named
        // kLastLayout is also saved.
        tick = restart;
        window->startCancel();
        EXPECT_TRUE(window->state().cancelRequested);
        EXPECT_EQ(restarts, restart ? 1 : 0);
        // The restarted program comes back with the layout it had.
        EXPECT_EQ(window->layoutNames().contains(MainWindow::kLastLayout), restart);
    }
}

TEST_F(MainWindowTest, AltAMarksToneMasking) {
    auto* mark = window->findChild<QLabel*>("MaskingActive");
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(window->controls().MaskingActive.visible);
    // Alt+A shows the mark, and a second Alt+A hides it again.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(window->controls().MaskingActive.visible);
    QTest::keyClick(window.get(), Qt::Key_A, Qt::AltModifier);
    EXPECT_FALSE(window->controls().MaskingActive.visible);
}

TEST_F(MainWindowTest, ASingleImageSkipsTheOptimizer) {
    const QStringList one = MakeSequence(1);
    // One image skips straight to Wavelet; the Optimize tab stays grey, a request for it is
    // refused with this message, and the tab does not change.
    window->selectFiles(one);
    EXPECT_EQ(window->currentTab(), MainWindow::WaveletTab);
    window->Change_TabPages(MainWindow::OptimizeTab);
    EXPECT_EQ(TabColours()[MainWindow::OptimizeTab], "#c0c0c0");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Illegal tabpage: single image: optimizer not available");
    EXPECT_EQ(window->currentTab(), MainWindow::WaveletTab);
}

TEST_F(MainWindowTest, ControlsCarryTheirNames) {
    for (const char* name : {"FFT_Group", "AlignallButton", "PreviewSlider", "LimitButton", "OptimizeQualitySpin",
                             "OptimizeButton", "OptimizeStackButton", "FastOptim", "SearchArea", "Refframes",
                             "StackButton", "StackSlider", "differencecutslider", "Tab_pages", "PageControl1",
                             "StatusBartext2", "StatusBar_ProgressBar", "SubpixelAlign", "SubpixelStack"})
        EXPECT_NE(window->findChild<QWidget*>(name), nullptr) << name;
    // FFT_Group starts at its first choice.
    EXPECT_EQ(window->findChild<QWidget*>("FFT_Group")->property("currentIndex").toInt(), 0);
    // The sub-pixel switches reach their records.
    for (CheckBox* record : {&window->controls().SubpixelAlign, &window->controls().SubpixelStack}) {
        auto* box = window->findChild<QCheckBox*>(QString::fromStdString(record->name));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), record->caption);
        // Clicking each switch must set the checked flag on the record that carries its name and
        // caption.
        box->click();
        EXPECT_TRUE(record->checked) << record->name;
    }
}

TEST_F(MainWindowTest, AlignmentPointsAreEditedOnTheFrameTheGridAndTheList) {
    window->selectFiles(MakeSequence(4));
    auto* method = window->findChild<QComboBox*>("Indirect_Alignmethod");
    ASSERT_NE(method, nullptr);
    // Choosing the second method shows the dock for editing several points.
    method->setCurrentIndex(1);
    emit method->activated(1);
    auto* pointsDock = window->findChild<QWidget*>("MultipointDock");
    ASSERT_NE(pointsDock, nullptr);
    EXPECT_TRUE(pointsDock->isVisible());

    const AlignmentPointSet& set = window->state().alignPoints;
    FrameView& view = window->alignView();
    // Three clicks add three points, and the grid shows one row per point.
    for (QPoint p : {QPoint(80, 70), QPoint(120, 90), QPoint(160, 110)})
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(p));
    ASSERT_EQ(set.count, 3);
    auto* grid = window->findChild<QTableWidget*>("Alignmentpoints_Sgrid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 3);

    // Shift-drag moves the point under the press; a right double-click removes the nearest.
    QTest::mousePress(&view, Qt::LeftButton, Qt::ShiftModifier, view.widgetPoint(QPoint(82, 71)));
    QTest::mouseMove(&view, view.widgetPoint(QPoint(90, 60)));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ShiftModifier, view.widgetPoint(QPoint(88, 62)));
    EXPECT_EQ(set.count, 3);
    EXPECT_EQ(std::pair(set[1].x, set[1].y), std::pair(88, 62));
    // A right double-click at (158, 112) removes the nearest point, the one at (160, 110).
    QTest::mouseDClick(&view, Qt::RightButton, Qt::NoModifier, view.widgetPoint(QPoint(158, 112)));
    ASSERT_EQ(set.count, 2);

    // The row chosen in the grid is the point drawn yellow; Delete removes it.
    grid->setCurrentCell(1, 0);
    EXPECT_EQ(window->controls().Alignmentpoints_Sgrid.selectedRow, 2);
    int yellow = 0;
    for (const FrameMark& m : view.marks())
        yellow += m.kind == FrameMark::Circle && m.radius == 2 && m.colour == QColor(Qt::yellow);
    EXPECT_EQ(yellow, 1);
    grid->item(1, 0)->setText("130");
    EXPECT_EQ(set[2].x, 130);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Delete);
    ASSERT_EQ(set.count, 1);
    EXPECT_EQ(grid->rowCount(), 1);

    // The check list switches points off.
    auto* list = window->findChild<QListWidget*>("Alignmentpointlist");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    // The list's first item is point 1; unticking it switches that point off without removing it.
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(set[1].active);
}

TEST_F(MainWindowTest, EachPointsQualitySliderSetsItsSelectionOnTheOptimizeTab) {
    // AlignAtThreeClickedPoints aligns 12 frames at three clicked points. An ASSERT inside that
    // helper only leaves the helper, so the test returns here on a fatal failure.
    AlignAtThreeClickedPoints(12);
    if (HasFatalFailure()) return;

    // In view after the run, its spin over the three points.
    auto* dock = window->findChild<QWidget*>("PointSelectionDock");
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    auto* point = window->findChild<QSpinBox*>("Multi_Alignpt_graph");
    ASSERT_NE(point, nullptr);
    // The spin box spans the three points.
    EXPECT_EQ(point->maximum(), 3);
    auto* label = window->findChild<QLabel*>("Stackframelabel");
    ASSERT_NE(label, nullptr);
    const QString before = label->text();
    EXPECT_FALSE(before.isEmpty());

    auto* slider = window->findChild<QSlider*>("Multi_QualSlider");
    ASSERT_NE(slider, nullptr);
    ASSERT_GE(slider->maximum(), 2);
    // The new value always differs from the current one: 2 if the slider is at 1, otherwise 1.
    const int to = slider->value() == 1 ? 2 : 1;
    slider->setValue(to);
    EXPECT_NE(label->text(), before);
    // The slider's position is stored under the point number the spin box shows.
    EXPECT_EQ(window->state().alignPoints.qualitySliderPos[static_cast<size_t>(point->value())], to);

    window->Change_TabPages(MainWindow::AlignTab);
    // The dock belongs to the Optimize tab and is hidden on Align.
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(MainWindowTest, ClosingBeforeStackingNeverAsks) {
    // Closing with nothing stacked must not ask the person anything.
    window->close();
    EXPECT_TRUE(questions.empty());
}

}  // namespace
}  // namespace corvane::test
