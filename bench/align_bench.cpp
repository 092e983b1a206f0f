// Alignment throughput: a generated 640 × 480 8-bit PNG sequence of 500 frames aligned
// with a 128 box, decoding included. Also counts heap allocations per frame, for the
// decoding alone and for the whole run, to show that alignment itself allocates nothing.
// Then sub-pixel alignment: the run's time with the option on, and the error of
// dx + shiftX against the generator's true shifts for each peak fit and after the fast
// optimiser, over all frames and over the frames of median seeing (sigma 1.5 .. 2 px).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "CountingAllocator.h"
#include "PngSequence.h"
#include "QuietHost.h"
#include "engine/Engine.h"
#include "input/DecodeFrame.h"
#include "registration/Alignment.h"
#include "registration/Correlation.h"
#include "registration/Optimiser.h"
#include "registration/Ranking.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

using bench::QuietHost;

constexpr int kFrames = 500, kWidth = 640, kHeight = 480;

// Root-mean-square error of the found shifts against the truth (relative to frame 0),
// over all frames and over those of median seeing.
struct ShiftError {
    double sq = 0, sqMedian = 0;
    int n = 0, nMedian = 0;
    void add(const sample::FrameTruth& t, const sample::FrameTruth& t0, double x, double y) {
        const double ex = x - (t.dx - t0.dx), ey = y - (t.dy - t0.dy);
        sq += ex * ex + ey * ey;
        ++n;
        if (t.seeing >= 1.5 && t.seeing <= 2.0) {
            sqMedian += ex * ex + ey * ey;
            ++nMedian;
        }
    }
    // Per axis, as the error of one coordinate.
    double all() const { return std::sqrt(sq / std::max(2 * n, 1)); }
    double median() const { return std::sqrt(sqMedian / std::max(2 * nMedian, 1)); }
};

