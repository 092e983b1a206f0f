#pragma once
// The stacking benchmarks' run: every frame of a selection used, with shifts of a few
// pixels, as if aligned.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "registration/Ranking.h"

namespace corvane::bench {

inline void PrepareShiftedStack(Engine& engine, const std::vector<std::string>& files) {
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    s.batchMode = true;
    if (engine.Select(files) != SelectionOutcome::Sequence) std::exit(1);
    const int frames = static_cast<int>(files.size());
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

}  // namespace corvane::bench
