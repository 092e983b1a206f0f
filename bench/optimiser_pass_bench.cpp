// One optimiser pass as the program runs it: 400 kept frames of a generated 640 x 480
// PNG sequence, box 128, every frame searched (a new reference), decoding included, with
// the fast search and the exhaustive search at s = 2 and s = 5. Prints ms per frame and
// the decoding share.
//
//   optimiser_pass_bench
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "PngSequence.h"
#include "QuietHost.h"
#include "engine/Engine.h"
#include "input/DecodeFrame.h"
#include "registration/Alignment.h"
#include "registration/Optimiser.h"
#include "registration/Ranking.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Of the kFrames generated frames, only the first kKeep rows are kept, and the timings below
// divide by kKeep.
constexpr int kFrames = 500, kKeep = 400, kWidth = 640, kHeight = 480;

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "corvane-bench-align-640x480x500";
    std::printf("generating %d frames of %dx%d in %s ...\n", kFrames, kWidth, kHeight, dir.c_str());
    const std::vector<std::string> names = bench::MakePngSequence(dir, kFrames, kWidth, kHeight);

    bench::QuietHost host;
    Engine::Paths paths;
    paths.registryFile = dir / "registry.ini";
    paths.recentFile = dir / "MRU.ini";
    paths.workingFolder = dir;
    Engine engine(host, paths);
    Context& ctx = engine.context();
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    s.batchMode = true;
    // Any other selection outcome ends the bench with status 1, since the optimiser pass needs a
    // frame sequence.
    if (engine.Select(names) != SelectionOutcome::Sequence) return 1;
    Change_FFTGroup(ctx, 2);
    if (!ChooseFeature(ctx, kWidth / 2, kHeight / 2)) return 1;
    // The feature is chosen at the frame centre and every frame aligned before the kept count is
    // set, so the optimiser pass starts from aligned frames.
    if (!AlignAll(ctx)) return 1;
    ChangePreviewSlider(ctx, kKeep - 1);
    Setlimit(ctx);

    // Decoding is timed alone, once per kept row. For example, 800 ms over 400 rows prints 2.00
    // ms/frame, to set against each mode's figure.
    auto t0 = Clock::now();
    for (int r = 0; r < kKeep; ++r) DecodeFrame(ctx, FrameOfRow(ctx, r));
    const double decodeMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kKeep;

    std::printf("\none optimiser pass over %d kept frames, box 128, every frame searched (Release)\n", kKeep);
    std::printf("  decoding alone (one thread)       : %6.2f ms/frame\n", decodeMs);
    struct Mode {
        const char* name;
        bool fast;
        int range;
        int difference;
    } modes[] = {{"fast (diamond, +-25)", true, 0, 0},
                 {"exhaustive s = 2", false, 2, 0},
                 {"exhaustive s = 5", false, 5, 0},
                 {"exhaustive s = 5, absolute", false, 5, 1}};
    for (const Mode& m : modes) {
        // Fast modes leave SearchArea at the value the previous mode set.
        c.FastOptim.checked = m.fast;
        if (!m.fast) c.SearchArea.setValue(m.range);
        c.Differencemethodbox.itemIndex = m.difference;
        // Preparation runs before t0 is taken, so it is not part of the timed pass.
        PrepareOptimiserRun(ctx, true);
        t0 = Clock::now();
        if (!Run_Optimizer(ctx)) return 1;
        // This per-frame time includes decoding. For example, 5 ms/frame prints as 200 frames/s.
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kKeep;
        std::printf("  %-32s : %6.2f ms/frame (%.0f frames/s), total difference %.1f\n", m.name, ms, 1000.0 / ms,
                    s.totalDifference);
    }
    return 0;
}
