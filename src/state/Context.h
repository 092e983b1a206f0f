#pragma once
#include <filesystem>
#include <string>

#include "state/Controls.h"
#include "state/Host.h"
#include "state/ProcessingState.h"
#include "state/RecentFiles.h"
#include "state/Registry.h"

namespace corvane {

struct FftWorkspace;
class ParallelColumns;
struct SourceReaders;
struct WaveletWork;

// What an operation works on: the state, the form model, the person (through the
// host) and the stores that outlive a run. The Engine owns all of them.
struct Context {
    ProcessingState& state;
    Controls& controls;
    Host& host;
    RegistryStore& registry;
    RecentFiles& recent;
    std::filesystem::path workingFolder;  // settings, schemes and scratch files live here
    FftWorkspace* fft = nullptr;          // the transform planes of registration
    ParallelColumns* parallel = nullptr;  // a second core for pixel loops (null: one thread)
    SourceReaders* sources = nullptr;     // the open SER file (null: no source reader)
    WaveletWork* wavelet = nullptr;       // kernels, flags and display of the wavelet stage

    // Puts a question, or, in batch mode, takes its fallback answer without asking.
    Answer Ask(const Question& q) {
        if (state.batchMode) return {q.fallback, q.checkBoxInitial};
        return host.ask(q);
    }
};

}  // namespace corvane
