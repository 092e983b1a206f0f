#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "make-sample/Synth.h"

// The local displacement field of the sample generator: off, it changes nothing; on, it
// has the asked size and smoothness, and the frames follow it (TrueLocalShift) to far
// better than a tenth of a pixel.
namespace corvane::sample {
namespace {

double MaxDifference(const RgbImage& a, const RgbImage& b) {
    double worst = 0.0;
    for (size_t i = 0; i < a.samples().size(); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(a.samples()[i]) - b.samples()[i]));
    return worst;
}

// Catmull–Rom interpolation of the green channel at (x, y), edges repeated.
double Bicubic(const RgbImage& img, double x, double y) {
    const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
    auto weights = [](double t, double w[4]) {
        w[0] = 0.5 * t * (-1.0 + t * (2.0 - t));
        w[1] = 1.0 + 0.5 * t * t * (-5.0 + 3.0 * t);
        w[2] = 0.5 * t * (1.0 + t * (4.0 - 3.0 * t));
        w[3] = 0.5 * t * t * (t - 1.0);
    };
    double wx[4], wy[4];
    weights(x - i, wx);
    weights(y - j, wy);
    double sum = 0.0;
    for (int b = 0; b < 4; ++b) {
        const int row = std::clamp(j - 1 + b, 0, img.height() - 1);
        for (int a = 0; a < 4; ++a)
            sum += wy[b] * wx[a] * img.pixel(std::clamp(i - 1 + a, 0, img.width() - 1), row)[1];
    }
    return sum;
}

// The reference position whose content frame k shows at (x, y): p + TrueLocalShift(p) = (x, y).
Displacement ReferenceOf(const SampleSequence& seq, int k, double x, double y) {
    double px = x, py = y;
    for (int i = 0; i < 60; ++i) {
        const Displacement s = seq.TrueLocalShift(k, px, py);
        px = x - s.dx;
        py = y - s.dy;
    }
    return {px, py};
}

TEST(SampleDistortion, Off_FramesAsBefore_On_SameShiftsSeeingNoiseAndReferenceFrame) {
    for (const SceneKind kind : {SceneKind::Planet, SceneKind::Moon}) {
        SCOPED_TRACE(kind == SceneKind::Moon ? "moon" : "planet");
        SampleOptions o;
        o.scene = kind;
        o.colour = kind == SceneKind::Planet;
        o.width = 96;
        o.height = 72;
        o.jitter = 4.0;
        o.noise = 0.0;
        const SampleSequence plain(o, 3);
        RgbImage frame, want, window;
        for (int k = 0; k < 3; ++k) {
            // Without distortion a frame is the scene at the global shift, blurred.
            const FrameTruth& t = plain.truth(k);
            plain.MakeFrame(k, frame);
            plain.scene().Render(t.dx, t.dy, want);
            GaussianBlur(want, t.seeing);
            EXPECT_TRUE(frame == want) << "frame " << k;
            EXPECT_TRUE(plain.LocalField(k).zero());
            const Displacement s = plain.TrueLocalShift(k, 10.0, 20.0);
            EXPECT_EQ(s.dx, t.dx);
            EXPECT_EQ(s.dy, t.dy);

            // A window reaching beyond the frame holds the frame's pixels unchanged.
            plain.scene().Render(t.dx, t.dy, want);
            plain.scene().RenderWindow(t.dx, t.dy, -5, -3, o.width + 11, o.height + 6, window);
            ASSERT_EQ(window.width(), o.width + 11);
            int differing = 0;
            for (int y = 0; y < o.height; ++y)
                for (int x = 0; x < o.width; ++x)
                    for (int c = 0; c < 3; ++c) differing += window.pixel(x + 5, y + 3)[c] != want.pixel(x, y)[c];
            EXPECT_EQ(differing, 0);
        }

        // Turning it on bends frames 1, 2, … but keeps the shifts, the seeing, the noise
        // and frame 0, the reference.
        o.noise = 3.0;
        SampleOptions bent = o;
        bent.distortion = 1.0;
        bent.distortionScale = 20.0;
        const SampleSequence a(o, 3), b(bent, 3);
        RgbImage fa, fb;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a.truth(k).dx, b.truth(k).dx);
            EXPECT_EQ(a.truth(k).dy, b.truth(k).dy);
            EXPECT_EQ(a.truth(k).seeing, b.truth(k).seeing);
            a.MakeFrame(k, fa);
            b.MakeFrame(k, fb);
            if (k == 0)
                EXPECT_LT(MaxDifference(fa, fb), 1e-3);
            else
                EXPECT_GT(MaxDifference(fa, fb), 5.0);
        }
        EXPECT_TRUE(b.LocalField(0).zero());
    }
}

