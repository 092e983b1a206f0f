// Morphing: a frame warped along the lines between its alignment points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "make-sample/Synth.h"
#include "multipoint/PointEditing.h"
#include "registration/Alignment.h"
#include "stacking/FrameWarp.h"
#include "stacking/Stacking.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"

namespace corvane {
namespace {

// The line pairs 1 → 2, …, k → 1 of points at (x, y) that moved by (sx, sy) in the frame.
std::vector<MorphLine> ClosedChain(const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<double>& sx, const std::vector<double>& sy) {
    std::vector<MorphLine> lines;
    const size_t k = x.size();
    for (size_t i = 0; i < k; ++i) {
        const size_t j = (i + 1) % k;
        lines.emplace_back(x[i], y[i], x[j], y[j], x[i] + sx[i], y[i] + sy[i], x[j] + sx[j], y[j] + sy[j]);
    }
    return lines;
}

TEST(FrameWarp, EqualPointShiftsMoveTheFrameByThatShift) {
    struct Case {
        int dx, dy;
    };
    const Case cases[] = {{0, 0}, {3, -2}, {-7, 5}, {12, 0}};
    const Bitmap24 in = test::TexturedFrame(64, 48, true, 3);
    const std::vector<double> x{16, 50}, y{20, 30};
    MorphNeighbours near;
    BuildMorphNeighbours(x, y, 64, 48, near);
    Bitmap24 out;
    std::vector<uint8_t> outside;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.dx << ", " << c.dy);
        const std::vector<double> sx(2, c.dx), sy(2, c.dy);
        MorphFrame(in, ClosedChain(x, y, sx, sy), near, out, outside);
        int wrong = 0;
        for (int py = 0; py < 48; ++py)
            for (int px = 0; px < 64; ++px) {
                const int qx = px + c.dx, qy = py + c.dy;
                const bool inside = qx >= 0 && qy >= 0 && qx < 64 && qy < 48;
                const uint8_t* p = out.pixel(px, py);
                const uint8_t black[3] = {0, 0, 0};
                const uint8_t* expected = inside ? in.pixel(qx, qy) : black;
                wrong += outside[static_cast<size_t>(py) * 64 + px] != (inside ? 0 : 1) ||
                         p[0] != expected[0] || p[1] != expected[1] || p[2] != expected[2];
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(FrameWarp, SmoothPointShiftsUndoALocalField) {
    // A lunar frame bent by a known field; points on a grid take the true shift at their
    // place. Warped along them, the frame comes back far closer to frame 0 than when it
    // is moved by its global shift only.
    sample::SampleOptions o;
    o.scene = sample::SceneKind::Moon;
    o.width = 320;
    o.height = 240;
    o.colour = false;
    o.seed = 11;
    o.jitter = 3;
    o.seeingMin = o.seeingMax = 0.8;
    o.noise = 0;
    o.distortion = 2.0;
    o.distortionScale = 40;
    const sample::SampleSequence seq(o, 2);
    sample::RgbImage image;
    Bitmap24 reference, frame;
    seq.MakeFrame(0, image);
    sample::ToBitmap24(image, reference);
    seq.MakeFrame(1, image);
    sample::ToBitmap24(image, frame);

    std::vector<double> x, y, sx, sy, gx, gy;
    for (int py = 12; py < o.height; py += 24)
        for (int px = 12; px < o.width; px += 24) {
            const sample::Displacement d = seq.TrueLocalShift(1, px, py);
            x.push_back(px);
            y.push_back(py);
            sx.push_back(d.dx);
            sy.push_back(d.dy);
            gx.push_back(seq.truth(1).dx);
            gy.push_back(seq.truth(1).dy);
        }
    MorphNeighbours near;
    BuildMorphNeighbours(x, y, o.width, o.height, near);
    Bitmap24 out;
    std::vector<uint8_t> outside;
    auto meanDifference = [&](const std::vector<MorphLine>& lines) {
        MorphFrame(frame, lines, near, out, outside);
        double sum = 0;
        int n = 0;
        for (int py = 20; py < o.height - 20; ++py)
            for (int px = 20; px < o.width - 20; ++px) {
                sum += std::abs(out.pixel(px, py)[1] - reference.pixel(px, py)[1]);
                ++n;
            }
        return sum / n;
    };
    const double morphed = meanDifference(ClosedChain(x, y, sx, sy));
    const double global = meanDifference(ClosedChain(x, y, gx, gy));
    EXPECT_LT(morphed, 0.35 * global) << "morphed " << morphed << ", global shift only " << global;
}

class FrameWarpStack : public test::EngineFixture {};

TEST_F(FrameWarpStack, PixelsFromOutsideStayOutOfTheStack) {
    // Frame 1 is frame 0 moved 5 pixels right, and both points say so: warped, frame 1's
    // last 5 columns come from outside the frame. Those cells hold frame 0 alone, at its
    // own level, with one frame's weight.
    constexpr int W = 320, H = 240, kShift = 5;
    const Bitmap24 first = test::TexturedFrame(W, H, false, 1);
    Bitmap24 second(W, H);
    for (int py = 0; py < H; ++py)
        for (int px = kShift; px < W; ++px) {
            const uint8_t* p = first.pixel(px - kShift, py);
            second.setPixel(px, py, p[0], p[1], p[2]);
        }
    selectFrames({first, second});
    ProcessingState& s = state();
    Controls& c = controls();
    Change_FFTGroup(ctx(), 1);
    Change_alignmethod(ctx(), 1);
    ASSERT_TRUE(AddPointAtFeature(ctx(), 100, 100));
    ASSERT_TRUE(AddPointAtFeature(ctx(), 200, 140));
    s.alignPointCount = 2;
    s.frames.setPointsPerFrame(3);
    for (int f = 0; f < 2; ++f) {
        s.rankList[static_cast<size_t>(f)].frameIndex = f;
        s.frames[static_cast<size_t>(f)].excluded = 0;
        for (int n = 0; n <= 2; ++n) {
            PointResult& r = s.frames.point(static_cast<size_t>(f), n);
            r.dx = n == 0 ? 0 : f * kShift;
            r.dy = 0;
            r.difference = 1;
            r.quality = 1;
        }
    }
    c.StackSlider.position = c.StackSlider.tag = 1;
    c.Morph.checked = true;
    s.quietStacking = true;
    ASSERT_TRUE(Stacking(ctx()));

    // The stack's level per frame-0 value, from a cell both frames fill.
    const float scale = s.stackSum[1][150][120] / first.pixel(150, 120)[1];
    for (int py = 0; py < H; py += 7)
        for (const int px : {10, 150, W - kShift - 1, W - kShift, W - 1}) {
            SCOPED_TRACE(testing::Message() << "cell " << px << ", " << py);
            EXPECT_FLOAT_EQ(s.stackWeight[px][py], px < W - kShift ? 2.0f : 1.0f);
            EXPECT_NEAR(s.stackSum[1][px][py], scale * first.pixel(px, py)[1], 0.01);
        }
}

}  // namespace
}  // namespace corvane
