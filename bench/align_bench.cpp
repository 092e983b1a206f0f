// Alignment throughput: a generated 640 × 480 8-bit PNG sequence of 500 frames aligned
// with a 128 box, decoding included. Also counts heap allocations per frame, for the
// decoding alone and for the whole run, to show that alignment itself allocates nothing.
#include <atomic>
#include <chrono>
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

namespace {

using namespace corvane;
namespace fs = std::filesystem;

using bench::QuietHost;

constexpr int kFrames = 500, kWidth = 640, kHeight = 480;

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

    // The alignment step alone, frame by frame, to count what it allocates.
    long stepAllocations = 0;
    engine.state().alignRunActive = true;
    for (int i = 0; i < kFrames; ++i) {
        DecodeFrame(ctx, i);
        engine.state().currentFrame = i;
        const long b = corvane::bench::Allocations();
        AlignCurrentFrame(ctx, -1);
        stepAllocations += corvane::bench::Allocations() - b;
    }
    engine.state().alignRunActive = false;

    // The whole run.
    before = corvane::bench::Allocations();
    t0 = std::chrono::steady_clock::now();
    if (!AlignAll(ctx)) return 1;
    const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long runAllocations = corvane::bench::Allocations() - before;

    std::printf("\nalignment of %d PNG frames %dx%d, box 128 (Release)\n", kFrames, kWidth, kHeight);
    std::printf("  decode only      : %7.1f frames/s  (%.2f s)\n", kFrames / decodeSeconds, decodeSeconds);
    std::printf("  align run        : %7.1f frames/s  (%.2f s, decoding included)\n", kFrames / runSeconds, runSeconds);
    std::printf("  alignment alone  : %7.2f ms/frame\n", (runSeconds - decodeSeconds) * 1000.0 / kFrames);
    std::printf("  heap allocations : decode %.1f/frame, whole run %.1f/frame, alignment step %.2f/frame\n",
                double(decodeAllocations) / kFrames, double(runAllocations) / kFrames,
                double(stepAllocations) / kFrames);
    return 0;
}
