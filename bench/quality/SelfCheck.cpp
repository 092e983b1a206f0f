/*
 * Builds one grey moon scene with the synthetic generator, then runs the scoring, registration,
 * oracle and frame-statistics functions on inputs whose answers are known in closed form, and
 * reports every comparison through a single Checks instance. The rendered truth and its scoring
 * region are made once and reused by every section. The one RgbImage buffer is re-rendered by each
 * later section before it is read, so a section cannot rely on what an earlier one left in it. The
 * exit code is 1 when any check failed.
 */
#include "SelfCheck.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FrameStats.h"
#include "Oracle.h"
#include "Plane.h"
#include "Resample.h"
#include "Scoring.h"
#include "make-sample/Synth.h"

namespace corvane::bench {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kBorder = 32;

// Equal-weight mean of the first three samples that pixel() points at, giving one double per pixel
// at the image's own size.
Plane Grey(const sample::RgbImage& image) {
    Plane p(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const float* s = image.pixel(x, y);
            p.at(x, y) = (s[0] + s[1] + s[2]) / 3.0;
        }
    return p;
}

// Prints one aligned pass/FAIL line per check and counts the failures; RunSelfCheck's exit code
// comes only from that count.
class Checks {
public:
    void expect(bool ok, const std::string& what, const std::string& got) {
        std::printf("  %s  %-58s %s\n", ok ? "pass" : "FAIL", what.c_str(), got.c_str());
        // bool converts to 0 or 1, so each failed check adds exactly one.
        failed_ += !ok;
    }
    int failed() const { return failed_; }

private:
    int failed_ = 0;
};

// Formats up to two doubles into a 128-byte buffer, where snprintf truncates longer output. A
// format with one conversion leaves the second argument unused, so the default 0.0 is harmless.
std::string Text(const char* format, double a, double b = 0.0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

}  // namespace

int RunSelfCheck() {
    Checks check;
    sample::SampleOptions options;
    options.scene = sample::SceneKind::Moon;
    options.width = kWidth;
    options.height = kHeight;
    options.colour = false;
    options.seed = 3;
    const auto scene = sample::MakeScene(options);
    sample::RgbImage image;
    scene->Render(0.0, 0.0, image);
    const Plane truth = Grey(image);
    const Rect region = Inner(truth, kBorder);
    std::printf("self-check on a %dx%d moon scene, region without a %d px border\n", kWidth, kHeight, kBorder);

    // The truth against itself.
    const ImageScore self = ScoreAgainstTruth(truth, truth, region);
    // Registering the truth onto itself must give a shift of almost exactly zero; 1e-6 px allows
    // only rounding.
    check.expect(std::hypot(self.shift.x, self.shift.y) < 1e-6, "truth vs truth: no shift",
                 Text("(%+.2g, %+.2g) px", self.shift.x, self.shift.y));
    // Psnr returns infinity for identical pictures, and any value above 200 dB accepts that as
    // well as a merely huge finite result.
    check.expect(self.psnr > 200.0, "truth vs truth: PSNR infinite or huge", Text("%.1f dB", self.psnr));
    // Exact equality holds because ResolutionFigure returns the constant itself when the passed
    // ratio never drops below one half.
    check.expect(self.resolution == kTopResolution, "truth vs truth: resolution is the top band",
                 Text("%.4f cycles/px", self.resolution));

    // The scene itself rendered at known sub-pixel positions, sharp and then blurred and
    // noisy: registration finds the shift within 0.02 px.
    struct Move {
        double dx, dy, blur, noise;
    };
    // The three cases are a sub-pixel move, a move of several pixels with a fraction, and a move
    // with blur sigma 1.5 plus Gaussian noise of sigma 2.
    for (const Move& m : {Move{0.37, -0.61, 0.0, 0.0}, Move{-3.3, 2.45, 0.0, 0.0}, Move{1.73, 0.21, 1.5, 2.0}}) {
        scene->Render(m.dx, m.dy, image);
        sample::GaussianBlur(image, m.blur);
        // Reseeded for every move, so the noise pattern is the same on every run.
        sample::Random rng(17);
        if (m.noise > 0)
            for (float& v : image.samples()) v += static_cast<float>(m.noise * rng.Gaussian());
        const Shift s = RegisterToTruth(Grey(image), truth, region);
        // Euclidean distance between the found and the rendered shift, checked against 0.02 px.
        const double error = std::hypot(s.x - m.dx, s.y - m.dy);
        check.expect(error < 0.02,
                     Text("moved by (%+.2f, %+.2f)", m.dx, m.dy) + Text(", blur %.1f, noise %.1f: shift found", m.blur, m.noise),
                     Text("error %.4f px", error));
    }

    // A known noise level and a known blur.
    {
        // Adds Gaussian noise of sigma 2 to the truth. The mean squared difference is then about
        // 4, so the expected PSNR is 10 log10(255²/4) = 20 log10(255/2), about 42.11 dB, with 0.15
        // dB allowed for the finite sample and the fit.
        Plane noisy = truth;
        sample::Random rng(5);
        for (double& v : noisy.values) v += 2.0 * rng.Gaussian();
        const ImageScore score = ScoreAgainstTruth(noisy, truth, region);
        const double expected = 20.0 * std::log10(255.0 / 2.0);
        check.expect(std::abs(score.psnr - expected) < 0.15, Text("white noise sigma 2: PSNR near %.2f dB", expected),
                     Text("%.2f dB", score.psnr));
        // Noise unrelated to the truth averages out of the cross-spectrum, so the ratio never
        // falls below one half.
        check.expect(score.resolution == kTopResolution, "white noise: resolution stays at the top band",
                     Text("%.4f cycles/px", score.resolution));
    }
    for (double sigma : {1.0, 2.0}) {
        scene->Render(0.0, 0.0, image);
        sample::GaussianBlur(image, sigma);
        const ImageScore score = ScoreAgainstTruth(Grey(image), truth, region);
        // A Gaussian passes one half at f = sqrt(ln 2 / 2) / (π σ).
        const double expected = std::sqrt(std::log(2.0) / 2.0) / (std::acos(-1.0) * sigma);
        check.expect(std::abs(score.resolution - expected) < 0.1 * expected,
                     Text("Gaussian blur sigma %.1f: resolution near %.4f", sigma, expected),
                     Text("%.4f cycles/px", score.resolution));
    }
    {
        Plane scaled = truth;
        // The inverse of 0.5·v + 10 is 2·v − 20, so the fit must find gain 2 and offset −20 and
        // leave a practically perfect match.
        for (double& v : scaled.values) v = 0.5 * v + 10.0;
        const ImageScore score = ScoreAgainstTruth(scaled, truth, region);
        check.expect(std::abs(score.fit.gain - 2.0) < 1e-9 && std::abs(score.fit.offset + 20.0) < 1e-6,
                     "half the level plus 10: gain 2, offset -20", Text("gain %.6f, offset %.4f", score.fit.gain, score.fit.offset));
        check.expect(score.psnr > 200.0, "half the level plus 10: PSNR infinite or huge", Text("%.1f dB", score.psnr));
    }

    // The oracle of a noise-free sequence with the same blur in every frame equals the
    // blurred truth up to the interpolation: every frame lands where frame 0 is.
    {
        // Zero noise and a fixed seeing of 1.2 px make every frame the same blurred scene moved by
        // up to the jitter. The oracle should then match one render blurred by 1.2 px at frame 0's
        // position.
        sample::SampleOptions o = options;
        o.noise = 0.0;
        o.seeingMin = o.seeingMax = 1.2;
        o.jitter = 4.0;
        const sample::SampleSequence sequence(o, 8);
        std::vector<Plane> frames;
        std::vector<Shift> shifts;
        for (int k = 0; k < sequence.frameCount(); ++k) {
            sequence.MakeFrame(k, image);
            frames.push_back(Grey(image));
            // Shifts are taken relative to frame 0's true shift, which puts the oracle at frame
            // 0's position.
            shifts.push_back({sequence.truth(k).dx - sequence.truth(0).dx, sequence.truth(k).dy - sequence.truth(0).dy});
        }
        // The pointers stay valid because frames is not resized after this point.
        std::vector<const Plane*> pointers;
        for (const Plane& f : frames) pointers.push_back(&f);
        const Plane oracle = OracleStack(pointers, shifts);
        scene->Render(0.0, 0.0, image);
        sample::GaussianBlur(image, 1.2);
        const Plane blurred = Grey(image);
        const ImageScore score = ScoreAgainstTruth(oracle, blurred, region);
        check.expect(score.psnr > 45.0, "oracle of 8 noise-free frames vs the blurred truth: PSNR > 45 dB",
                     Text("%.1f dB", score.psnr));
        check.expect(std::hypot(score.shift.x, score.shift.y) < 0.01, "oracle lands on frame 0's position",
                     Text("(%+.4f, %+.4f) px", score.shift.x, score.shift.y));
        const ImageScore itself = ScoreAgainstTruth(oracle, oracle, region);
        check.expect(itself.psnr > 200.0 && itself.resolution == kTopResolution, "oracle vs itself: PSNR huge, top band",
                     Text("%.1f dB, %.4f cycles/px", itself.psnr, itself.resolution));
    }

    // Frame statistics.
    {
        // For tied values {1,1,2,2} the ranks are 1.5, 1.5, 3.5, 3.5 against 1–4. The rank
        // covariance sum is 4 and the variance sums are 4 and 5, so rho = 4/√20 ≈ 0.894427.
        check.expect(std::abs(Spearman({1, 2, 3, 4, 5}, {2, 4, 8, 16, 32}) - 1.0) < 1e-12 &&
                         std::abs(Spearman({1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}) + 1.0) < 1e-12 &&
                         std::abs(Spearman({1, 1, 2, 2}, {1, 2, 3, 4}) - 0.894427191) < 1e-6,
                     "Spearman: monotone 1, reversed -1, ties averaged", "");
        std::vector<TruthRow> truthRows;
        std::vector<FrameRow> frameRows;
        for (int k = 0; k < 10; ++k) {
            // Seeing grows with k, so frame 0 is the sharpest and frames 0–4 are the five
            // sharpest.
            truthRows.push_back({k, 0.3 * k, -0.2 * k, 1.0 + 0.1 * k});
            // The program's reference is frame 3, measured with an error of (0.1, -0.05):
            // every frame then carries the same offset, which is not a registration error.
            FrameRow r;
            r.frame = k;
            r.sx = 0.3 * (k - 3) + (k == 3 ? 0.0 : 0.1);
            r.sy = -0.2 * (k - 3) + (k == 3 ? 0.0 : -0.05);
            r.dx = std::round(r.sx);
            r.dy = std::round(r.sy);
            // Kept frames 0–4 are exactly the five sharpest, and quality 10 − k falls as seeing
            // rises, so the ranking checks expect 100 % overlap and Spearman 1.
            r.kept = k < 5;
            r.quality = 10 - k;
            frameRows.push_back(r);
        }
        const RegistrationErrors e = MeasureRegistration(truthRows, frameRows);
        // Nine frames off by (0.1, −0.05) and the reference by 0: after removing the mean
        // the spread is what remains.
        const double mx = 0.09, my = -0.045;
        double expected = 0.0;
        // Only kept frames 0–4 enter the RMS. Frame 3 leaves (−0.09, 0.045) and the other four
        // leave (0.01, −0.005) each. That sums to 0.010625, and √(0.010625 / 5) ≈ 0.0461 px.
        for (int k = 0; k < 5; ++k) {
            const double ex = (k == 3 ? 0.0 : 0.1) - mx, ey = (k == 3 ? 0.0 : -0.05) - my;
            expected += ex * ex + ey * ey;
        }
        expected = std::sqrt(expected / 5.0);
        check.expect(std::abs(e.subPixelKept - expected) < 1e-9, Text("registration RMS of kept frames %.5f px", expected),
                     Text("%.5f px", e.subPixelKept));
        const RankingFigures r = MeasureRanking(truthRows, frameRows);
        check.expect(r.kept == 5 && r.keptOverlapPercent == 100.0 && std::abs(r.spearman - 1.0) < 1e-12,
                     "ranking: kept = sharpest five, Spearman 1", Text("%.0f %%, %.3f", r.keptOverlapPercent, r.spearman));
    }

    std::printf("self-check: %s\n", check.failed() ? "FAILED" : "all passed");
    return check.failed() ? 1 : 0;
}

}  // namespace corvane::bench
