#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <sstream>

#include "input/PngFile.h"
#include "support/CommandShell.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::kCli;
using test::Shell;

constexpr int kW = 96, kH = 64, kFrames = 40;

// The green sample of a stacked 16-bit PNG.
int Green(const fs::path& png, int x, int y) {
    Bitmap24 b;
    Image48 wide;
    ReadPng(png, b, &wide);
    return wide.pixel(x, y)[1];
}

TEST(CorvaneCliSigma, SigmaStackDropsTransientHitsAndListsThemAsEvents) {
    test::TempDir dir;
    // A textured surface with noise; bright 3 × 3 hits in frames 7 and 23 (5 %), away from
    // the align box so that they do not move their frames.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 2);
    std::string names;
    for (int f = 0; f < kFrames; ++f) {
        Bitmap24 b(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool hit = (f == 7 && x >= 12 && x < 15 && y >= 12 && y < 15) ||
                                 (f == 23 && x >= 75 && x < 78 && y >= 48 && y < 51);
                const double v = hit ? 230 : 60 + 20 * std::sin(x * 0.3) * std::cos(y * 0.25) + noise(rng);
                uint8_t* p = b.pixel(x, y);
                p[0] = p[1] = p[2] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        const fs::path name = dir / ("f" + std::to_string(100 + f) + ".png");
        WritePng8(name, b, true);
        names += " '" + name.string() + "'";
    }
    const std::string stack = kCli + " stack" + names + " --feature 48,32 --box 32 --keep " + std::to_string(kFrames);
    const test::CommandRun plain = Shell(stack + " -o '" + (dir / "plain.png").string() + "'", dir.path());
    ASSERT_EQ(plain.status, 0) << plain.output;
    const test::CommandRun sigma =
        Shell("cd '" + dir.path().string() + "' && " + stack + " --sigma 3 --events -o sigma.png", dir.path(), true);
    ASSERT_EQ(sigma.status, 0) << sigma.output;

    // frame,x,y,value,high lines after the written files.
    std::istringstream lines(sigma.output);
    std::string line;
    std::vector<std::string> files;
    std::set<int> frames;
    int events = 0;
    while (std::getline(lines, line)) {
        int f, x, y, v, hi;
        if (std::sscanf(line.c_str(), "%d,%d,%d,%d,%d", &f, &x, &y, &v, &hi) != 5) {
            files.push_back(line);
            continue;
        }
        ++events;
        frames.insert(f);
        const bool inFirst = f == 7 && x >= 12 && x < 15 && y >= 12 && y < 15;
        const bool inSecond = f == 23 && x >= 75 && x < 78 && y >= 48 && y < 51;
        EXPECT_TRUE(inFirst || inSecond) << line;
        EXPECT_EQ(v, 230) << line;
        EXPECT_LT(hi, v) << line;
    }
    EXPECT_EQ(events, 18) << sigma.output;
    EXPECT_EQ(frames, (std::set<int>{7, 23}));
    EXPECT_EQ(files, (std::vector<std::string>{(dir / "sigma.png").string(), (dir / "sigma.png.CEL").string()}));
    EXPECT_TRUE(fs::exists(dir / "Sigmaini.ini"));

    // 230 in one frame of 40 lifts the plain stack by about 4 levels (1000 in 16 bits);
    // the sigma stack stays on the surface.
    for (const auto& [x, y] : {std::pair{13, 13}, std::pair{76, 49}}) {
        const int withHit = Green(dir / "plain.png", x, y), without = Green(dir / "sigma.png", x, y);
        EXPECT_GT(withHit - without, 700) << x << "," << y;
        // Beside the hit both stacks agree within their noise (0.3 levels, 80 in 16 bits).
        EXPECT_NEAR(Green(dir / "plain.png", x + 4, y), Green(dir / "sigma.png", x + 4, y), 150) << x << "," << y;
    }

    const test::CommandRun bad = Shell(stack + " --sigma 9 -o x.png", dir.path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("--sigma takes a number of standard deviations 0.01..8"), std::string::npos) << bad.output;
}

}  // namespace
}  // namespace corvane
