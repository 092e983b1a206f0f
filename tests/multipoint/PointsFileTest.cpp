// The alignment points file: saving, loading, the temporary file of a method change,
// and files that are no points files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multipoint/PointEditing.h"
#include "multipoint/PointsFile.h"
#include "registration/Alignment.h"
#include "registration/FftWorkspace.h"
#include "state/AtomicFile.h"
#include "state/IniFile.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;

// Fixture whose SetUp leaves three edited points and frame 1 on screen, so save tests have known
// content and load tests have state to overwrite or keep.
class PointsFile : public test::EngineFixture {
protected:
    // Two textured frames of 320 × 240, multipoint mode, three points (the second with a
    // 128 box and a padding), the second frame on screen.
    void SetUp() override {
        selectFrames({test::TexturedFrame(320, 240, false, 1), test::TexturedFrame(320, 240, false, 2)});
        Change_FFTGroup(ctx(), 1);
        Change_alignmethod(ctx(), 1);
        // Frame 1 on screen is what the saved file records as its frame number.
        ShowPreviewFrame(ctx(), 1);
        for (const Point& p : kPoints) ASSERT_TRUE(ChooseFeature(ctx(), p.x, p.y));
        // Row 2, column 3 is the box size and column 4 the padding of the second point.
        ASSERT_TRUE(EditPointCell(ctx(), 2, 3, "128"));
        ASSERT_TRUE(EditPointCell(ctx(), 2, 4, "6"));
        // Cleared so each test sees only the commands it records itself.
        state().batchRecording.clear();
    }
    std::vector<Point> positions() { return PointPositions(state(), false); }

    const std::vector<Point> kPoints = {{100, 100}, {200, 120}, {150, 180}};
};

