#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "support/TempDir.h"

// Undersampled sequences (truthScale > 1): frames integrated over each pixel's area from a
// finer drawing of the scene, and a truth on the drizzle stack's finer grid.
namespace corvane::sample {
namespace {

SampleOptions Undersampled(SceneKind scene) {
    SampleOptions o;
    o.scene = scene;
    o.width = 64;
    o.height = 48;
    o.colour = scene == SceneKind::Planet;
    o.jitter = 3.0;
    o.truthScale = 2;
    o.seeingMin = o.seeingMax = 0.0;  // the sharp scene: frames are the truth's pixel averages
    o.noise = 0.0;
    return o;
}

// Frame 0 averaged over frame pixels is the 2× truth's 2 × 2 cells averaged: cell (i, j)
// covers [i/2, (i+1)/2) × [j/2, (j+1)/2) of frame 0, and the frames' grid is the truth's.
TEST(UndersampledSample, TruthCellsAverageToFrameZero) {
    for (const SceneKind scene : {SceneKind::Planet, SceneKind::Moon}) {
        const SampleOptions o = Undersampled(scene);
        const SampleSequence sequence(o, 1);
        RgbImage frame, truth, truthFrame;
        sequence.MakeFrame(0, frame);
        RenderTruthCells(sequence, 2, 2 * o.width, 2 * o.height, truth);
        RenderTruthCells(sequence, 1, o.width, o.height, truthFrame);
        ASSERT_EQ(frame.width(), o.width);
        ASSERT_EQ(frame.height(), o.height);
        double worst = 0.0, worstTruthFrame = 0.0, contrast = 0.0;
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double cells = 0.25 * (truth.pixel(2 * x, 2 * y)[c] + truth.pixel(2 * x + 1, 2 * y)[c] +
                                                 truth.pixel(2 * x, 2 * y + 1)[c] + truth.pixel(2 * x + 1, 2 * y + 1)[c]);
                    worst = std::max(worst, std::abs(frame.pixel(x, y)[c] - cells));
                    worstTruthFrame = std::max(worstTruthFrame, std::abs(truthFrame.pixel(x, y)[c] - cells));
                    // A picture moved by half a cell would differ by about this much.
                    contrast = std::max<double>(contrast, std::abs(truth.pixel(2 * x + 1, 2 * y)[c] - truth.pixel(2 * x, 2 * y)[c]));
                }
        const char* name = scene == SceneKind::Planet ? "planet" : "moon";
        EXPECT_LT(worst, 1e-3) << name;
        EXPECT_LT(worstTruthFrame, 1e-3) << name;
        EXPECT_GT(contrast, 20.0) << name << ": the test needs detail at the cells' scale";
    }
}

// Every frame is the same fine picture moved by its shift: with whole-pixel shifts frame k
// is frame 0 moved by (dx, dy) exactly, positive = right, down.
TEST(UndersampledSample, FramesMoveByTheirShift) {
    SampleOptions o = Undersampled(SceneKind::Planet);
    o.wholePixelShifts = true;
    const SampleSequence sequence(o, 6);
    RgbImage first, frame;
    sequence.MakeFrame(0, first);
    int checked = 0;
    for (int k = 1; k < sequence.frameCount(); ++k) {
        const int dx = static_cast<int>(sequence.truth(k).dx), dy = static_cast<int>(sequence.truth(k).dy);
        if (dx == 0 && dy == 0) continue;
        ++checked;
        sequence.MakeFrame(k, frame);
        double worst = 0.0;
        for (int y = std::max(0, dy); y < o.height + std::min(0, dy); ++y)
            for (int x = std::max(0, dx); x < o.width + std::min(0, dx); ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, static_cast<double>(std::abs(frame.pixel(x, y)[c] - first.pixel(x - dx, y - dy)[c])));
        EXPECT_LT(worst, 1e-3) << "frame " << k << " shift " << dx << "," << dy;
    }
    EXPECT_GT(checked, 2);
}

int RunTool(const std::string& arguments) {
    const std::string command =
        std::string("'") + CORVANE_BINARY_DIR + "/tools/make-sample' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tool writes truth-2x.png on the 2× drizzle grid, (2W − 1) × (2H − 1) cells, the
// cells of RenderTruthCells; it refuses a scale it does not make and a distortion.
TEST(UndersampledSample, ToolWritesTheFineTruthAndRefusesWhatItCannotMake) {
    test::TempDir dir;
    const std::filesystem::path out = dir.path() / "seq";
    ASSERT_EQ(RunTool("--out '" + out.string() + "' --frames 2 --width 40 --height 32 --grey --seed 3 --jitter 2 "
                      "--seeing-min 0.55 --seeing-max 0.75 --truth-scale 2"),
              0);
    SampleOptions o;
    o.width = 40;
    o.height = 32;
    o.colour = false;
    o.seed = 3;
    o.jitter = 2;
    o.seeingMin = 0.55;
    o.seeingMax = 0.75;
    o.truthScale = 2;
    const SampleSequence expected(o, 2);
    RgbImage cells;
    RenderTruthCells(expected, 2, 79, 63, cells);
    Image48 want, got;
    ToImage48(cells, want);
    Bitmap24 unused;
    const PngInfo info = ReadPng(out / "truth-2x.png", unused, &got);
    EXPECT_EQ(info.bitDepth, 16);
    ASSERT_EQ(info.width, 79);
    ASSERT_EQ(info.height, 63);
    int differing = 0;
    for (int y = 0; y < 63; ++y)
        for (int x = 0; x < 79; ++x) {
            // The reader keeps a 16-bit sample w as (w >> 8) · 255 + (w & 255).
            const int w = want.pixel(x, y)[1];
            differing += got.pixel(x, y)[1] != (w >> 8) * 255 + (w & 255);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(std::filesystem::exists(out / "truth.png"));

    for (const char* bad : {"--truth-scale 1", "--truth-scale 4", "--truth-scale 2 --distortion 1",
                            "--truth-scale 3 --width 4096 --height 4096"})
        EXPECT_EQ(RunTool("--out '" + (dir.path() / "bad").string() + "' --frames 2 --width 40 --height 32 " + bad), 2)
            << bad;
}

}  // namespace
}  // namespace corvane::sample
