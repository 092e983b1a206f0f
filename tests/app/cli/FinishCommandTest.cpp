// corvane-cli finish --rgb-align on a planet from make-sample with known dispersion: the
// shifts printed and the colour planes of the saved image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "final/RgbAlign.h"
#include "input/PngFile.h"
#include "support/CommandShell.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::kCli;
using test::kMakeSample;
using test::Shell;

// The dispersion handed to make-sample, red x,y then blue x,y in pixels. The shifts that finish
// prints must match it within a quarter pixel.
constexpr double kRed[2] = {1.4, -0.6}, kBlue[2] = {-1.1, 0.8};

// How far red and blue of a saved image still lie from green, by the sub-pixel search.
RgbShifts RemainingShifts(const fs::path& png) {
    Bitmap24 b;
    Image48 wide;
    ReadPng(png, b, &wide);
    std::array<T2d_Varray, 3> planes;
    // Copies each channel of the 16-bit samples into its own plane, indexed [x][y] with the column
    // first.
    for (int c = 0; c < 3; ++c) {
        planes[c].resize(wide.width(), wide.height());
        for (int x = 0; x < wide.width(); ++x)
            for (int y = 0; y < wide.height(); ++y) planes[c][x][y] = wide.pixel(x, y)[c];
    }
    // Searches a window centred on the image whose half size is kRgbMostHalfSize on both axes.
    const RgbSearchArea area{wide.width() / 2, wide.height() / 2, kRgbMostHalfSize, kRgbMostHalfSize};
    return EstimateRgbShifts(planes, wide.width(), wide.height(), area, true);
}

// Adds the whole-pixel part (dx) and the fraction (fx) of each shift and returns the largest
// absolute gap from the expected values. For example, red dx 1 with fx 0.4 against rx 1.4 gives 0
// for that term.
double Worst(const RgbShifts& s, double rx, double ry, double bx, double by) {
    return std::max({std::abs(s.red.dx + s.red.fx - rx), std::abs(s.red.dy + s.red.fy - ry),
                     std::abs(s.blue.dx + s.blue.fx - bx), std::abs(s.blue.dy + s.blue.fy - by)});
}

TEST(CorvaneCliFinish, RgbAlignPutsRedAndBlueOnGreen) {
    test::TempDir dir;
    // A single frame with jitter 0 and fixed seeing 1.2. The only offset between the channels is
    // then the given dispersion, in the same order as kRed and kBlue.
    const test::CommandRun made =
        Shell(kMakeSample + " --out '" + (dir / "p").string() +
                  "' --frames 1 --width 240 --height 180 --format png16 --jitter 0 --seeing-min 1.2 "
                  "--seeing-max 1.2 --noise 2 --dispersion 1.4,-0.6,-1.1,0.8",
              dir.path());
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string stack = "'" + (dir / "p" / "frame_0000.png").string() + "'";

    struct Case {
        const char* align;
        double remaining;  // largest shift left between a channel and green
    };
    const Case cases[] = {
        {"auto", 0.25},
        {"1.4,-0.6,-1.1,0.8", 0.15},  // the dispersion itself, by hand
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        // Picks the file name from the first letter of the option, so "auto" writes out-auto.png
        // and the hand-given shifts write out-hand.png. Each case therefore checks its own file.
        const fs::path out = dir / (std::string("out-") + (c.align[0] == 'a' ? "auto" : "hand") + ".png");
        const test::CommandRun run =
            Shell(kCli + " finish " + stack + " --rgb-align " + c.align + " -o '" + out.string() + "'", dir.path(), true);
        ASSERT_EQ(run.status, 0) << run.output;
        // The first line gives the shifts applied: the dispersion, within a quarter pixel.
        double rx = 0, ry = 0, bx = 0, by = 0;
        // sscanf returns how many values it matched. 4 means the output starts with a line holding
        // all four applied shifts.
        ASSERT_EQ(std::sscanf(run.output.c_str(), "red %lf,%lf blue %lf,%lf", &rx, &ry, &bx, &by), 4) << run.output;
        EXPECT_LT(std::max({std::abs(rx - kRed[0]), std::abs(ry - kRed[1]), std::abs(bx - kBlue[0]),
                            std::abs(by - kBlue[1])}),
                  0.25);
        // Measuring against zero gives how far red and blue still sit from green after alignment.
        const double left = Worst(RemainingShifts(out), 0, 0, 0, 0);
        std::printf("[ residuals ] finish --rgb-align %s: applied red (%+.3f, %+.3f) blue (%+.3f, %+.3f), "
                    "left in the saved image at most %.3f px\n",
                    c.align, rx, ry, bx, by, left);
        EXPECT_LT(left, c.remaining);
    }
    // Without alignment the saved image keeps the dispersion.
    const fs::path plain = dir / "plain.png";
    const test::CommandRun run = Shell(kCli + " finish " + stack + " -o '" + plain.string() + "'", dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    // Measured against the dispersion itself, the plain output must be within a quarter pixel of
    // it, so finish moves no channel unless asked.
    EXPECT_LT(Worst(RemainingShifts(plain), kRed[0], kRed[1], kBlue[0], kBlue[1]), 0.25);
}

TEST(CorvaneCliFinish, WrongArgumentsAreRefused) {
    test::TempDir dir;
    // Every set must be refused as an argument error with status 2. This covers missing values,
    // wrong counts or non-numbers in --rgb-align and --crop, out-of-range settings, and --rotate
    // with a .fit output.
    for (const char* args : {"", "x.png", "x.png -o y.png --rgb-align", "x.png -o y.png --rgb-align 1,2,3",
                             "x.png -o y.png --rgb-align 1,2,3,4,5", "x.png -o y.png --rgb-align 1,2,nan,4",
                             "x.png -o y.png --rgb-align left", "x.png -o y.png --rotate", "x.png -o y.png --flip x",
                             "x.png -o y.png --crop 1,2,3", "x.png -o y.png --crop 1,2,-3,4",
                             "x.png -o y.png --saturation 60", "x.png -o y.png --resize 0",
                             "x.png -o y.png --gamma 0", "x.png -o y.fit --rotate 90"}) {
        const test::CommandRun run = Shell(kCli + " finish " + args, dir.path());
        EXPECT_EQ(run.status, 2) << args << "\n" << run.output;
    }
    const test::CommandRun missing = Shell(kCli + " finish '" + (dir / "none.png").string() + "' -o y.png", dir.path());
    // A missing input passes the argument checks but fails at run time, so the status is 1.
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_FALSE(fs::exists(dir / "y.png"));
}

// The 16-bit samples of a saved PNG.
Image48 Read16(const fs::path& png) {
    Bitmap24 b;
    Image48 wide;
    const PngInfo info = ReadPng(png, b, &wide);
    Image48 out(info.width, info.height);
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) std::copy(wide.pixel(x, y), wide.pixel(x, y) + 3, out.pixel(x, y));
    return out;
}