ShiftError TableError(const ProcessingState& s, const sample::SampleSequence& seq) {
    ShiftError e;
    for (int k = 0; k < kFrames; ++k)
        e.add(seq.truth(k), seq.truth(0), s.frames.point(k, 0).dx + s.frames[k].shiftX,
              s.frames.point(k, 0).dy + s.frames[k].shiftY);
    return e;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "corvane-bench-align-640x480x500";
    std::printf("generating %d frames of %dx%d in %s ...\n", kFrames, kWidth, kHeight, dir.c_str());
    const std::vector<std::string> names = bench::MakePngSequence(dir, kFrames, kWidth, kHeight);

    QuietHost host;
    Engine::Paths paths;
    paths.registryFile = dir / "registry.ini";
    paths.recentFile = dir / "MRU.ini";
    paths.workingFolder = dir;
    Engine engine(host, paths);
    Context& ctx = engine.context();
    engine.state().batchMode = true;
    if (engine.Select(names) != SelectionOutcome::Sequence) return 1;
    Change_FFTGroup(ctx, 2);
    if (!ChooseFeature(ctx, kWidth / 2, kHeight / 2)) return 1;

    // Decoding alone.
    long before = corvane::bench::Allocations();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) DecodeFrame(ctx, i);
    const double decodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long decodeAllocations = corvane::bench::Allocations() - before;

    // The alignment step alone, frame by frame, to count what it allocates, and its time
    // without and with sub-pixel alignment on the same decoded frame.
    Controls& c = engine.controls();
    long stepAllocations = 0;
    double stepSeconds[2] = {0, 0};
    engine.state().alignRunActive = true;
    for (int i = 0; i < kFrames; ++i) {
        DecodeFrame(ctx, i);
        ProcessingState& st = engine.state();
        st.currentFrame = i;
        // Both calls start from the same tracking state.
        const int track[4] = {st.trackX, st.trackY, st.trackVelX, st.trackVelY};
        const double previousPeak = st.previousPeak;
        // Alternating which goes first, so that neither always finds the frame in cache.
        for (int call = 0; call < 2; ++call) {
            const int subpixel = (call + i) % 2;
            c.SubpixelAlign.checked = subpixel == 1;
            st.trackX = track[0];
            st.trackY = track[1];
            st.trackVelX = track[2];
            st.trackVelY = track[3];
            st.previousPeak = previousPeak;
            const long b = corvane::bench::Allocations();
            const auto t = std::chrono::steady_clock::now();
            AlignCurrentFrame(ctx, -1);
            stepSeconds[subpixel] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
            stepAllocations += corvane::bench::Allocations() - b;
        }
    }
    c.SubpixelAlign.checked = false;
    engine.state().alignRunActive = false;

    // The whole run.
    before = corvane::bench::Allocations();
    t0 = std::chrono::steady_clock::now();
    if (!AlignAll(ctx)) return 1;
    const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long runAllocations = corvane::bench::Allocations() - before;

    // The same run with sub-pixel alignment.
    c.SubpixelAlign.checked = true;
    t0 = std::chrono::steady_clock::now();
    if (!AlignAll(ctx)) return 1;
    const double subpixelSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.SubpixelAlign.checked = false;

    // Accuracy of each peak fit, on the same decoded frames (box at the feature, no
    // tracking: the jitter stays well inside the box).
    sample::SampleOptions truthOptions;
    truthOptions.width = kWidth;
    truthOptions.height = kHeight;
    truthOptions.colour = false;
    truthOptions.seed = 9;  // as bench::MakePngSequence makes them
    const sample::SampleSequence truth(truthOptions, kFrames);
    struct Fit {
        const char* name;
        PeakFit fit;
        ShiftError error;
        double seconds = 0;
    } fits[] = {{"whole pixels", PeakFit::None, {}}, {"parabola", PeakFit::Parabola, {}},
                {"band-limited", PeakFit::BandLimited, {}}};
    for (int i = 0; i < kFrames; ++i) {
        DecodeFrame(ctx, i);
        for (Fit& f : fits) {
            const auto t = std::chrono::steady_clock::now();
            const CorrelationPeak p = CorrelateCurrentBox(ctx, 0, 0, f.fit);
            f.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
            f.error.add(truth.truth(i), truth.truth(0), -WrapPeak(p.px, ctx.fft->N) - p.fx,
                        -WrapPeak(p.py, ctx.fft->N) - p.fy);
        }
    }

    // The fast optimiser after a sub-pixel align run: does it keep the fractions honest?
    c.SubpixelAlign.checked = true;
    if (!AlignAll(ctx)) return 1;
    const ShiftError aligned = TableError(engine.state(), truth);
    ChangePreviewSlider(ctx, kFrames - 1);
    Setlimit(ctx);
    c.FastOptim.checked = true;
    PrepareOptimiserRun(ctx, true);
    if (!Run_Optimizer(ctx)) return 1;
    const ShiftError optimised = TableError(engine.state(), truth);
    c.SubpixelAlign.checked = false;

    std::printf("\nalignment of %d PNG frames %dx%d, box 128 (Release)\n", kFrames, kWidth, kHeight);
    std::printf("  decode only      : %7.1f frames/s  (%.2f s)\n", kFrames / decodeSeconds, decodeSeconds);
    std::printf("  align run        : %7.1f frames/s  (%.2f s, decoding included)\n", kFrames / runSeconds, runSeconds);
    std::printf("  alignment alone  : %7.2f ms/frame\n", (runSeconds - decodeSeconds) * 1000.0 / kFrames);
    std::printf("  heap allocations : decode %.1f/frame, whole run %.1f/frame, alignment step %.2f/frame\n",
                double(decodeAllocations) / kFrames, double(runAllocations) / kFrames,
                double(stepAllocations) / (2 * kFrames));
    std::printf("  sub-pixel run    : %7.1f frames/s  (%.2f s, %+.1f %% against the whole-pixel run)\n",
                kFrames / subpixelSeconds, subpixelSeconds, (subpixelSeconds / runSeconds - 1) * 100);
    const double stepMs = stepSeconds[0] * 1000 / kFrames, subpixelStepMs = stepSeconds[1] * 1000 / kFrames;
    std::printf("  alignment step   : %.3f ms/frame whole pixels, %.3f ms/frame sub-pixel (%+.1f %%; %+.1f %% of the\n"
                "                     whole run with decoding)\n",
                stepMs, subpixelStepMs, (subpixelStepMs / stepMs - 1) * 100,
                (subpixelStepMs - stepMs) / (runSeconds * 1000 / kFrames) * 100);
    std::printf("\nshift error against the truth, rms per axis in pixels (all %d frames | median seeing %d frames)\n",
                kFrames, fits[0].error.nMedian);
    for (const Fit& f : fits)
        std::printf("  %-14s : %.3f | %.3f   correlation %.3f ms/frame\n", f.name, f.error.all(), f.error.median(),
                    f.seconds * 1000 / kFrames);
    std::printf("  align run      : %.3f | %.3f\n", aligned.all(), aligned.median());
    std::printf("  + fast optimiser: %.3f | %.3f\n", optimised.all(), optimised.median());
    return 0;
}
