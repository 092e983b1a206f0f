// The wavelet stage over the engine: a stacked image is loaded as a single still (which
// stacks it at once), then the stage's commands run as the window would run them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "input/PngFile.h"
#include "support/EngineFixture.h"
#include "wavelets/WaveletStage.h"

namespace corvane::test {
namespace {

class WaveletStageTest : public EngineFixture {
protected:
    // Loads a 16-bit picture made by `value(x, y, channel)` (0..65535) as the stack.
    void LoadStack(int width, int height, bool colour, const std::function<double(int, int, int)>& value) {
        Image48 img(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    img.row(y)[x * 3 + c] = static_cast<uint16_t>(std::clamp(std::lround(value(x, y, c)), 0L, 65535L));
        const auto file = dir / "stack.png";
        WritePng16(file, img, width, height, "test");
        state().batchMode = true;
        controls().Colourstack.checked = colour;
        ASSERT_EQ(engine->Select({file.string()}), SelectionOutcome::SingleImage);
        ASSERT_EQ(StackWidth(state()), width);
    }
    void UseArea(int side) {
        controls().Processarea.selectText(std::to_string(side));
        ProcessareaChange(ctx());
    }
    WaveletWork& work() { return engine->wavelet(); }
};

// Smooth, with features at every scale a 5 x 5 kernel sees.
double Planet(int x, int y, int c) {
    const double r = std::hypot(x - 90.0, y - 70.0);
    const double disc = r < 50 ? 30000 + 8000 * std::sin(x * 0.3) * std::cos(y * 0.21) : 3000;
    return disc * (c == 0 ? 1.0 : c == 1 ? 0.9 : 0.7);
}

TEST_F(WaveletStageTest, NeutralWeightsRenderTheStackItself) {
    LoadStack(180, 140, false, Planet);
    const Bitmap24 stackView = state().StackImage;
    TabSheet4Enter(ctx());
    EXPECT_FALSE(state().stackChanged);
    EXPECT_EQ(controls().StatusBartext2.caption, "Calculating wavelets done");
    // The area (512) covers the image: every pixel is drawn and the image is whole.
    EXPECT_TRUE(work().fullyProcessed);
    int worst = 0;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 180; ++x)
            worst = std::max(worst, std::abs(work().display.pixel(x, y)[1] - stackView.pixel(x, y)[1]));
    EXPECT_LE(worst, 1);

