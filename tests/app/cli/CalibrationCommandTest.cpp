/*
 * Runs the command-line tool through a shell on synthetic frames to check calibration and
 * debayering. WriteFrames makes noisy grey PNG sets for darks, flats and lights; master-dark and
 * master-flat are built from them; two stacks of the lights, with and without the masters, are
 * then compared by the RelativeSpread of their middle. The same test passes bad calibration
 * options and expects a status, a message and no picture. A second test stacks a generated Bayer
 * AVI with and without --debayer and compares red against blue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "input/FitsFile.h"
#include "input/PngFile.h"
#include "support/CommandShell.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::kCli;
using test::kMakeSample;
using test::Shell;

// Shared by WriteFrames and RelativeSpread; the box RelativeSpread measures lies 12 pixels in from
// each edge, so it holds 104 x 72 samples.
constexpr int kW = 128, kH = 96;

// Grey frames of a level function with noise, written as PNG files; their names quoted
// for the shell.
template <typename F>
std::string WriteFrames(const fs::path& folder, int count, F level, std::mt19937& rng) {
    fs::create_directories(folder);
    // A standard deviation of 1.5 levels, drawn anew for every sample, so no two frames of a set
    // are alike.
    std::normal_distribution<double> noise(0, 1.5);
    std::string names;
    for (int k = 0; k < count; ++k) {
        Bitmap24 b(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t* p = b.pixel(x, y);
                // The level plus noise, rounded and clamped to 0..255, goes into all three bytes,
                // so each frame is grey.
                p[0] = p[1] = p[2] = static_cast<uint8_t>(std::clamp(std::lround(level(x, y) + noise(rng)), 0L, 255L));
            }
        // Numbering from 100 gives every name three digits for any count below 900.
        const fs::path name = folder / ("f" + std::to_string(100 + k) + ".png");
        WritePng8(name, b, true);
        // Each name gets a leading space and single quotes, so the result can be appended straight
        // after a command word.
        names += " '" + name.string() + "'";
    }
    return names;
}

// The spread of a stacked picture's green samples inside its middle, against their mean.
double RelativeSpread(const fs::path& png) {
    Bitmap24 b;
    Image48 wide;
    // The spread is measured on the 16-bit samples that ReadPng fills into wide.
    ReadPng(png, b, &wide);
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = 12; y < kH - 12; ++y)
        for (int x = 12; x < kW - 12; ++x) {
            const double v = wide.pixel(x, y)[1];
            sum += v;
            sum2 += v * v;
            ++n;
        }
    const double mean = sum / n;
    // Standard deviation from the mean of squares minus the squared mean, held at 0 should
    // rounding make it negative, then divided by the mean.
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean)) / mean;
}

TEST(CorvaneCliCalibration, MastersMadeAndAppliedFlattenAVignettedSky) {
    test::TempDir dir;
    // A fixed seed keeps the noise, and so the measured spreads, the same on every run.
    std::mt19937 rng(5);
    // An even sky behind a vignetting of 30 % with a dust shadow, over a dark signal with
    // hot pixels.
    auto vignette = [](int x, int y) {
        // r2 is the squared distance from the centre over (kW/2)²: at the middle of a side edge r2
        // = 1 and the level falls to 0.7; in a corner r2 = (64² + 48²) / 64² ≈ 1.56, giving about
        // 0.53. Within 7 pixels of (40, 40) the dust shadow multiplies by 0.75.
        const double r2 = (std::pow(x - kW / 2.0, 2) + std::pow(y - kH / 2.0, 2)) / (kW * kW / 4.0);
        return (1 - 0.3 * r2) * (std::hypot(x - 40, y - 40) < 7 ? 0.75 : 1.0);
    };
    // A base of 5 with 80 more wherever 5x + 11y is a multiple of 89, for example at (0, 0).
    auto dark = [](int x, int y) { return 5 + ((x * 5 + y * 11) % 89 == 0 ? 80 : 0); };
    const std::string darks = WriteFrames(dir / "darks", 12, dark, rng);
    // Flats and lights share the vignette and the dark signal, so subtracting the dark and
    // dividing by the flat should leave an even sky.
    const std::string flats = WriteFrames(dir / "flats", 12, [&](int x, int y) { return 160 * vignette(x, y) + dark(x, y); }, rng);
    const std::string lights = WriteFrames(dir / "lights", 12, [&](int x, int y) { return 120 * vignette(x, y) + dark(x, y); }, rng);

    const test::CommandRun d = Shell(kCli + " master-dark" + darks + " -o '" + (dir / "out/dark.fit").string() + "'", dir.path());
    ASSERT_EQ(d.status, 0) << d.output;
    EXPECT_NE(d.output.find("master dark of 12 frames (128x96)"), std::string::npos) << d.output;
    const FitsImage masterDark = ReadFitsImage(dir / "out/dark.fit", false);
    // The pixel read misses the hot-pixel pattern with either axis order (5·64 + 11·48 and 5·48 +
    // 11·64 are not multiples of 89), so the base level 5 is expected.
    EXPECT_EQ(masterDark.calibrationScale, 128);
    EXPECT_NEAR(masterDark.data[64][48] / 128.0, 5, 0.5) << "the mean at 128 times its value";

    const test::CommandRun f = Shell(kCli + " master-flat" + flats + " --dark '" + (dir / "out/dark.fit").string() +
                                         "' -o '" + (dir / "out/flat.fit").string() + "'",
                                     dir.path());
    ASSERT_EQ(f.status, 0) << f.output;

    // One command prefix for both stacks, so the raw and calibrated results differ only by --dark
    // and --flat.
    const std::string stack = kCli + " stack" + lights + " --gravity --keep 12 ";
    const test::CommandRun raw = Shell(stack + "-o '" + (dir / "raw.png").string() + "'", dir.path());
    ASSERT_EQ(raw.status, 0) << raw.output;
    const test::CommandRun cal = Shell(stack + "--dark '" + (dir / "out/dark.fit").string() + "' --flat '" +
                                           (dir / "out/flat.fit").string() + "' -o '" + (dir / "cal.png").string() + "'",
                                       dir.path());
    ASSERT_EQ(cal.status, 0) << cal.output;
    // The raw stack keeps the vignette and the dust, so its spread stays above 5 %; once
    // calibrated it must fall below 1 %.
    EXPECT_GT(RelativeSpread(dir / "raw.png"), 0.05);
    EXPECT_LT(RelativeSpread(dir / "cal.png"), 0.01);

    // Options that cannot serve: another type, a missing file, bad values.
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {" --dark '" + (dir / "x.tif").string() + "'", 2, "--dark takes a .fit, .fits, .fitc, .png or .bmp file"},
        {" --flat '" + (dir / "none.fit").string() + "'", 1, "Warning : flatfield"},
        {" --debayer XYZW", 2, "--debayer takes RGGB, GRBG, GBRG, BGGR or off"},
        {" --bias 0", 2, "--bias takes a level 1..255"},
    };
    // Each bad option is appended after -o; a rejected value is expected to give status 2, the
    // missing flat status 1 with a warning.
    for (const Case& c : cases) {
        const test::CommandRun r = Shell(stack + "-o '" + (dir / "bad.png").string() + "'" + c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // No case may leave its picture behind.
    EXPECT_FALSE(fs::exists(dir / "bad.png"));
}

TEST(CorvaneCliCalibration, ABayerAviStacksInColourWithDebayer) {
    test::TempDir dir;
    // Eight 160 x 120 colour frames behind an RG Bayer mosaic, with a fixed seed.
    const test::CommandRun made = Shell(kMakeSample + " --out '" + (dir / "v").string() +
                                            "' --format avi --frames 8 --width 160 --height 120 --colour --bayer RG --seed 4",
                                        dir.path());
    ASSERT_EQ(made.status, 0) << made.output;
    // Stacks the AVI with four frames kept plus the extra options and returns the mean
    // red-minus-blue of the picture written.
    auto stack = [&](const std::string& extra, const std::string& out) {
        const test::CommandRun r = Shell(kCli + " stack '" + (dir / "v/frame.avi").string() + "' --gravity --keep 4 -o '" +
                                             (dir / out).string() + "'" + extra,
                                         dir.path());
        EXPECT_EQ(r.status, 0) << r.output;
        Bitmap24 b;
        Image48 wide;
        ReadPng(dir / out, b, &wide);
        // The mean of red minus blue over the picture: the planet is reddish-brown.
        double diff = 0;
        for (int y = 0; y < wide.height(); ++y)
            for (int x = 0; x < wide.width(); ++x) diff += wide.pixel(x, y)[0] - wide.pixel(x, y)[2];
        return diff / (wide.width() * wide.height());
    };
    EXPECT_GT(stack(" --debayer RGGB", "colour.png"), 500) << "red above blue, in 16-bit levels";
    // Without debayering, red and blue of the undivided mosaic must agree to within one 16-bit
    // level.
    EXPECT_NEAR(stack("", "mosaic.png"), 0, 1) << "without debayering the mosaic stacks grey";
}

}  // namespace
}  // namespace corvane
