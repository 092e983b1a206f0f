// What the window offers and shows between runs: commands with nothing to act on, the
// counts of a stack made again, and a new source after an old one.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "FrameView.h"
#include "WindowFixture.h"
#include "input/VideoSource.h"

namespace corvane::test {
namespace {

// Builds on MainWindowTest, whose window, scratch directory and collected messages the helpers and
// tests below use.
class WorkflowStateTest : public MainWindowTest {
protected:
    // The first `fraction` of a file's bytes, as a broken-off copy leaves it.
    QString CutShort(const QString& file, const std::string& name, double fraction) {
        // Reads the whole file in binary so that no byte is translated; the istreambuf iterators
        // copy it into one string.
        std::ifstream in(file.toStdString(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Truncates to floor(size × fraction): for 0.4, a 1000-byte file keeps 400 bytes.
        bytes.resize(static_cast<size_t>(bytes.size() * fraction));
        // The shortened copy goes into the scratch directory under its own name, leaving the
        // source file whole.
        dir.write(name, bytes);
        return QString::fromStdString((dir / name).string());
    }

    // Checks for a push button first and falls back to an action of that name. When neither exists
    // the EXPECT fails with the name and false is returned, so a renamed control shows up as a
    // failure rather than as disabled.
    bool Enabled(const char* name) {
        if (auto* button = window->findChild<QPushButton*>(name)) return button->isEnabled();
        auto* action = window->findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name;
        return action && action->isEnabled();
    }

    void AlignAtCentre() {
        FrameView& view = window->alignView();
        // (120, 90) is a frame coordinate; widgetPoint turns it into the view's widget position,
        // so the click lands on that frame pixel and not on widget pixel (120, 90).
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(120, 90)));
        Click("AlignallButton");
    }
};

TEST_F(WorkflowStateTest, CommandsAreOfferedOnlyWhenThereIsSomethingToActOn) {
    // Every command, PauseButton included, must be off before any source is chosen.
    for (const char* name : {"AlignallButton", "LimitButton", "OptimizeButton", "OptimizeStackButton", "StackButton",
                             "PauseButton"})
        EXPECT_FALSE(Enabled(name)) << name << " with nothing loaded";

    // Eight frames make Align all available, but the commands that need aligned frames stay off.
    window->selectFiles(MakeSequence(8));
    EXPECT_TRUE(Enabled("AlignallButton"));
    for (const char* name : {"LimitButton", "OptimizeStackButton", "StackButton"})
        EXPECT_FALSE(Enabled(name)) << name << " before alignment";

    AlignAtCentre();
    EXPECT_TRUE(Enabled("LimitButton"));
    EXPECT_FALSE(Enabled("OptimizeStackButton"));
    // The run has finished by the time AlignAtCentre returns, so Pause must be off again.
    EXPECT_FALSE(Enabled("PauseButton")) << "idle again after the run";
    // The streamed text is evaluated only when the check fails, so front() is read only when a
    // message exists.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(WorkflowStateTest, AStackMadeAgainWithANewLimitShowsItsOwnCount) {
    // Both displays are switched on so that the status and image-info captions carry the stack
    // count checked below.
    window->controls().ShowStacksize.checked = true;
    window->controls().ImageinfoPanel.checked = true;  // the image-info text is on show
    StackToWavelet(20);
    const int first = window->state().stackedFrames;
    ASSERT_GT(first, 0);

    // The new limit is taken with the preview slider at 15. The ASSERT makes sure the restack gave
    // a count other than the first before the captions are checked.
    window->Change_TabPages(MainWindow::OptimizeTab);
    window->controls().PreviewSlider.position = 15;
    Click("LimitButton");
    Click("OptimizeStackButton");
    const int second = window->state().stackedFrames;
    ASSERT_NE(second, first);
    // Both captions must name the new count: for a count of 15 the status must hold "(n=15)" and
    // the name "_ST15".
    const std::string n = "(n=" + std::to_string(second) + ")";
    EXPECT_NE(window->controls().Statusbartext3.caption.find(n), std::string::npos)
        << window->controls().Statusbartext3.caption;
    EXPECT_NE(window->controls().ImageInfoName.text.find("_ST" + std::to_string(second)), std::string::npos)
        << window->controls().ImageInfoName.text;
}

TEST_F(WorkflowStateTest, ANewSourceShowsNothingOfTheOldOne) {
    StackToWavelet(12);
    // A new video after a finished stack: every trace of the old stack must be gone from the
    // captions, the state and the Stack command.
    window->selectFiles({MakeAvi("next.avi", 9, 5)});
    const Controls& c = window->controls();
    EXPECT_EQ(c.Frames.caption.find("stacksize"), std::string::npos) << c.Frames.caption;
    EXPECT_EQ(c.Statusbartext3.caption.find("Stack size"), std::string::npos) << c.Statusbartext3.caption;
    EXPECT_EQ(window->state().stackedFrames, 0);
    EXPECT_FALSE(Enabled("StackButton"));
}

TEST_F(WorkflowStateTest, AVideoCutShortSaysHowManyFramesCanBeReadAndTheNextVideoIsReadWhole) {
    // The cut copy keeps 40% of a 30-frame AVI's bytes; the message and frameCount then expect 12
    // readable frames, the same count alignment reports.
    const QString cut = CutShort(MakeAvi("whole.avi", 30, 7), "cut.avi", 0.4);
    window->selectFiles({cut});
    // Exactly one message, the early-end notice, is expected.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("ends early: 12 of 30 frames can be read"), std::string::npos) << messages[0];
    EXPECT_EQ(window->state().frameCount, 12);
    AlignAtCentre();
    EXPECT_EQ(window->controls().StatusBartext2.caption, "Alignment done: 12 frames");

    // Frames the capture program dropped are marked on the frame; the next video's are not.
    window->controls().PreviewSlider.position = 5;
    // A whole video chosen after the cut one, with the preview slider left at 5, must be read in
    // full and show no dropped-frame marks.
    const QString good = MakeAvi("good.avi", 12, 9);
    window->selectFiles({good});
    AlignAtCentre();
    // Each of the 12 frames is checked on its own, and f is printed on failure.
    for (int f = 0; f < 12; ++f) EXPECT_EQ(window->state().frames[f].dropped, 0) << f;
    EXPECT_FALSE(window->alignView().droppedMark());
}

TEST_F(WorkflowStateTest, AFileIsReadByItsOwnTypeAndOnlyOpenedFilesAreRemembered) {
    // 4000 bytes of one repeated value, which is not a readable SER file.
    dir.write("x.ser", std::string(4000, '\x5a'));
    const QString ser = QString::fromStdString((dir / "x.ser").string());
    // Though the dialog filter is left at video, the .ser extension decides the reader, so the
    // error names SER.
    window->selectFiles({ser}, kTypeVideo);  // the open dialog's filter left at "Video and Mpeg"
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Cannot read SER"), std::string::npos) << messages[0];
    // A file that failed to open must not enter the recent list, and with nothing loaded Align all
    // stays off.
    EXPECT_TRUE(window->context().recent.names().empty());
    EXPECT_FALSE(Enabled("AlignallButton"));
}

TEST_F(WorkflowStateTest, ZoomShowsTheFrameEnlargedInsideTheViewOfTheTabShown) {
    window->selectFiles(MakeSequence(4));
    auto* zoom = window->findChild<QAction*>("Previewzoom");
    ASSERT_NE(zoom, nullptr);
    // Triggering the action toggles the magnifier: this call shows it and the one at the end hides
    // it.
    zoom->trigger();
    FrameView& view = window->alignView();
    MagnifierWindow* magnifier = view.magnifier();
    ASSERT_TRUE(magnifier->isVisible());
    // Not a window of its own over the tool bar: a square inside the frame view ...
    EXPECT_FALSE(magnifier->isWindow());
    EXPECT_TRUE(view.rect().contains(magnifier->geometry())) << view.width() << "x" << view.height();
    // ... that is never black before the pointer comes.
    ASSERT_FALSE(magnifier->area().isNull());
    const QImage shown = magnifier->grab().toImage();
    EXPECT_NE(shown.pixel(40, 40), QColor(Qt::black).rgb());
    // It moves out of the pointer's way.
    const QPoint corner = magnifier->geometry().center();
    QMouseEvent move(QEvent::MouseMove, QPointF(corner), QPointF(view.mapToGlobal(corner)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_FALSE(magnifier->geometry().contains(corner));
    zoom->trigger();
    EXPECT_FALSE(magnifier->isVisible());
}

TEST_F(WorkflowStateTest, FilesNamedOnTheCommandLineAreOpenedAndTheTitleNamesThem) {
    // Before anything is opened, the view shows the open hint and holds no image.
    EXPECT_EQ(window->alignView().placeholderText(), MainWindow::kOpenHint);
    EXPECT_TRUE(window->alignView().image().isNull()) << "nothing is shown before a source is open";
    const QString video = MakeAvi("jupiter.avi", 6, 2);
    window->openArguments({video});
    EXPECT_EQ(window->state().frameCount, 6);
    EXPECT_TRUE(window->windowTitle().contains("jupiter.avi")) << window->windowTitle().toStdString();
    // A name that is no file is said, not opened.
    window->openArguments({QString::fromStdString((dir / "gone.avi").string())});
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("gone.avi"), std::string::npos);
}

TEST_F(WorkflowStateTest, TheSettingsBehindThePanelsAreReachableAndBound) {
    // Each named widget must exist as a child of the window, found by its object name.
    for (const char* name : {"Trackobject", "Manualalignbox", "UserAPBoxsize", "DropFrameChecking", "ScanFramesbutton",
                             "FFTFilterspin", "Contour", "RecalcFFTbutton", "QualityFilter", "QualFilterDX", "Pix1",
                             "QualityLibrary", "AviSizeMode", "MultipleAVIsortontime", "Savesubcontrol", "Filtertype",
                             "Prefilter22", "Edgewidth", "IntensBalance", "Histostretch", "Stackfiltermethod",
                             "Stackfilter22"})
        EXPECT_NE(window->findChild<QWidget*>(name), nullptr) << name;
    Controls& c = window->controls();
    // A quality band set by hand is no longer the automatic one.
    auto* start = window->findChild<QAbstractSpinBox*>("QualityFilter");
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(c.Autofilter.checked);
    // One step up must reach 13 in the bound field and turn Autofilter off, because the value now
    // counts as set by hand.
    start->stepUp();
    EXPECT_EQ(c.QualityFilter.value, 13);
    EXPECT_FALSE(c.Autofilter.checked);
    // Choosing a stacking filter fills its kernel.
    auto* method = window->findChild<QComboBox*>("Stackfiltermethod");
    ASSERT_NE(method, nullptr);
    const double before = c.Stackfilter11.value;
    // setCurrentIndex does not emit activated, which Qt sends only on a user's choice, so the
    // signal is emitted by hand to run the handler.
    method->setCurrentIndex(1);  // Sobel
    emit method->activated(1);
    EXPECT_NE(c.Stackfilter11.value, before);
    // The developer's fields show in the extended mode only.
    EXPECT_FALSE(c.TrackDetect.visible);
    // Ctrl+Shift+A switches on the extended mode.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(c.TrackDetect.visible);
    // FOMspin counts as shown if it is visible, or if its parent is itself hidden, as on a tab
    // page not on show.
    EXPECT_TRUE(window->findChild<QWidget*>("FOMspin")->isVisibleTo(window.get()) ||
                !window->findChild<QWidget*>("FOMspin")->parentWidget()->isVisibleTo(window.get()));
}

}  // namespace
}  // namespace corvane::test
