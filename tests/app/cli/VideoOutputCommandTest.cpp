// `stack` writes the registered and the integrated video after the stack.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/CommandShell.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

using test::kCli;
using test::kMakeSample;
using test::Shell;
namespace fs = std::filesystem;

// "W,H,FRAMES,CODEC" of the video stream as FFmpeg's probe counts it.
std::string Probe(const fs::path& video, const fs::path& config) {
    std::string out = Shell("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                            "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + video.string() + "'",
                            config, true)
                          .output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    // Trailing newlines and commas are cut above, so the result compares directly with the strings
    // in the case table.
    return out;
}

TEST(CorvaneCliVideoOutputs, WritesTheRegisteredAndIntegratedVideosAndRefusesBadOptions) {
    test::TempDir dir;
    // Ten 96×64 PNG frames from a fixed seed give the same input on every run.
    const test::CommandRun made = Shell(kMakeSample + " --out '" + (dir / "seq").string() +
                                            "' --format png --frames 10 --width 96 --height 64 --seed 7",
                                        dir.path());
    ASSERT_EQ(made.status, 0) << made.output;
    // Shared command prefix that ends in a space, so each case can append its own options; --keep
    // 10 keeps all ten frames, which is why a per-frame video has ten.
    const std::string stack = kCli + " stack '" + (dir / "seq").string() + "'/frame_*.png --gravity --box 32 --keep 10 -o '" +
                              (dir / "stack.png").string() + "' ";
    // Registered frames are 32×32, the --box size, while integrated ones keep the 96×64 frame;
    // compressed integration of 10 frames by 5 leaves 2.
    struct Case {
        const char* options;
        const char* video;
        const char* probe;  // codec,width,height,frames
    } cases[] = {
        {"--registered-video REG", "reg.avi", "rawvideo,32,32,10"},
        {"--registered-video REG --codec ffv1", "reg.avi", "ffv1,32,32,10"},
        {"--integrated-video REG --integrate 5", "reg.avi", "rawvideo,96,64,10"},
        {"--integrated-video REG --integrate 5 --integrate-method compressed", "reg.avi", "rawvideo,96,64,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const fs::path video = dir / c.video;
        std::string options = c.options;
        // Swaps the first REG placeholder for the quoted path; every case holds one, so find never
        // returns npos here.
        options.replace(options.find("REG"), 3, "'" + video.string() + "'");
        const test::CommandRun r = Shell(stack + options, dir.path());
        ASSERT_EQ(r.status, 0) << r.output;
        // The run's output must name the file it wrote.
        EXPECT_NE(r.output.find(video.string()), std::string::npos) << r.output;
        EXPECT_EQ(Probe(video, dir.path()), c.probe);
    }
    // FILE.bmp: the numbered sequence.
    const test::CommandRun bmp = Shell(stack + "--registered-video '" + (dir / "jup.bmp").string() + "' --registered-size max",
                                       dir.path());
    // A .bmp target gives numbered pictures instead of a video: five digits before the extension,
    // 00000 to 00009 for ten frames and no eleventh.
    ASSERT_EQ(bmp.status, 0) << bmp.output;
    EXPECT_TRUE(fs::exists(dir / "jup00000.bmp"));
    EXPECT_TRUE(fs::exists(dir / "jup00009.bmp"));
    EXPECT_FALSE(fs::exists(dir / "jup00010.bmp"));

    // Bad or incomplete option sets; each must end with status 2, unlike the write failure below,
    // which ends with 1.
    for (const char* bad : {"--registered-video x.mp4", "--registered-video a.avi --codec XVID",
                            "--registered-video a.avi --registered-size all", "--integrated-video a.avi",
                            "--integrated-video a.avi --integrate 2", "--integrate 5",
                            "--integrated-video a.avi --integrate 5 --integrate-method median", "--codec FFV1",
                            "--registered-size max"}) {
        const test::CommandRun r = Shell(stack + bad, dir.path());
        EXPECT_EQ(r.status, 2) << bad << "\n" << r.output;
    }
    // A folder that cannot be written: the message and a failed run.
    const test::CommandRun r = Shell(stack + "--registered-video '" + (dir / "stack.png" / "x.avi").string() + "'", dir.path());
    // stack.png is a file written by the runs above, so a folder under it cannot be made and the
    // run fails with status 1.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Failed to create AVI file"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace corvane
