#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "input/SerFile.h"
#include "registration/Alignment.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

// RGB SER files (colour codes 100: R, G, B and 101: B, G, R per pixel) are stacked in
// colour from their three samples, like a colour video: select, align, stack.
class SerColourStack : public test::EngineFixture {
protected:
    static constexpr int kW = 128, kH = 96, kFrames = 6;
    static constexpr int kCx = 64, kCy = 48, kRadius = 20;
    // Each frame's whole-pixel shift of the scene (frame 0 is the reference).
    static constexpr int kShiftX[kFrames] = {0, 3, -2, 4, -4, 1};
    static constexpr int kShiftY[kFrames] = {0, -2, 3, 1, -3, 4};
    // The scene in 8-bit terms: a red disc on a blue background.
    static constexpr int kDisc[3] = {200, 30, 20};
    static constexpr int kSky[3] = {10, 40, 180};

    // Writes the scene as an RGB SER file; 16-bit samples are the 8-bit ones × 256.
    std::string write(int code, int bits) {
        const std::string path = (dir / ("scene" + std::to_string(code) + "_" + std::to_string(bits) + ".ser")).string();
        SerWriter writer(path, kW, kH, bits, code);
        const int scale = bits > 8 ? 256 : 1;
        std::vector<uint16_t> samples(static_cast<size_t>(kW) * kH * 3);
        for (int f = 0; f < kFrames; ++f) {
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const double dx = x - kCx - kShiftX[f], dy = y - kCy - kShiftY[f];
                    const int* rgb = std::hypot(dx, dy) <= kRadius ? kDisc : kSky;
                    uint16_t* p = &samples[(static_cast<size_t>(y) * kW + x) * 3];
                    for (int ch = 0; ch < 3; ++ch) p[code == 101 ? 2 - ch : ch] = static_cast<uint16_t>(rgb[ch] * scale);
                }
            writer.add(samples.data());
        }
        writer.close();
        return path;
    }
};

TEST_F(SerColourStack, RgbFilesStackTheSceneInColour) {
    for (const int code : {100, 101})
        for (const int bits : {8, 16}) {
            SCOPED_TRACE(testing::Message() << "code " << code << ", " << bits << " bits");
            const std::string path = write(code, bits);
            state().batchMode = true;
            ASSERT_EQ(engine->Select({path}), SelectionOutcome::Sequence);
            state().batchMode = false;
            EXPECT_TRUE(controls().Colourstack.checked);
            EXPECT_TRUE(controls().Colourprocess2.checked);
            EXPECT_FALSE(controls().Avidebay.checked);

            Change_FFTGroup(ctx(), 1);
            ASSERT_TRUE(ChooseFeature(ctx(), kCx, kCy));
            ASSERT_TRUE(AlignAll(ctx()));
            for (int f = 0; f < kFrames; ++f) {
                EXPECT_EQ(state().frames.point(f, 0).dx, kShiftX[f]) << "frame " << f;
                EXPECT_EQ(state().frames.point(f, 0).dy, kShiftY[f]) << "frame " << f;
            }
            ChangePreviewSlider(ctx(), kFrames - 1);
            Setlimit(ctx());
            controls().StackSlider.position = controls().StackSlider.tag = kFrames - 1;
            ASSERT_TRUE(Stacking(ctx()));
            ASSERT_EQ(state().StackFrameList.size(), static_cast<size_t>(kFrames));

            // The disc's centre and just inside its rim, and the sky just outside the rim
            // and in a corner that every shifted frame covers.
            const double scale = bits > 8 ? 256 : 1;
            struct Spot {
                int x, y;
                const int* rgb;
            };
            const Spot spots[] = {{kCx, kCy, kDisc}, {kCx + kRadius - 2, kCy, kDisc}, {kCx, kCy - kRadius + 2, kDisc},
                                  {kCx + kRadius + 2, kCy, kSky}, {kCx, kCy + kRadius + 2, kSky}, {10, 10, kSky}};
            for (const Spot& p : spots)
                for (int ch = 0; ch < 3; ++ch) {
                    SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ") channel " << ch);
                    EXPECT_NEAR(state().stackSum[ch][p.x][p.y], p.rgb[ch] * scale, 0.5 * scale);
                    // The 16-bit stack keeps the colours apart as well.
                    const uint16_t* deep = state().stackImage16.pixel(p.x, p.y);
                    if (p.rgb[ch] > 100) {
                        EXPECT_GT(deep[ch], deep[(ch + 1) % 3]);
                        EXPECT_GT(deep[ch], deep[(ch + 2) % 3]);
                    }
                }
        }
}

}  // namespace
}  // namespace corvane
