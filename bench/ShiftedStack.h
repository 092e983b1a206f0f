#pragma once
// The stacking benchmarks' run: 200 generated grey 640 × 480 PNG frames, every one used,
// with shifts of a few pixels, as if aligned.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PngSequence.h"
#include "QuietHost.h"
#include "engine/Engine.h"
#include "registration/Ranking.h"

namespace corvane::bench {

inline void PrepareShiftedStack(Engine& engine, const std::vector<std::string>& files) {
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    s.batchMode = true;
    if (engine.Select(files) != SelectionOutcome::Sequence) std::exit(1);
    const int frames = s.frameCount;  // files, or the frames of one video
    for (int i = 0; i < frames; ++i) {
        PointResult& p = s.frames.point(i, 0);
        p.dx = i % 7 - 3;
        p.dy = i % 5 - 2;
        p.quality = 1;
        s.rankList[i] = {i, 1.0f, 0, 0, 0};
    }
    s.WorkflowStage = 5;
    RankAfterAlignment(engine.context(), 0);
    c.StackSlider.position = c.StackSlider.tag = frames - 1;
}

// An engine with the benchmark's frames selected and prepared; stores and working files
// in the temporary folder.
class ShiftedStackEngine {
public:
    static constexpr int kFrames = 200, kWidth = 640, kHeight = 480;

    ShiftedStackEngine() : engine_(host_, Paths()) {
        const auto dir = std::filesystem::temp_directory_path();
        PrepareShiftedStack(engine_, MakePngSequence(dir / "corvane-bench-calibration", kFrames, kWidth, kHeight));
    }
    Engine& engine() { return engine_; }
    Context& context() { return engine_.context(); }
    Controls& controls() { return engine_.controls(); }
    ProcessingState& state() { return engine_.state(); }

private:
    static Engine::Paths Paths() {
        const auto dir = std::filesystem::temp_directory_path();
        Engine::Paths paths;
        paths.registryFile = dir / "corvane-bench-registry.ini";
        paths.recentFile = dir / "corvane-bench-mru.ini";
        paths.workingFolder = dir / "corvane-bench-work";
        std::filesystem::create_directories(paths.workingFolder);
        return paths;
    }
    QuietHost host_;
    Engine engine_;
};

}  // namespace corvane::bench