TEST(SampleDistortion, Field_HasTheAskedRmsNoMeanAndVariesSmoothly) {
    struct Case {
        int width, height;
        double rms, scale;
    };
    const Case cases[] = {{320, 240, 0.5, 10.0}, {320, 240, 2.0, 40.0}, {160, 200, 1.0, 16.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " rms " + std::to_string(c.rms) +
                     " scale " + std::to_string(c.scale));
        SampleOptions o;
        o.width = c.width;
        o.height = c.height;
        o.distortion = c.rms;
        o.distortionScale = c.scale;
        const SampleSequence seq(o, 4);
        std::vector<double> previous;
        for (int k = 1; k < 4; ++k) {
            const DistortionField field = seq.LocalField(k);
            std::vector<double> u(static_cast<size_t>(c.width) * c.height), v(u.size());
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const Displacement d = field.At(x, y);
                    u[static_cast<size_t>(y) * c.width + x] = d.dx;
                    v[static_cast<size_t>(y) * c.width + x] = d.dy;
                }
            const Displacement total = seq.TrueLocalShift(k, 7.0, 9.0), local = field.At(7.0, 9.0);
            EXPECT_NEAR(total.dx, seq.truth(k).dx + local.dx, 1e-12);
            EXPECT_NEAR(total.dy, seq.truth(k).dy + local.dy, 1e-12);

            for (const std::vector<double>* axis : {&u, &v}) {
                const std::vector<double>& f = *axis;
                double mean = 0.0, square = 0.0, step = 0.0, steepest = 0.0;
                for (double value : f) mean += value;
                mean /= static_cast<double>(f.size());
                for (double value : f) square += (value - mean) * (value - mean);
                const double rms = std::sqrt(square / static_cast<double>(f.size()));
                // Differences between horizontal neighbours: the slope along x.
                for (int y = 0; y < c.height; ++y)
                    for (int x = 1; x < c.width; ++x) {
                        const double d = f[static_cast<size_t>(y) * c.width + x] - f[static_cast<size_t>(y) * c.width + x - 1];
                        step += d * d;
                        steepest = std::max(steepest, std::abs(d));
                    }
                const double slope = std::sqrt(step / (static_cast<double>(c.height) * (c.width - 1)));
                EXPECT_LT(std::abs(mean), 0.01 * c.rms);
                EXPECT_NEAR(rms, c.rms, 0.01 * c.rms);
                // An RMS slope of about rms / scale.
                EXPECT_GT(slope, 0.6 * c.rms / c.scale);
                EXPECT_LT(slope, 1.8 * c.rms / c.scale);
                EXPECT_LT(steepest, 5.0 * c.rms / c.scale);
            }
            // Every frame has its own field: two independent ones differ by √2 rms.
            if (!previous.empty()) {
                double change = 0.0;
                for (size_t i = 0; i < u.size(); ++i) change += (u[i] - previous[i]) * (u[i] - previous[i]);
                EXPECT_GT(std::sqrt(change / static_cast<double>(u.size())), 0.5 * c.rms);
            }
            previous = u;
        }
    }
}

