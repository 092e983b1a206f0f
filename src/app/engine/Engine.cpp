#include "engine/Engine.h"

#include <algorithm>

#include "registration/Alignment.h"
#include "registration/Quality.h"
#include "stacking/Stacking.h"

namespace corvane {

Engine::Engine(Host& host, const Paths& paths)
    : paths_(paths),
      state_(std::make_unique<ProcessingState>()),
      controls_(std::make_unique<Controls>()),
      fft_(std::make_unique<FftWorkspace>()),
      parallel_(std::make_unique<ParallelColumns>()),
      sources_(std::make_unique<SourceReaders>()),
      wavelet_(std::make_unique<WaveletWork>()),
      registry_(paths.registryFile),
      recent_(paths.recentFile),
      context_{*state_, *controls_, host, registry_, recent_, paths.workingFolder, fft_.get(),
               parallel_.get(), sources_.get(), wavelet_.get()} {
    // Settings that cannot be stored are said once; the work goes on without them.
    registry_.onProblem = [&host](const std::string& reason) {
        host.message("Settings", reason + "\nThis run goes on without storing its settings.");
    };
    state_->SetLuminanceWeights(controls_->LumiRed.value, controls_->LumiGreen.value, controls_->LumiBlue.value);
    InitWaveletStage(context_);
}

LoadedSettings Engine::RestoreSettings(const std::filesystem::path& file) {
    Controls& c = *controls_;
    const LoadedSettings loaded = LoadWindowSettings(file, c);
    // The hidden twins carry the visible choices from run to run.
    ChangeQualityMethod(context_, c.CopyAlignmethods.itemIndex);
    c.FFT_Group.itemIndex = std::clamp(c.CopyFFT_Group.itemIndex, 0, 4);
    Change_FFTGroup(context_, c.FFT_Group.itemIndex);
    if (c.CopyConvolveMethod.itemIndex == 1) {
        c.ConvolveMethod.itemIndex = 1;
        ConvolvemethodClick(context_);
    }
    ChooseStartProcessArea(c, *state_);
    return loaded;
}

SelectionOutcome Engine::Select(const std::vector<std::string>& files, SourceType type, FileOrder order) {
    const SelectionOutcome outcome = SelectFrames(context_, files, type, order);
    // A single still image is stacked at once and goes on to the wavelets.
    if (outcome == SelectionOutcome::SingleImage) Stacking(context_);
    return outcome;
}

}  // namespace corvane
