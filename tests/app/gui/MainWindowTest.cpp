// The main window driven as a person drives it, on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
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

#include "BatchPanel.h"
#include "MainWindow.h"
#include "QtApp.h"
#include "QtHost.h"
#include "FrameView.h"
#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "support/SampleFiles.h"
#include "support/TempDir.h"

namespace corvane::test {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        TestApp();
        Engine::Paths paths;
        paths.registryFile = dir / "config/registry.ini";
        paths.recentFile = dir / "config/MRU.ini";
        paths.workingFolder = dir.path();
        window = std::make_unique<MainWindow>(paths);
        window->host().setAnswerer([this](const Question& q) {
            questions.push_back(q.text);
            return Answer{answer != kNoButton ? answer : q.fallback, q.checkBoxInitial};
        });
        window->host().setMessageSink(
            [this](const std::string& title, const std::string& text) { messages.push_back(title + ": " + text); });
        window->show();
    }

    QStringList MakeSequence(int frames) {
        sample::SampleOptions o;
        o.width = 240;
        o.height = 180;
        o.colour = false;
        o.seed = 3;
        const sample::SampleSequence seq(o, frames);
        QStringList names;
        for (const std::string& n : WriteSamplePngs(dir, seq, true)) names << QString::fromStdString(n);
        return names;
    }

    void Click(const char* name) {
        auto* button = window->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    TempDir dir;
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> questions, messages;
    DialogButton answer = kNoButton;  // none: the question's own fallback
};

TEST_F(MainWindowTest, FromFramesToAStackThroughTheTabs) {
    window->selectFiles(MakeSequence(16));
    EXPECT_EQ(window->currentTab(), MainWindow::AlignTab);
    // Stack right after loading keeps the Align tab.
    window->Change_TabPages(MainWindow::StackTab);
    EXPECT_EQ(window->currentTab(), MainWindow::AlignTab);

    FrameView& view = window->alignView();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(120, 90)));
    EXPECT_EQ(window->state().alignBox.feature.x, 120);
    EXPECT_GE(window->state().WorkflowStage, 4);

    Click("AlignallButton");
    EXPECT_GT(window->state().frames.point(0, 0).quality + window->state().frames.point(1, 0).quality, 0.0f);
    window->controls().PreviewSlider.position = 7;
    Click("LimitButton");
    EXPECT_EQ(window->state().limitIndex, 7);
    EXPECT_EQ(window->currentTab(), MainWindow::OptimizeTab);
    EXPECT_EQ(window->state().TabLimit, 2);

    Click("OptimizeStackButton");
    EXPECT_EQ(window->state().stackedFrames, 8);
    EXPECT_EQ(window->state().TabLimit, 4);
    EXPECT_EQ(window->currentTab(), MainWindow::WaveletTab);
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
    urls << QUrl("https://example.org/not-a-file.png");  // only local files are taken
    window->dropFiles(urls);
    EXPECT_EQ(window->state().frameCount, 6) << (messages.empty() ? std::string("no message") : messages.back());

    auto* list = window->findChild<QListWidget*>("Selected_FramesChecklist");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 6);
    list->item(2)->setCheckState(Qt::Unchecked);  // as a click on the check mark does
    EXPECT_EQ(window->state().frames[2].excluded, 1);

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
    window->findChild<QAction*>("BatchButton")->trigger();  // "Batch" shows the panel
    ASSERT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.scratchEditor().toPlainText().startsWith("SELECT "));
    EXPECT_TRUE(panel.scratchEditor().toPlainText().endsWith("ALIGN"));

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
    EXPECT_EQ(window->layoutNames(), QStringList{"night"});
    dock->setFloating(true);
    ASSERT_TRUE(window->restoreLayout("night"));
    EXPECT_FALSE(dock->isFloating());
    EXPECT_FALSE(window->restoreLayout("unknown"));
    dock->setFloating(true);
    window->resetLayout();
    EXPECT_FALSE(dock->isFloating());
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
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(150, 140)));
    EXPECT_TRUE(window->state().roiActive);
    EXPECT_EQ(window->state().roiLeft, 20);
    EXPECT_EQ(window->state().roiRight, 150);
}

TEST_F(MainWindowTest, ClipboardPictureIsStackedAsOneImage) {
    QImage picture(120, 90, QImage::Format_RGB888);
    picture.fill(QColor(40, 80, 120));
    QGuiApplication::clipboard()->setImage(picture);
    ASSERT_TRUE(window->ClipboardFrontClick());
    EXPECT_EQ(window->state().stackedFrames, 1);
    EXPECT_EQ(window->currentTab(), MainWindow::WaveletTab);
    EXPECT_TRUE(std::filesystem::exists(dir / "clipcorvane.bmp"));
}

TEST_F(MainWindowTest, CancelAnsweredNoChangesNothing) {
    answer = kNo;
    window->startCancel();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Do you want to cancel ?");
    EXPECT_FALSE(window->state().cancelRequested);
    EXPECT_TRUE(window->tabStrip().isEnabled());
}

TEST_F(MainWindowTest, ASingleImageSkipsTheOptimizer) {
    const QStringList one = MakeSequence(1);
    window->selectFiles(one);
    EXPECT_EQ(window->currentTab(), MainWindow::WaveletTab);
    window->Change_TabPages(MainWindow::OptimizeTab);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Illegal tabpage: single image: optimizer not available");
    EXPECT_EQ(window->currentTab(), MainWindow::WaveletTab);
}

TEST_F(MainWindowTest, ControlsCarryTheirNames) {
    for (const char* name : {"FFT_Group", "AlignallButton", "PreviewSlider", "LimitButton", "OptimizeQualitySpin",
                             "OptimizeButton", "OptimizeStackButton", "FastOptim", "SearchArea", "Refframes",
                             "StackButton", "StackSlider", "differencecutslider", "Tab_pages", "PageControl1",
                             "StatusBartext2", "StatusBar_ProgressBar"})
        EXPECT_NE(window->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(window->findChild<QWidget*>("FFT_Group")->property("currentIndex").toInt(), 0);
}

TEST_F(MainWindowTest, ClosingBeforeStackingNeverAsks) {
    window->close();
    EXPECT_TRUE(questions.empty());
}

}  // namespace
}  // namespace corvane::test