// Every pixel of a distorted frame shows what the scene shows there when moved as a whole
// by that pixel's true shift: the warp matches the truth pixel by pixel. The error in
// value, over the picture's slope, is the error in position.
TEST(SampleDistortion, WarpedFrame_FollowsTheTruthPixelByPixel) {
    struct Case {
        const char* name;
        SceneKind scene;
        bool colour;
        double seeing;
        double limit;  // RMS position error, pixels
    };
    // In the sharpest frames the spline misses some of the detail at the pixel scale, which
    // this measure counts as a few hundredths of a pixel; blurred, the geometry shows.
    const Case cases[] = {
        {"planet, sharp", SceneKind::Planet, true, 0.6, 0.08},
        {"moon, no blur", SceneKind::Moon, false, 0.0, 0.08},
        {"moon, blurred", SceneKind::Moon, false, 2.0, 0.005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleOptions o;
        o.scene = c.scene;
        o.colour = c.colour;
        o.width = 128;
        o.height = 96;
        o.jitter = 3.0;
        o.seeingMin = o.seeingMax = c.seeing;
        o.noise = 0.0;
        o.distortion = 1.5;
        o.distortionScale = 30.0;
        const SampleSequence seq(o, 3);
        RgbImage frame, plain, moved;
        double error = 0.0, globalError = 0.0, slope = 0.0;
        for (int k = 1; k < 3; ++k) {
            seq.MakeFrame(k, frame);
            seq.scene().Render(seq.truth(k).dx, seq.truth(k).dy, plain);  // the global shift alone
            GaussianBlur(plain, c.seeing);
            for (int y = 10; y < o.height - 10; y += 11) {
                for (int x = 10; x < o.width - 10; x += 9) {
                    const Displacement p = ReferenceOf(seq, k, x, y);
                    seq.scene().Render(x - p.dx, y - p.dy, moved);
                    GaussianBlur(moved, c.seeing);
                    const double gx = 0.5 * (moved.pixel(x + 1, y)[1] - moved.pixel(x - 1, y)[1]);
                    const double gy = 0.5 * (moved.pixel(x, y + 1)[1] - moved.pixel(x, y - 1)[1]);
                    const double got = frame.pixel(x, y)[1], want = moved.pixel(x, y)[1];
                    const double without = plain.pixel(x, y)[1];
                    error += (got - want) * (got - want);
                    globalError += (without - want) * (without - want);
                    slope += gx * gx + gy * gy;
                }
            }
        }
        const double positionError = std::sqrt(error / slope);
        std::printf("%s: RMS position error %.4f px (%.3f px without the local field)\n", c.name, positionError,
                    std::sqrt(globalError / slope));
        EXPECT_LT(positionError, c.limit);
        EXPECT_GT(std::sqrt(globalError / slope), 0.5);  // the test can tell
    }
}

// What a multipoint alignment sees: a small box of the reference frame, found in a
// distorted frame by a brute-force sub-pixel search, lies at the true local shift. The
// field varies inside the box (about ±0.15 px over its half-width here), so the search
// finds the shift averaged over the box with the weight of the detail along each axis,
// and that is what it is compared with.
TEST(SampleDistortion, Boxes_FoundAtTheirTrueLocalShift) {
    SampleOptions o;
    o.scene = SceneKind::Moon;
    o.colour = false;
    o.width = 256;
    o.height = 192;
    o.jitter = 4.0;
    o.seeingMin = o.seeingMax = 1.2;
    o.noise = 0.0;
    o.distortion = 1.0;
    o.distortionScale = 40.0;
    const SampleSequence seq(o, 3);
    constexpr int kHalf = 6;
    constexpr double kBoxPixels = (2 * kHalf + 1) * (2 * kHalf + 1);
    RgbImage reference, frame;
    seq.MakeFrame(0, reference);
    int tested = 0;
    double worst = 0.0, square = 0.0;
    for (int k = 1; k < 3; ++k) {
        seq.MakeFrame(k, frame);
        for (int cy = 24; cy <= o.height - 24; cy += 18) {
            for (int cx = 24; cx <= o.width - 24; cx += 18) {
                // The detail's structure tensor, and the true shifts weighted with it.
                double xx = 0.0, xy = 0.0, yy = 0.0, bx = 0.0, by = 0.0;
                for (int j = -kHalf; j <= kHalf; ++j) {
                    for (int i = -kHalf; i <= kHalf; ++i) {
                        const double gx = 0.5 * (reference.pixel(cx + i + 1, cy + j)[1] - reference.pixel(cx + i - 1, cy + j)[1]);
                        const double gy = 0.5 * (reference.pixel(cx + i, cy + j + 1)[1] - reference.pixel(cx + i, cy + j - 1)[1]);
                        const Displacement s = seq.TrueLocalShift(k, cx + i, cy + j);
                        xx += gx * gx;
                        xy += gx * gy;
                        yy += gy * gy;
                        bx += gx * gx * s.dx + gx * gy * s.dy;
                        by += gx * gy * s.dx + gy * gy * s.dy;
                    }
                }
                // Boxes without detail in both directions (sky, night, a lone edge) cannot be placed.
                const double weakest = 0.5 * (xx + yy) - std::sqrt(0.25 * (xx - yy) * (xx - yy) + xy * xy);
                if (weakest < 50.0 * kBoxPixels) continue;
                const double det = xx * yy - xy * xy;
                const double wantX = (yy * bx - xy * by) / det, wantY = (xx * by - xy * bx) / det;

                auto ssd = [&](double sx, double sy) {
                    double sum = 0.0;
                    for (int j = -kHalf; j <= kHalf; ++j)
                        for (int i = -kHalf; i <= kHalf; ++i) {
                            const double d = Bicubic(frame, cx + i + sx, cy + j + sy) - reference.pixel(cx + i, cy + j)[1];
                            sum += d * d;
                        }
                    return sum;
                };
                // Everywhere within the jitter and twice the RMS, then finer and finer.
                double bestX = 0.0, bestY = 0.0, best = ssd(0.0, 0.0);
                double reach = 6.0, step = 0.5;
                for (int round = 0; round < 3; ++round) {
                    const double centreX = bestX, centreY = bestY;
                    for (double sy = -reach; sy <= reach + 1e-9; sy += step)
                        for (double sx = -reach; sx <= reach + 1e-9; sx += step)
                            if (const double e = ssd(centreX + sx, centreY + sy); e < best) {
                                best = e;
                                bestX = centreX + sx;
                                bestY = centreY + sy;
                            }
                    reach = step;
                    step /= 10.0;
                }
                EXPECT_NEAR(bestX, wantX, 0.1) << "frame " << k << " at " << cx << ", " << cy;
                EXPECT_NEAR(bestY, wantY, 0.1) << "frame " << k << " at " << cx << ", " << cy;
                worst = std::max({worst, std::abs(bestX - wantX), std::abs(bestY - wantY)});
                square += (bestX - wantX) * (bestX - wantX) + (bestY - wantY) * (bestY - wantY);
                ++tested;
            }
        }
    }
    const double rms = std::sqrt(square / (2.0 * tested));
    std::printf("%d boxes: RMS error %.3f px, worst %.3f px\n", tested, rms, worst);
    EXPECT_GE(tested, 30);
    EXPECT_LT(rms, 0.03);
}

}  // namespace
}  // namespace corvane::sample
