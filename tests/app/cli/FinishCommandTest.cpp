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

constexpr double kRed[2] = {1.4, -0.6}, kBlue[2] = {-1.1, 0.8};

// How far red and blue of a saved image still lie from green, by the sub-pixel search.
RgbShifts RemainingShifts(const fs::path& png) {
    Bitmap24 b;
    Image48 wide;
    ReadPng(png, b, &wide);
    std::array<T2d_Varray, 3> planes;
    for (int c = 0; c < 3; ++c) {
        planes[c].resize(wide.width(), wide.height());
        for (int x = 0; x < wide.width(); ++x)
            for (int y = 0; y < wide.height(); ++y) planes[c][x][y] = wide.pixel(x, y)[c];
    }
    const RgbSearchArea area{wide.width() / 2, wide.height() / 2, kRgbMostHalfSize, kRgbMostHalfSize};
    return EstimateRgbShifts(planes, wide.width(), wide.height(), area, true);
}

double Worst(const RgbShifts& s, double rx, double ry, double bx, double by) {
    return std::max({std::abs(s.red.dx + s.red.fx - rx), std::abs(s.red.dy + s.red.fy - ry),
                     std::abs(s.blue.dx + s.blue.fx - bx), std::abs(s.blue.dy + s.blue.fy - by)});
}

TEST(CorvaneCliFinish, RgbAlignPutsRedAndBlueOnGreen) {
    test::TempDir dir;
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
        const fs::path out = dir / (std::string("out-") + (c.align[0] == 'a' ? "auto" : "hand") + ".png");
        const test::CommandRun run =
            Shell(kCli + " finish " + stack + " --rgb-align " + c.align + " -o '" + out.string() + "'", dir.path(), true);
        ASSERT_EQ(run.status, 0) << run.output;
        // The first line gives the shifts applied: the dispersion, within a quarter pixel.
        double rx = 0, ry = 0, bx = 0, by = 0;
        ASSERT_EQ(std::sscanf(run.output.c_str(), "red %lf,%lf blue %lf,%lf", &rx, &ry, &bx, &by), 4) << run.output;
        EXPECT_LT(std::max({std::abs(rx - kRed[0]), std::abs(ry - kRed[1]), std::abs(bx - kBlue[0]),
                            std::abs(by - kBlue[1])}),
                  0.25);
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
    EXPECT_LT(Worst(RemainingShifts(plain), kRed[0], kRed[1], kBlue[0], kBlue[1]), 0.25);
}

TEST(CorvaneCliFinish, WrongArgumentsAreRefused) {
    test::TempDir dir;
    for (const char* args : {"", "x.png", "x.png -o y.png --rgb-align", "x.png -o y.png --rgb-align 1,2,3",
                             "x.png -o y.png --rgb-align 1,2,3,4,5", "x.png -o y.png --rgb-align 1,2,nan,4",
                             "x.png -o y.png --rgb-align left"}) {
        const test::CommandRun run = Shell(kCli + " finish " + args, dir.path());
        EXPECT_EQ(run.status, 2) << args << "\n" << run.output;
    }
    const test::CommandRun missing = Shell(kCli + " finish '" + (dir / "none.png").string() + "' -o y.png", dir.path());
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_FALSE(fs::exists(dir / "y.png"));
}

}  // namespace
}  // namespace corvane
