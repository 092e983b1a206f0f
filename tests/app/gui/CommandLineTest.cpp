// The window's command line: an older project, a frame list, an argument list.
#include <QPushButton>

#include <fstream>

#include "WindowFixture.h"
#include "project/OlderProject.h"

namespace corvane::test {
namespace {

using CommandLineTest = MainWindowTest;

TEST_F(CommandLineTest, AnOlderProjectOpensItsFramesAlignedWithTheLimitStepReady) {
    const QStringList frames = MakeSequence(6);
    // The project is INI text with CRLF lines: 6 frames of which 4 are used, a shift of (4, -2)
    // for frame 2, and qualities Q0..Q5 running from 10 down to 5.
    std::string text = "[Input]\r\nfiletype=PNG\r\nfiledir=" + dir.path().string() +
                       "\r\nfilename=f1000.png\r\nsequencelength=6\r\nusedframes=4\r\nrefframe=0\r\nhotx=120\r\n"
                       "hoty=90\r\nactivepage=3\r\n[Shifts]\r\nX2=4\r\nY2=-2\r\n[Info]\r\n";
    for (int n = 0; n < 6; ++n) text += "Q" + std::to_string(n) + "=" + std::to_string(10 - n) + "\r\n";
    tick = true;  // the warning: not again
    window->openArguments({QString::fromStdString(dir.write("moon.csp", text).string())});

    ASSERT_EQ(window->state().frameCount, 6) << (messages.empty() ? "" : messages.back());
    EXPECT_TRUE(messages.empty());
    // Opening asks exactly one question and reports no message.
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(window->state().WorkflowStage, 4);
    // X2/Y2 land on the first point of frame 2.
    EXPECT_EQ(window->state().frames.point(2, 0).dx, 4);
    EXPECT_EQ(window->state().frames.point(2, 0).dy, -2);
    // Q0 holds the highest quality, 10, so frame 0 ranks first.
    EXPECT_EQ(window->state().rankList[0].frameIndex, 0);
    auto* limit = window->findChild<QPushButton*>("LimitButton");
    ASSERT_NE(limit, nullptr);
    EXPECT_TRUE(limit->isEnabled());
    // The Wavelets tab it asks for is not open before a stack: the window stays on Align.
    EXPECT_EQ(window->currentTab(), MainWindow::AlignTab);
    // The limit step can run at once and leads on to the Optimize tab.
    Click("LimitButton");
    EXPECT_EQ(window->currentTab(), MainWindow::OptimizeTab);
}

TEST_F(CommandLineTest, AFrameListOpensItsFrames) {
    const QStringList frames = MakeSequence(5);
    std::string list;
    // Frames 1 to 3 of the five, one path per CRLF line, so the first frame opened is frames[1].
    for (int n = 1; n < 4; ++n) list += frames[n].toStdString() + "\r\n";
    window->openArguments({QString::fromStdString(dir.write("three.cfl", list).string())});
    EXPECT_EQ(window->state().frameCount, 3);
    EXPECT_EQ(window->state().FrameNameTable[0], frames[1].toStdString());
    EXPECT_TRUE(questions.empty());
}

TEST_F(CommandLineTest, AnArgumentListIsReadToItsFortyNinthLineAndRunsTheBatchItNamesFirst) {
    const QStringList frames = MakeSequence(4);
    const auto batch = dir.write("run.c5b", "SELECT " + frames[0].toStdString() + "\r\n");
    std::string lines = batch.string() + "\r\n";
    for (int n = 2; n <= 60; ++n) lines += "line" + std::to_string(n) + ".avi\r\n";
    const QString list = QString::fromStdString(dir.write("args.cco", lines).string());
    const QStringList read = MainWindow::ReadArgumentList(list);
    // Only the first 49 lines are read: the batch plus line2 to line49.
    ASSERT_EQ(read.size(), 49);
    EXPECT_EQ(read.back(), "line49.avi");

    // Opening the list runs its batch, whose SELECT picks frames[0].
    window->openArguments({list});
    // The batch selected the one picture it names.
    EXPECT_EQ(window->state().frameCount, 1) << (messages.empty() ? "" : messages.back());
    EXPECT_EQ(window->state().FrameNameTable[0], frames[0].toStdString());
}

TEST_F(CommandLineTest, AnArgumentListThatIsNotThereRunsNothing) {
    MakeSequence(3);
    // A list that does not exist, and one whose first line is a picture rather than a batch, both
    // open nothing and report nothing.
    window->openArguments({QString::fromStdString((dir / "gone.cco").string())});
    window->openArguments({QString::fromStdString(dir.write("nobatch.cco", (dir / "f1000.png").string() + "\r\n").string())});
    EXPECT_EQ(window->state().frameCount, 0);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace corvane::test
