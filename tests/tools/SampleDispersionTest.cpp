/*
 * Checks the generator's per-channel dispersion in two ways. In-process, red and blue are rebuilt
 * from the unblurred scene rendered at each frame's shift plus the channel's offset, and green
 * from the undispersed frame. Through the make-sample binary, the exit codes and the
 * dispersion.csv it writes are checked. RunTool runs the built tool through the shell and turns
 * the wait status into an exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "make-sample/Synth.h"
#include "support/TempDir.h"

// Atmospheric dispersion in the sample generator: red and blue are the scene moved by
// exactly their amounts, green and every frame's shift stay as without it.
namespace corvane::sample {
namespace {

TEST(SampleDispersion, RedAndBlueAreTheSceneMovedExactly) {
    SampleOptions plain;
    plain.width = 96;
    plain.height = 72;
    plain.seeingMin = plain.seeingMax = 0.0;  // the scene itself, unblurred
    plain.noise = 0.0;
    SampleOptions dispersed = plain;
    dispersed.dispersionRed = {1.4, -0.6};
    dispersed.dispersionBlue = {-1.1, 0.8};
    // Both sequences share every option but the dispersion, so they draw the same per-frame
    // shifts, and their frames can differ only in red and blue.
    const SampleSequence a(plain, 3), b(dispersed, 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const FrameTruth& t = b.truth(k);
        EXPECT_EQ(t.dx, a.truth(k).dx);
        EXPECT_EQ(t.dy, a.truth(k).dy);
        RgbImage frame, plainFrame, red, blue;
        b.MakeFrame(k, frame);
        a.MakeFrame(k, plainFrame);
        // The offsets added here must match dispersionRed and dispersionBlue set above.
        a.scene().Render(t.dx + 1.4, t.dy - 0.6, red);
        a.scene().Render(t.dx - 1.1, t.dy + 0.8, blue);
        int redDiffers = 0;
        for (int y = 0; y < plain.height; ++y)
            for (int x = 0; x < plain.width; ++x) {
                const float* p = frame.pixel(x, y);
                ASSERT_EQ(p[0], red.pixel(x, y)[0]) << x << "," << y;
                ASSERT_EQ(p[1], plainFrame.pixel(x, y)[1]) << x << "," << y;
                ASSERT_EQ(p[2], blue.pixel(x, y)[2]) << x << "," << y;
                redDiffers += p[0] != plainFrame.pixel(x, y)[0];
            }
        // At least a tenth of the 96 × 72 = 6912 pixels, so over 691, must have a red value that
        // differs from the undispersed frame. On a scene without detail, the exact red comparisons
        // would pass whether or not the offset were applied.
        EXPECT_GT(redDiffers, plain.width * plain.height / 10);
    }
    // A grey sequence has no colours to disperse.
    plain.colour = dispersed.colour = false;
    // With colour off, the dispersed options must give a frame identical to the plain one,
    // compared as whole images.
    RgbImage grey, greyDispersed;
    SampleSequence(plain, 1).MakeFrame(0, grey);
    SampleSequence(dispersed, 1).MakeFrame(0, greyDispersed);
    EXPECT_EQ(grey, greyDispersed);
}

int RunTool(const std::string& arguments) {
    const std::string command =
        std::string("'") + CORVANE_BINARY_DIR + "/tools/make-sample' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A run that did not exit normally, such as one killed by a signal, gives −1, which the 0 and
    // 2 the tests expect cannot match.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SampleDispersion, ToolWritesTheDispersionOrRefusesBadValues) {
    test::TempDir dir;
    const std::filesystem::path out = dir / "d";
    // The four numbers are red dx, dy, then blue dx, dy, as the expected CSV confirms.
    ASSERT_EQ(RunTool("--out '" + out.string() + "' --frames 2 --width 64 --height 48 --dispersion 1.4,-0.6,-1.1,0.8"), 0);
    std::ifstream in(out / "dispersion.csv");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "channel,dx,dy\nred,1.400000,-0.600000\nblue,-1.100000,0.800000\n");
    // Without a dispersion there is no such file.
    ASSERT_EQ(RunTool("--out '" + (dir / "p").string() + "' --frames 1 --width 64 --height 48"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "p" / "dispersion.csv"));

    for (const char* bad : {"--dispersion 1,2,3", "--dispersion 1,2,3,4,5", "--dispersion 1,2,,4",
                            "--dispersion 1,2,3,17", "--dispersion 1,2,3,x", "--grey --dispersion 1,0,0,0",
                            "--scene moon --dispersion 1,0,0,0", "--dispersion"}) {
        // Every refused run reuses one path. This works only because each refused run must exit
        // with 2 and leave no directory behind.
        const std::filesystem::path none = dir / "bad";
        EXPECT_EQ(RunTool("--out '" + none.string() + "' --frames 1 --width 64 --height 48 " + bad), 2) << bad;
        EXPECT_FALSE(std::filesystem::exists(none)) << bad;
    }
}

}  // namespace
}  // namespace corvane::sample