    // Sharpening the finest layer changes the picture; switching that layer off as well
    // takes its detail out instead.
    controls().Layer1Slider.position = 40;
    Start_LayerCHange(ctx());
    EXPECT_EQ(controls().Layer1button.caption, "4.0");
    Change_Layers(ctx());
    const Image48 sharpened = state().resultImage16;
    controls().ShowLayer1.checked = false;
    Change_Layers(ctx());
    EXPECT_NE(state().resultImage16.row(70)[90 * 3 + 1], sharpened.row(70)[90 * 3 + 1]);
}

TEST_F(WaveletStageTest, PreparedInputFollowsTheChannelMode) {
    LoadStack(160, 120, true, Planet);
    UseArea(128);
    // Outside the 128 area at the origin, within the reach of the spacing-1 kernel: prepared
    // but never smoothed.
    const int x = 129, y = 5;
    auto& in = state().stackAux;
    const auto& stack = state().stackSum;

    PrepareWaveletInput(ctx());
    EXPECT_EQ(in[0][x][y], stack[0][x][y]);
    EXPECT_EQ(in[2][x][y], stack[2][x][y]);

    controls().LRGB2.checked = true;
    controls().RedLRGBSlider.position = 500;
    controls().GreenLRGBSlider.position = 300;
    controls().BLueLRGBSlider.position = 200;
    PrepareWaveletInput(ctx());
    EXPECT_NEAR(in[1][x][y], 0.5 * stack[0][x][y] + 0.3 * stack[1][x][y] + 0.2 * stack[2][x][y], 0.01);
    controls().Showblue.checked = false;  // the weights keep their shares, blue drops out
    PrepareWaveletInput(ctx());
    EXPECT_NEAR(in[1][x][y], (500.0 * stack[0][x][y] + 300.0 * stack[1][x][y]) / 800.0, 0.01);
}

TEST_F(WaveletStageTest, AreaFollowsTheClickAndIsRecomputed) {
    LoadStack(400, 300, false, Planet);
    UseArea(128);
    AreaMouseDown(ctx(), 30, 250);
    EXPECT_EQ(state().area.areaLeft, 0);  // raised to 0
    EXPECT_EQ(state().area.areaTop, 250 - 64);
    AreaMouseUp(ctx());
    EXPECT_EQ(controls().StatusBartext2.caption, "X1= 0 Y1=186");
    EXPECT_FALSE(work().fullyProcessed);  // a 128 area does not cover 400 x 300

    // A larger side moves the area in so that it covers the image; a click far right
    // places it off the origin again, which leaves the left strip unprocessed.
    UseArea(512);
    EXPECT_EQ(state().area.areaLeft, 0);
    EXPECT_EQ(state().area.areaTop, 0);
    EXPECT_TRUE(work().fullyProcessed);
    AreaMouseDown(ctx(), 390, 150);
    AreaMouseUp(ctx());
    EXPECT_EQ(state().area.areaLeft, 390 - 256);
    EXPECT_FALSE(work().fullyProcessed);
}

TEST_F(WaveletStageTest, DoAllTiles) {
    EXPECT_EQ(DoAllTiles(512, 512, 512, 512, 1, 0).size(), 1u);
    // Overlap 2 * 1 + 10 = 12: steps of 116 pixels.
    const auto tiles = DoAllTiles(300, 200, 128, 128, 1, 0);
    EXPECT_EQ(tiles.size(), 3u * 2u);
    EXPECT_EQ(tiles.back(), std::make_pair(232, 116));
}

// "Do All" with a small area must give what one area over the whole image gives: the
// tiles overlap by more than the part of each tile that is hidden.
TEST_F(WaveletStageTest, DoAllHasNoSeamsOnASmoothImage) {
    auto gradient = [](int x, int y, int) {
        return 8000 + 40.0 * x + 25.0 * y + 0.05 * (x - 150) * (x - 150) + 3000 * std::sin(x * 0.02 + y * 0.015);
    };
    LoadStack(330, 270, false, gradient);
    SetLayerSliderPositions(controls(), {30, 20, 15, 10, 10, 10});
    UseArea(1024);
    PlaceProcessingArea(state());
    Calc_Waveletlayers(ctx());
    const Image48 whole = state().resultImage16;

    UseArea(128);
    PlaceProcessingArea(state());
    ASSERT_TRUE(CALL_DOALL(ctx()));
    EXPECT_TRUE(work().fullyProcessed);
    EXPECT_EQ(controls().StatusBartext2.caption, "Do_all processing finished");
    int worst = 0;
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 330; ++x)
            worst = std::max(worst, std::abs(state().resultImage16.row(y)[x * 3 + 1] - whole.row(y)[x * 3 + 1]));
    std::printf("largest difference between Do All and one whole area: %d of 65535\n", worst);
    EXPECT_LE(worst, 64);  // a quarter of one 8-bit display step
}

TEST_F(WaveletStageTest, DoAllStopsOnCancelAndRestoresTheArea) {
    LoadStack(400, 300, false, Planet);
    UseArea(128);
    AreaMouseDown(ctx(), 200, 150);
    AreaMouseUp(ctx());
    host.onPump = [&] { state().cancelRequested = true; };
    EXPECT_FALSE(CALL_DOALL(ctx()));
    EXPECT_FALSE(work().fullyProcessed);
    EXPECT_EQ(state().area.areaLeft, 200 - 64);
    EXPECT_EQ(state().area.areaTop, 150 - 64);
}

TEST_F(WaveletStageTest, SingleLayerViewAndBack) {
    LoadStack(180, 140, false, Planet);
    TabSheet4Enter(ctx());
    const Bitmap24 shown = work().display;
    ShowSingleLayer(ctx(), 1);
    int blueBytes = 0, redOrGreen = 0;
    for (int y = 20; y < 120; ++y)
        for (int x = 20; x < 160; ++x) {
            const uint8_t* p = work().display.pixel(x, y);
            blueBytes += p[0] != 0 && !(p[0] == 0 && p[1] == 255 && p[2] == 255);
            redOrGreen += p[1] != 0 || p[2] != 0;
        }
    EXPECT_GT(redOrGreen, 1000);
    HideSingleLayer(ctx());
    EXPECT_EQ(work().display, shown);
}

TEST(LayerButtonCaption, ShowsTheWeightWithOneDecimal) {
    const std::pair<int, const char*> cases[] = {{10, "1.0"}, {23, "2.3"}, {125, "12.5"}, {-5, "-0.5"},
                                                 {100, "10.0"}, {-50, "-5.0"}, {0, "0.0"}, {1000, "100."}};
    for (const auto& [position, caption] : cases) EXPECT_EQ(LayerButtonCaption(position), caption) << position;
}

}  // namespace
}  // namespace corvane::test