TEST_F(PointsFile, SavedPointsReloadWithTheStoredCountPlusOne) {
    controls().FFTFilterspin.setValue(14);
    // With no extension given, .CAP is added. The stored count is 4 for three entries, one more
    // than the points.
    ASSERT_TRUE(SavePoints(ctx(), dir / "jupiter"));
    EXPECT_EQ(ReadWholeFile(dir / "jupiter.CAP"),
              "[Frame]\nNumber=1\n"
              "[Points]\nNumber=4\n"
              "X1=100\nY1=100\nFFT1=64\nZP1=0\n"
              "X2=200\nY2=120\nFFT2=128\nZP2=6\n"
              "X3=150\nY3=180\nFFT3=64\nZP3=0\n"
              "[Filter]\nFFT=14\n");

    // Replacing it asks first; No keeps the file.
    host.willAnswer(kNo);
    // The path now exists, so the host is asked; answering No makes the save return false.
    EXPECT_FALSE(SavePoints(ctx(), dir / "jupiter.CAP"));
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].title, "File exists");

    // Clears the points and changes the filter, preview frame and FFT group, so the load has to
    // restore each of them.
    ClearAlignmentpoints(ctx());
    controls().FFTFilterspin.setValue(10);
    ShowPreviewFrame(ctx(), 0);
    Change_FFTGroup(ctx(), 3);
    ASSERT_TRUE(LOADCAP(ctx(), dir / "jupiter.CAP"));
    EXPECT_EQ(positions(), kPoints);
    EXPECT_EQ(state().alignPoints[2].boxSize, 128);
    // Box sizes map to items 32→0, 64→1, 128→2, 256→3, as this test and the next one show.
    EXPECT_EQ(state().alignPoints[2].boxItem, 2);
    EXPECT_EQ(state().alignPoints[2].zeroPad, 6);
    EXPECT_EQ(controls().FFTFilterspin.value, 14);
    EXPECT_EQ(controls().PreviewSlider.position, 1);
    EXPECT_EQ(state().referenceFrame, 1);
    // The align box follows point 1.
    EXPECT_EQ(controls().FFT_Group.itemIndex, 1);
    EXPECT_EQ(ctx().fft->N, 64);
    EXPECT_EQ(state().WorkflowStage, 4);
    EXPECT_EQ(controls().Noofalignpoints_Label.caption, "Alignmentpoints: 3");
    // Only the file name, not its directory, is recorded as a batch command.
    EXPECT_EQ(state().batchRecording, std::vector<std::string>{"LOADCAP jupiter.CAP"});
    EXPECT_TRUE(controls().Misalignwarning.checked);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(PointsFile, PointsComeBackAfterSingleAlignmentUnlessCleared) {
    // Leaving multipoint mode writes the points to temp.cap; this copy stores the bare count 3 and
    // no filter section, unlike a saved file.
    Change_alignmethod(ctx(), 0);
    IniFile temp(dir / "temp.cap");
    ASSERT_TRUE(temp.load());
    EXPECT_EQ(temp.getInt("Points", "Number", 0), 3);
    EXPECT_FALSE(temp.hasSection("Filter"));

    // Returning restores the points, padding included, and records no batch command.
    Change_alignmethod(ctx(), 1);
    EXPECT_EQ(positions(), kPoints);
    EXPECT_EQ(state().alignPoints[2].zeroPad, 6);
    EXPECT_TRUE(state().batchRecording.empty());

    // Points cleared before leaving stay cleared.
    ClearAlignmentpoints(ctx());
    // With no points, leaving the mode writes no temporary file, so coming back finds nothing to
    // restore.
    Change_alignmethod(ctx(), 2);
    EXPECT_FALSE(fs::exists(dir / "temp.cap"));
    Change_alignmethod(ctx(), 1);
    EXPECT_EQ(state().alignPoints.count, 0);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(PointsFile, EntriesOutsideTheFrameAreSkippedAndMissingValuesTakeDefaults) {
    controls().FFTFilterspin.setValue(20);
    // Entry 1 lies right of the 320-pixel frame, entry 3 has no padding, entry 4 is
    // missing; no filter is written and the frame number is past the last frame.
    const fs::path file = dir.write("moon.cap",
                                    "[Frame]\r\nNumber=7\r\n[Points]\r\nNumber=4\r\n"
                                    "X1=321\r\nY1=10\r\nFFT1=64\r\nZP1=0\r\n"
                                    "X2=40\r\nY2=50\r\nFFT2=32\r\nZP2=2\r\n"
                                    "x3=320\r\ny3=240\r\nfft3=256\r\n");
    ASSERT_TRUE(LOADCAP(ctx(), file));
    // Entry 1 at x 321 is off the 320-pixel frame and dropped, while x 320 is kept; entry 3 is
    // read although its keys are lowercase, and entry 4 is absent.
    EXPECT_EQ(positions(), (std::vector<Point>{{40, 50}, {320, 240}}));
    EXPECT_EQ(state().alignPoints[1].boxItem, 0);
    EXPECT_EQ(state().alignPoints[2].boxItem, 3);
    EXPECT_EQ(state().alignPoints[2].zeroPad, 0);
    // With no filter section the spin goes to 10, not the 20 set before the load.
    EXPECT_EQ(controls().FFTFilterspin.value, 10);
    // Frame 7 does not exist; the preview stays on frame 1, the last of the two.
    EXPECT_EQ(controls().PreviewSlider.position, 1);
    // The FFT size follows the box of the new point 1.
    EXPECT_EQ(ctx().fft->N, 32);
}

TEST_F(PointsFile, WhatIsNoPointsFileIsRefusedAndChangesNothing) {
    const std::string head = "[Frame]\nNumber=0\n[Points]\n";
    std::string tooMany = head + "Number=501\n";
    for (int i = 1; i <= 501; ++i) {
        const std::string n = std::to_string(i);
        tooMany += "X" + n + "=10\nY" + n + "=10\nFFT" + n + "=64\n";
    }
    std::string garbage(300, '\0');
    // 300 non-text bytes from a fixed formula, the same every run.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 151 + 7) & 0xFF);
    struct Case {
        const char* name;
        std::string text;
    };
    // Each case breaks one rule: structure, count range, number format, box size, position,
    // padding, a missing section, binary data, too many points or the file size.
    const Case cases[] = {
        {"truncated", head + "Number=2\nX1=10\nY1=2"},
        {"negative count", head + "Number=-5\n"},
        {"huge count", head + "Number=99999999\n"},
        {"letters", head + "Number=1\nX1=abc\nY1=10\nFFT1=64\n"},
        {"box 48", head + "Number=1\nX1=10\nY1=10\nFFT1=48\n"},
        {"negative x", head + "Number=1\nX1=-7\nY1=10\nFFT1=64\n"},
        {"padding fills the box", head + "Number=1\nX1=10\nY1=10\nFFT1=64\nZP1=32\n"},
        {"no points section", "[Frame]\nNumber=0\n"},
        {"binary", garbage},
        {"501 points", tooMany},
        {"over 1 MB", head + std::string(kMaxPointsFileBytes, ';')},
    };
    const std::vector<Point> before = positions();
    for (const Case& c : cases) {
        host.messages.clear();
        // The same file name is rewritten for each case, so the message text always names bad.cap.
        const fs::path file = dir.write("bad.cap", c.text);
        EXPECT_FALSE(LOADCAP(ctx(), file)) << c.name;
        ASSERT_EQ(host.messages.size(), 1u) << c.name;
        EXPECT_EQ(host.messages[0].title, "Alignment points") << c.name;
        EXPECT_NE(host.messages[0].text.find("bad.cap is not an alignment points file: "), std::string::npos)
            << c.name << ": " << host.messages[0].text;
        // A refused file changes nothing: points, the second point's box, the preview frame and
        // the batch list all stay.
        EXPECT_EQ(positions(), before) << c.name;
        EXPECT_EQ(state().alignPoints[2].boxSize, 128) << c.name;
        EXPECT_EQ(controls().PreviewSlider.position, 1) << c.name;
        EXPECT_TRUE(state().batchRecording.empty()) << c.name;
    }
    host.messages.clear();
    // A missing file is refused too, with one message under the same title.
    EXPECT_FALSE(LOADCAP(ctx(), dir / "none.cap"));
    EXPECT_EQ(host.countTitled("Alignment points"), 1u);
}

}  // namespace
}  // namespace corvane
