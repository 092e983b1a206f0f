/*
 * Tests the calibration path from end to end. Synthetic grey frames are written as PNG sets into
 * the fixture's folder and selected as a sequence in batch mode, then stacked by
 * CreateCalibrationFrame. Dark and flat stacks are saved as special FITS masters and read back
 * through LoadDarkframe and LoadFlatfield. Every result is read from shared engine state
 * (stackSum, DarkFrame, FlatField) and from the controls the loaders tick, so each test keeps the
 * order select, stack, read. The cases cover a calibrated stack against a clean scene, the stored
 * scaling of dark values and flat factors, failed loads, a dark of the wrong size and the
 * interlace line choices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "input/BmpFile.h"
#include "input/Calibration.h"
#include "input/FitsFile.h"
#include "input/PngFile.h"
#include "stacking/Stacking.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class CalibrationTest : public test::EngineFixture {
protected:
    // Every synthetic frame is 96 × 64, and greenPlane reads exactly kW × kH values, so any
    // stacked set must keep this size.
    static constexpr int kW = 96, kH = 64;

    // A grey picture from a level function, rounded and clamped to bytes.
    template <typename F>
    static Bitmap24 Grey(F level) {
        Bitmap24 b(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // lround comes before the clamp, so a noisy level of -3.2 gives 0 and 255.6 rounds
                // to 256, which is clamped to 255.
                const auto v = static_cast<uint8_t>(std::clamp(std::lround(level(x, y)), 0L, 255L));
                uint8_t* p = b.pixel(x, y);
                // All three bytes get the same value, so each colour plane of the stack receives
                // the same signal and the green plane alone can be checked.
                p[0] = p[1] = p[2] = v;
            }
        return b;
    }

    // Each set goes to its own subfolder with numbered files (name100.png, name101.png, ...), so
    // sets never mix. The paths are returned in frame order.
    std::vector<std::string> writeSet(const std::string& name, const std::vector<Bitmap24>& frames) {
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        std::vector<std::string> names;
        for (size_t i = 0; i < frames.size(); ++i) {
            names.push_back((folder / (name + std::to_string(100 + i) + ".png")).string());
            WritePng8(names.back(), frames[i], true, kPngFastCompression);
        }
        return names;
    }

    // batchMode is set before Select. Because ASSERT_EQ in a void helper returns only from the
    // helper, callers carry on after a failed selection.
    void select(const std::vector<std::string>& names) {
        state().batchMode = true;
        ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
    }

    // The frames stacked as a master and saved as special FITS.
    fs::path makeMaster(const std::vector<std::string>& names, const std::string& out) {
        select(names);
        EXPECT_TRUE(CreateCalibrationFrame(ctx()));
        FitsWriteOptions o;
        // The darkFrame option is used for both the dark and the flat master; the loader test
        // further down reads the result back as a special file.
        o.darkFrame = true;
        o.askOverwrite = false;
        // FitsSource::Special with 32 as the bit-depth argument saves the stacked master. Exactly
        // one written file is expected; otherwise an empty path is returned, so the following load
        // fails its ASSERT.
        const auto written = WriteFits(ctx(), (dir / out).string(), FitsSource::Special, 32, o);
        EXPECT_EQ(written.size(), 1u);
        return written.empty() ? fs::path() : written[0];
    }

    // stackSum is indexed [channel][x][y], but the copy is row-major (index y * kW + x), which is
    // how the tests index the returned vector.
    std::vector<float> greenPlane() {
        std::vector<float> v;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) v.push_back(state().stackSum[1][x][y]);
        return v;
    }
};

TEST_F(CalibrationTest, CalibratedStackMatchesTheCleanSceneWhereTheRawStackShowsTheShading) {
    // Scene, dark signal (offset, glow from one corner, hot pixels) and a flat field of
    // mean 1 (vignetting and two dust shadows).
    auto scene = [](int x, int y) { return 70 + 50 * std::sin(x * 0.15) * std::cos(y * 0.2); };
    // The dark is an offset of 6, plus up to 10 of glow that decays with (x² + y²) / 400 from
    // corner (0, 0), plus 70 where 7x + 13y is a multiple of 97. (0, 0) is such a hot pixel, so
    // darkSignal(0, 0) = 6 + 10 + 70 = 86.
    auto darkSignal = [](int x, int y) {
        double d = 6 + 10 * std::exp(-(x * x + y * y) / 400.0);
        if ((x * 7 + y * 13) % 97 == 0) d += 70;
        return d;
    };
    std::vector<double> vignette(kW * kH);
    double sum = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // r2 is the squared distance from the centre over (kW / 2)² = 2304. At (0, 32) it is 1
            // and the vignette is 0.65; at corner (0, 0) it is 3328 / 2304 ≈ 1.44, giving about
            // 0.49.
            const double r2 = (std::pow(x - kW / 2.0, 2) + std::pow(y - kH / 2.0, 2)) / (kW * kW / 4.0);
            double v = 1 - 0.35 * r2;
            // Two dust shadows: a factor of 0.7 within radius 6 of (30, 20) and 0.8 within radius
            // 4 of (70, 45).
            if (std::hypot(x - 30, y - 20) < 6) v *= 0.7;
            if (std::hypot(x - 70, y - 45) < 4) v *= 0.8;
            vignette[y * kW + x] = v;
            sum += v;
        }
    // Scales the vignette to mean 1, so the flats (150 × flat) average 150 and the lights keep the
    // scene's mean level.
    for (double& v : vignette) v *= kW * kH / sum;
    auto flat = [&](int x, int y) { return vignette[y * kW + x]; };

    // A fixed seed keeps the noise reproducible. Averaging 16 frames cuts its standard deviation
    // of 1.5 to about 0.375.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 1.5);
    // rng is shared by all three sets, so the order of the frames() calls fixes which noise each
    // set receives.
    auto frames = [&](int n, auto level) {
        std::vector<Bitmap24> out;
        for (int k = 0; k < n; ++k) out.push_back(Grey([&](int x, int y) { return level(x, y) + noise(rng); }));
        return out;
    };
    const auto darks = writeSet("dark", frames(16, darkSignal));
    // Flats and lights carry the same dark signal as the darks, on top of 150 × vignette and scene
    // × vignette respectively.
    const auto flats = writeSet("flat", frames(16, [&](int x, int y) { return 150 * flat(x, y) + darkSignal(x, y); }));
    const auto lights =
        writeSet("light", frames(16, [&](int x, int y) { return scene(x, y) * flat(x, y) + darkSignal(x, y); }));

    const fs::path dark = makeMaster(darks, "dark.fit");
    ASSERT_TRUE(LoadDarkframe(ctx(), dark, CalibrationFileType::Fits)) << "its CALSCALE card makes it special";
    // DarkFrame holds 128 times the pixel level: 86 × 128 = 11008, with a tolerance of 0.6 levels
    // for noise and byte rounding.
    EXPECT_NEAR(state().DarkFrame[1][0][0], darkSignal(0, 0) * 128, 0.6 * 128);
    // The flat master is stacked after the dark load, which ticks UseDarkframe (as the loader test
    // shows).
    const fs::path flatFile = makeMaster(flats, "flat.fit");
    ASSERT_TRUE(LoadFlatfield(ctx(), flatFile, CalibrationFileType::Fits));

    // The lights stacked without calibration and with it.
    auto stack = [&](bool calibrated) {
        // Both boxes are switched together. The raw run comes first, so calibration is on only for
        // the second stack.
        controls().UseDarkframe.checked = controls().UseFlatfield.checked = calibrated;
        select(lights);
        EXPECT_TRUE(CreateCalibrationFrame(ctx()));
        return greenPlane();
    };
    // Each run overwrites stackSum; greenPlane copies the result before the next run starts.
    const std::vector<float> raw = stack(false), calibrated = stack(true);
    double rawError = 0, calError = 0, level = 0, shadowRaw = 0, shadowCal = 0;
    // A two-pixel border is left out. Dividing the summed absolute error by the summed truth gives
    // a mean relative error.
    for (int y = 2; y < kH - 2; ++y)
        for (int x = 2; x < kW - 2; ++x) {
            const double truth = scene(x, y);
            level += truth;
            rawError += std::abs(raw[y * kW + x] - truth);
            calError += std::abs(calibrated[y * kW + x] - truth);
        }
    // The centre of the 0.7 dust shadow. Uncalibrated, it must be more than 10 levels below the
    // scene; calibrated, within 3 levels of it.
    shadowRaw = raw[20 * kW + 30] - scene(30, 20);
    shadowCal = calibrated[20 * kW + 30] - scene(30, 20);
    EXPECT_LT(calError / level, 0.01) << "within 1 % of the clean scene";
    EXPECT_GT(rawError / level, 0.05) << "the uncalibrated stack carries the shading";
    EXPECT_LT(std::abs(shadowCal), 3.0) << "the dust shadow is divided out";
    EXPECT_LT(shadowRaw, -10.0);
}

TEST_F(CalibrationTest, LoadersStoreDarkValuesAndFlatFactorsAsDescribed) {
    // A BMP dark pixel (10, 20, 30) = red, green, blue.
    Bitmap24 darkPicture(4, 2);
    // Bitmap24 stores bytes as blue, green, red, so byte 0 = 30 is the blue value.
    darkPicture.pixel(1, 1)[0] = 30;
    darkPicture.pixel(1, 1)[1] = 20;
    darkPicture.pixel(1, 1)[2] = 10;
    WriteBmp24(dir / "d.bmp", darkPicture);
    ASSERT_TRUE(LoadDarkframe(ctx(), dir / "d.bmp", CalibrationFileType::Bitmap));
    // Each plane holds 128 times its byte: red 10 → 1280, green 20 → 2560, blue 30 → 3840.
    EXPECT_EQ(state().DarkFrame[0][1][1], 1280);
    EXPECT_EQ(state().DarkFrame[1][1][1], 2560);
    EXPECT_EQ(state().DarkFrame[2][1][1], 3840);
    // A successful load also ticks UseDarkframe, puts the file name in its caption, ticks
    // FlatDarkReference and records the type "BMP" under Files in the registry.
    EXPECT_TRUE(controls().UseDarkframe.checked);
    EXPECT_EQ(controls().UseDarkframe.caption, "Use Darkframe:d.bmp");
    EXPECT_TRUE(controls().FlatDarkReference.checked);
    EXPECT_EQ(ctx().registry.readString("Files", "LastDarkFlattype"), "BMP");

    // Raw dark and dark exclude each other.
    SetRawDarkframeUse(ctx(), true);
    EXPECT_FALSE(controls().UseDarkframe.checked);
    EXPECT_TRUE(controls().RawDarkframe.checked && state().rawDark);
    SetDarkframeUse(ctx(), true);
    EXPECT_FALSE(controls().RawDarkframe.checked);

    // Flat: all 200 but one pixel at half the mean and one at 0.
    Bitmap24 flatPicture = Grey([](int x, int y) { return x == 5 && y == 5 ? 100 : x == 6 && y == 5 ? 0 : 200; });
    WritePng8(dir / "f.png", flatPicture, true);
    ASSERT_TRUE(LoadFlatfield(ctx(), dir / "f.png", CalibrationFileType::Png));
    // kW × kH = 6144 pixels, so the mean is (200 × 6142 + 100 + 0) / 6144 ≈ 199.95. Each factor is
    // mean / value: about 0.99976 at 200 and 1.9995 at 100.
    const double mean = (200.0 * (kW * kH - 2) + 100) / (kW * kH);
    EXPECT_NEAR(state().FlatField[1][0][0], mean / 200, 1e-5);
    EXPECT_NEAR(state().FlatField[1][5][5], mean / 100, 1e-5) << "half the mean: about 2";
    // FlatField is indexed [channel][x][y], so [1][6][5] is the zero pixel at x = 6, y = 5.
    EXPECT_NEAR(state().FlatField[1][6][5], 1000000, 1) << "0 becomes the factor 1 000 000";

    // Broken and missing files leave the calibration in use as it was.
    std::FILE* f = std::fopen((dir / "bad.fit").c_str(), "wb");
    std::fputs("SIMPLE  =                    T", f);
    std::fclose(f);
    struct Case {
        fs::path path;
        CalibrationFileType type;
        const char* title;
    } cases[] = {{dir / "none.bmp", CalibrationFileType::Bitmap, "Missing file"},
                 {dir / "bad.fit", CalibrationFileType::Fits, "Fits error"},
                 {dir / "f.png", CalibrationFileType::Bitmap, "Bitmap error"}};
    // Messages are cleared before each case. Each failed load must post exactly one message and
    // leave the d.bmp values and caption as they were.
    for (const Case& c : cases) {
        host.messages.clear();
        EXPECT_FALSE(LoadDarkframe(ctx(), c.path, c.type)) << c.path;
        ASSERT_EQ(host.messages.size(), 1u) << c.path;
        EXPECT_EQ(state().DarkFrame[1][1][1], 2560) << c.path;
        EXPECT_EQ(controls().UseDarkframe.caption, "Use Darkframe:d.bmp");
    }
}

TEST_F(CalibrationTest, ADarkOfAnotherSizeIsSwitchedOffWithAMessage) {
    WriteBmp24(dir / "small.bmp", Bitmap24(8, 8));
    ASSERT_TRUE(LoadDarkframe(ctx(), dir / "small.bmp", CalibrationFileType::Bitmap));
    select(writeSet("l", {Grey([](int, int) { return 50; }), Grey([](int, int) { return 60; })}));
    host.messages.clear();
    // A 16-bit FITS setting left in state must not change how the master of 8-bit frames is
    // displayed.
    state().fitsBitpix = 16;  // as a FITS source opened before leaves it
    EXPECT_TRUE(CreateCalibrationFrame(ctx()));
    EXPECT_GT(state().StackImage.pixel(10, 10)[1], 150) << "the master of 8-bit frames is shown against its own range";
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages[0].text, " darkframe size does not match imagesize !!");
    EXPECT_FALSE(controls().UseDarkframe.checked);
    // The stack is the plain mean of the two frames, (50 + 60) / 2 = 55, because the mismatched
    // dark was switched off.
    EXPECT_NEAR(state().stackSum[1][10][10], 55, 1e-4);
}

TEST_F(CalibrationTest, InterlacedFramesAddTheLinesTheLineChoiceAsks) {
    // Even rows 100, odd rows 20: each field's own lines are one of the two.
    auto combed = [](int, int y) { return y % 2 == 0 ? 100 : 20; };
    select(writeSet("i", {Grey(combed), Grey(combed)}));
    // Interlacing is ticked after the selection, and each choice below re-stacks the same two
    // frames.
    controls().interlaced.checked = true;
    struct Case {
        int choice;
        double even, odd;  // the stacked values of an even and an odd row
    } cases[] = {
        {0, 100, 20},  // "none": each field's recorded lines only
        {1, 60, 60},   // both passes, all rows: field 0 is all 100, field 1 all 20
        {2, 20, 20},   // pass 1 only: its even rows are interpolated from the odd ones
        {3, 100, 100}, // pass 0 only: its odd rows are interpolated from the even ones
    };
    for (const Case& c : cases) {
        controls().interlaceinterpolation.itemIndex = c.choice;
        ASSERT_TRUE(CreateCalibrationFrame(ctx()));
        // Pixel (10, 10) lies on an even row and (10, 11) on an odd one.
        EXPECT_NEAR(state().stackSum[1][10][10], c.even, 1e-3) << c.choice;
        EXPECT_NEAR(state().stackSum[1][10][11], c.odd, 1e-3) << c.choice;
    }
    // After the stacks, fieldLines is expected to be -1.
    EXPECT_EQ(state().fieldLines, -1);
}

}  // namespace
}  // namespace corvane