TEST(CorvaneCliFinish, TurnsFlipsCropsAndResizesTheFinishedImageExactly) {
    test::TempDir dir;
    const test::CommandRun made =
        Shell(kMakeSample + " --out '" + (dir / "p").string() + "' --frames 1 --width 64 --height 48 --format png16",
              dir.path());
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string stack = "'" + (dir / "p" / "frame_0000.png").string() + "'";
    // Runs finish with the given options, expects status 0, and returns the 16-bit pixels of the
    // file it wrote.
    const auto finish = [&](const std::string& options, const std::string& name) {
        const test::CommandRun run =
            Shell(kCli + " finish " + stack + " " + options + " -o '" + (dir / name).string() + "'", dir.path());
        EXPECT_EQ(run.status, 0) << options << "\n" << run.output;
        return Read16(dir / name);
    };
    const Image48 plain = finish("", "plain.png");
    const Image48 turned = finish("--rotate 90", "turned.png");
    const Image48 flipped = finish("--flip hv", "flipped.png");
    const Image48 half = finish("--rotate 180", "half.png");
    const Image48 cropped = finish("--crop 10,5,20,30", "cropped.png");
    const Image48 doubled = finish("--resize 2", "doubled.png");
    ASSERT_EQ(plain.width(), 64);
    ASSERT_EQ(turned.width(), 48);
    ASSERT_EQ(turned.height(), 64);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // A quarter turn counter-clockwise; both flips are the half turn.
            ASSERT_TRUE(std::equal(plain.pixel(x, y), plain.pixel(x, y) + 3, turned.pixel(y, 63 - x))) << x << "," << y;
            ASSERT_TRUE(std::equal(half.pixel(x, y), half.pixel(x, y) + 3, flipped.pixel(x, y)));
            // A half turn sends (x,y) to (63 − x, 47 − y).
            ASSERT_TRUE(std::equal(plain.pixel(x, y), plain.pixel(x, y) + 3, half.pixel(63 - x, 47 - y)));
        }
    ASSERT_EQ(cropped.width(), 20);
    // The crop reads as x,y,width,height. Its first pixel is plain (10,5) and its last is plain
    // (10 + 19, 5 + 29) = (29,34), which is cropped (19,29).
    EXPECT_TRUE(std::equal(plain.pixel(10, 5), plain.pixel(10, 5) + 3, cropped.pixel(0, 0)));
    EXPECT_TRUE(std::equal(plain.pixel(29, 34), plain.pixel(29, 34) + 3, cropped.pixel(19, 29)));
    // --resize 2 doubles both sides: 64 × 48 becomes 128 × 96.
    EXPECT_EQ(doubled.width(), 128);
    EXPECT_EQ(doubled.height(), 96);
    // A crop outside the image is refused and writes nothing.
    const test::CommandRun outside =
        Shell(kCli + " finish " + stack + " --crop 50,0,20,10 -o '" + (dir / "no.png").string() + "'", dir.path());
    EXPECT_EQ(outside.status, 1) << outside.output;
    EXPECT_NE(outside.output.find("does not lie inside the 64 x 48 image"), std::string::npos) << outside.output;
    EXPECT_FALSE(fs::exists(dir / "no.png"));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The process command must apply finish options such as --rotate, --crop and --saturation to its
// sharpened output.
TEST(CorvaneCliFinish, ProcessFinishesItsSharpenedResultWithTheSameOptions) {
    test::TempDir dir;
    const test::CommandRun made = test::Shell(test::kMakeSample + " --out '" + (dir / "v").string() +
                                                  "' --format ser --frames 12 --width 160 --height 120",
                                              dir.path());
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string source = "'" + (dir / "v/frame.ser").string() + "' -o '" + (dir / "out").string() + "'";
    const test::CommandRun run =
        test::Shell(test::kCli + " process " + source + " --quiet --rotate 90 --crop 10,20,100,60 --saturation 5",
                    dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    Bitmap24 b;
    const PngInfo info = ReadPng(dir / "out/frame_sharpened.png", b, nullptr);
    // The 160 × 120 frames become 120 × 160 after the turn, and the crop then cuts 100 × 60 from
    // (10,20).
    EXPECT_EQ(info.width, 100);  // turned to 120 × 160, then cut
    EXPECT_EQ(info.height, 60);
    EXPECT_EQ(info.bitDepth, 16);
    const test::CommandRun fit =
        test::Shell(test::kCli + " process " + source + " --quiet --format fit --rotate 90", dir.path());
    EXPECT_EQ(fit.status, 2) << fit.output;
}

}  // namespace
}  // namespace corvane
