#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "input/SelectFrames.h"
#include "input/SourceReaders.h"
#include "registration/FftWorkspace.h"
#include "state/ParallelColumns.h"
#include "state/Context.h"
#include "state/Controls.h"
#include "state/ProcessingState.h"
#include "state/RecentFiles.h"
#include "state/Registry.h"
#include "state/WindowSettings.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

// Owns the one ProcessingState, the form model and the stores, and is what the front
// ends call. The front end supplies the Host.
class Engine {
public:
    struct Paths {
        std::filesystem::path registryFile = RegistryStore::DefaultPath();
        std::filesystem::path recentFile = RecentFiles::DefaultPath();
        std::filesystem::path workingFolder = std::filesystem::current_path();
        // The window's settings file, the language files and their templates, and the
        // panel layouts: the per-user configuration folder, beside the registry store.
        std::filesystem::path settingsFolder = RegistryStore::DefaultPath().parent_path();
    };

    explicit Engine(Host& host) : Engine(host, Paths{}) {}
    Engine(Host& host, const Paths& paths);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    ProcessingState& state() { return *state_; }
    Controls& controls() { return *controls_; }
    Context& context() { return context_; }
    const Paths& paths() const { return paths_; }
    FftWorkspace& fft() { return *fft_; }
    WaveletWork& wavelet() { return *wavelet_; }

    // Restores the window settings an earlier run stored and carries the remembered
    // choices into their controls: the quality method, the align-box size, the wavelet
    // filter and the processing area ("Hold settings").
    LoadedSettings RestoreSettings(const std::filesystem::path& file);

    // Makes the files the frame source (see SelectFrames).
    SelectionOutcome Select(const std::vector<std::string>& files, SourceType type = kTypeUnknown,
                            FileOrder order = FileOrder::AsGiven);

private:
    Paths paths_;
    std::unique_ptr<ProcessingState> state_;
    std::unique_ptr<Controls> controls_;
    std::unique_ptr<FftWorkspace> fft_;
    std::unique_ptr<ParallelColumns> parallel_;
    std::unique_ptr<SourceReaders> sources_;
    std::unique_ptr<WaveletWork> wavelet_;
    RegistryStore registry_;
    RecentFiles recent_;
    Context context_;
};

}  // namespace corvane
