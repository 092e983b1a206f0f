#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Engine.h"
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

    TempDir dir;
    ScriptedHost host;
    std::unique_ptr<Engine> engine;
};

}  // namespace corvane::test
