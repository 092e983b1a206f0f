#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "input/PngFile.h"
#include "registration/Ranking.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

namespace corvane::test {

// An Engine whose stores and working folder live in a fresh temporary folder, with a
// scripted host.
class EngineFixture : public ::testing::Test {
protected:
    EngineFixture() {
        Engine::Paths paths;
        paths.registryFile = dir / "config/registry.ini";
        paths.recentFile = dir / "config/MRU.ini";
        paths.workingFolder = dir.path();
        engine = std::make_unique<Engine>(host, paths);
    }

    ProcessingState& state() { return engine->state(); }
    Controls& controls() { return engine->controls(); }
    Context& ctx() { return engine->context(); }

    // Writes the frames as 8-bit PNG files f1000.png, f1001.png … in the fixture's folder.
    std::vector<std::string> writePngs(const std::vector<Bitmap24>& frames, bool grey = false) {
        std::vector<std::string> names;
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto p = dir / ("f" + std::to_string(1000 + i) + ".png");
            WritePng8(p, frames[i], grey, kPngFastCompression);
            names.push_back(p.string());
        }
        return names;
    }
    // Writes the frames and selects them as a sequence (without questions).
    void selectFrames(const std::vector<Bitmap24>& frames) {
        const std::vector<std::string> names = writePngs(frames);
        state().batchMode = true;
        ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
        state().batchMode = false;
    }

    // Grey frames written and selected as if aligned and ranked: every one at shift 0 with
    // quality 1, all of them to be stacked.
    void selectUnshifted(const std::vector<Bitmap24>& frames) {
        state().batchMode = true;
        ASSERT_EQ(engine->Select(writePngs(frames, true)), SelectionOutcome::Sequence);
        ProcessingState& s = state();
        for (size_t i = 0; i < frames.size(); ++i) {
            PointResult& p = s.frames.point(i, 0);
            p = {};
            p.quality = 1;
            s.rankList[i] = {static_cast<int>(i), 1.0f, 0, 0, 0};
        }
        s.WorkflowStage = 4;
        RankAfterAlignment(ctx(), 0);
        controls().StackSlider.position = controls().StackSlider.tag = static_cast<int>(frames.size()) - 1;
    }

    TempDir dir;
    ScriptedHost host;
    std::unique_ptr<Engine> engine;
};

}  // namespace corvane::test
