#include "engine/Engine.h"

namespace corvane {

Engine::Engine(Host& host, const Paths& paths)
    : state_(std::make_unique<ProcessingState>()),
      controls_(std::make_unique<Controls>()),
      fft_(std::make_unique<FftWorkspace>()),
      registry_(paths.registryFile),
      recent_(paths.recentFile),
      context_{*state_, *controls_, host, registry_, recent_, paths.workingFolder, fft_.get()} {
    state_->SetLuminanceWeights(controls_->LumiRed.value, controls_->LumiGreen.value, controls_->LumiBlue.value);
}

SelectionOutcome Engine::Select(const std::vector<std::string>& files, SourceType type, FileOrder order) {
    return SelectFrames(context_, files, type, order);
}

}  // namespace corvane
