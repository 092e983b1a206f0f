#include "project/BatchRunner.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "input/SelectFrames.h"
#include "multipoint/PointsFile.h"
#include "project/BatchFile.h"
#include "project/ProjectFile.h"
#include "registration/Alignment.h"
#include "registration/Optimiser.h"
#include "registration/Ranking.h"
#include "registration/Reference.h"
#include "stacking/StackOutputs.h"
#include "stacking/Stacking.h"
#include "state/Failure.h"
#include "state/TextUtil.h"
#include "wavelets/SchemeFile.h"
#include "wavelets/WaveletSave.h"
#include "wavelets/WaveletStage.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPanelTitle = "Batch processing";

// Sets the batch mode flag for one operation and puts the previous value back, so a
// run started in batch mode (command line) stays in it.
class BatchModeScope {
public:
    BatchModeScope(ProcessingState& s, bool on) : s_(s), previous_(s.batchMode) {
        if (on) s_.batchMode = true;
    }
    ~BatchModeScope() { s_.batchMode = previous_; }
    BatchModeScope(const BatchModeScope&) = delete;
    BatchModeScope& operator=(const BatchModeScope&) = delete;

private:
    ProcessingState& s_;
    bool previous_;
};

// The save writers give the file their own lower-case extension; the batch line's
// spelling ("JUP.FIT") is what the file is called in the end.
std::vector<fs::path> KeepExtensionSpelling(std::vector<fs::path> written, const fs::path& wanted) {
    const std::string ext = wanted.extension().string();
    for (fs::path& p : written) {
        const std::string have = p.extension().string();
        if (have == ext || !EqualsNoCase(have, ext)) continue;
        fs::path renamed = p;
        renamed.replace_extension(ext);
        std::error_code ec;
        fs::rename(p, renamed, ec);
        if (!ec) p = renamed;
    }
    return written;
}

StackSaveType StackTypeForBatch(const std::string& name) {
    const std::string ext = ToUpper(fs::path(name).extension().string());
    if (ext == ".BMP") return StackSaveType::Bmp;
    if (ext == ".JPG") return StackSaveType::Jpeg;
    if (ext == ".FIT") return StackSaveType::Fit32;  // "FIT (32-bit)"
    if (ext == ".TIF") return StackSaveType::Tiff;
    if (ext == ".PNG") return StackSaveType::Png16;
    return StackSaveTypeFromName(name);
}

WaveletSaveType WaveletTypeForBatch(const std::string& name) {
    const std::string ext = ToUpper(fs::path(name).extension().string());
    if (ext == ".BMP") return WaveletSaveType::Bmp;
    if (ext == ".JPG") return WaveletSaveType::Jpeg;
    if (ext == ".FIT") return WaveletSaveType::Fit;
    if (ext == ".TIF") return WaveletSaveType::Tiff;
    if (ext == ".PNG") return WaveletSaveType::Png;
    return WaveletSaveTypeFromName(name);
}

}  // namespace

BatchLine SplitBatchLine(const std::string& line) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) return {ToUpper(line), {}};
    return {ToUpper(line.substr(0, blank)), ToUpper(line.substr(blank + 1))};
}

// Batch lines are upper-cased before they are run, so a name written "jup.fit" arrives
// as "JUP.FIT". Each component is looked up in its folder without regard to case; an
// exact spelling wins, and a name nothing matches stays as written (a new file then
// gets the upper-case name).
fs::path ResolveBatchPath(const fs::path& folder, const std::string& name) {
    const fs::path given(name);
    fs::path result = given.is_absolute() ? given.root_path() : folder;
    bool searching = true;
    for (const fs::path& part : given.relative_path()) {
        const std::string text = part.string();
        if (!searching || text == "." || text == ".." || text.empty()) {
            result /= part;
            continue;
        }
        std::error_code ec;
        if (fs::exists(result / part, ec)) {
            result /= part;
            continue;
        }
        std::string match;
        for (const auto& entry : fs::directory_iterator(result.empty() ? fs::path(".") : result, ec)) {
            const std::string entryName = entry.path().filename().string();
            if (EqualsNoCase(entryName, text) && (match.empty() || entryName < match)) match = entryName;
        }
        if (match.empty()) searching = false;
        result /= match.empty() ? part : fs::path(match);
    }
    return result;
}

BatchRunner::BatchRunner(Context& ctx) : ctx_(ctx) {}

const std::vector<BatchRunner::Command>& BatchRunner::Commands() {
    // Add a command here; words not listed are ignored (USERDIR, comments, typos).
    static const std::vector<Command> table = {
        {"PAUSE", &BatchRunner::Pause},
        {"SELECT", &BatchRunner::Select},
        {"LOADCAP", &BatchRunner::LoadCap},
        {"ALIGN", &BatchRunner::Align},
        {"LIMIT", &BatchRunner::Limit},
        {"CREATEREF", &BatchRunner::CreateRef},
        {"OPTIMIZE", &BatchRunner::Optimize},
        {"OPTIMIZE_STACK", &BatchRunner::OptimizeStack},
        {"STACK", &BatchRunner::Stack},
        {"LOADWVS", &BatchRunner::LoadWvs},
        {"REALIGN", &BatchRunner::Realign},
        {"SAVESTACK", &BatchRunner::SaveStack},
        {"SAVEPROJECT", &BatchRunner::SaveProject},
        {"SAVEWAVELET", &BatchRunner::SaveWavelet},
    };
    return table;
}

void BatchRunner::CopyScratch() { runList = ctx_.state.batchRecording; }

void BatchRunner::ClearScratch() { ctx_.state.batchRecording.clear(); }

void BatchRunner::Save(const fs::path& path) const { WriteBatchFile(WithBatchExtension(path), runList); }

void BatchRunner::Load(const fs::path& path) {
    const fs::path file = WithBatchExtension(path);
    runList = ReadBatchFile(file);
    commandsRun_ = 0;
    std::error_code ec;
    batchFolder_ = fs::absolute(file, ec).parent_path();
}

BatchStatus BatchRunner::Run() {
    size_t start = 0;
    if (runCaption_ == "Continue") {
        start = static_cast<size_t>(resumeIndex_);
        resumeIndex_ = 0;
        runCaption_ = "RUN";
        runPressed_ = false;
    }
    // The list may change while the operations pump events: read it by index.
    for (size_t i = start; i < runList.size(); ++i) {
        currentLine_ = static_cast<int>(i);
        const std::string text = runList[i];
        const BatchLine line = SplitBatchLine(text);
        const auto& table = Commands();
        const auto command =
            std::find_if(table.begin(), table.end(), [&](const Command& c) { return line.word == c.word; });
        if (command == table.end()) continue;
        ++commandsRun_;
        Step step = Step::Stop;
        try {
            step = (this->*command->handler)(line.argument);
        } catch (const Failure& f) {
            ctx_.host.message(f.title(), f.text());
        } catch (const std::exception& e) {
            // A file system error or the like ends the run like a failing operation.
            ctx_.host.message(kPanelTitle, text + ": " + e.what());
        }
        if (step == Step::Stop) return BatchStatus::Failed;
        if (step == Step::Pause) {
            resumeIndex_ = static_cast<int>(i + 1);
            runCaption_ = "Continue";
            runPressed_ = true;
            return BatchStatus::Paused;
        }
    }
    return BatchStatus::Finished;
}

bool BatchRunner::WholeNumber(const std::string& argument, int& n) {
    // Surrounding blanks are allowed, anything else makes the runtime's conversion error.
    const size_t first = argument.find_first_not_of(' ');
    const size_t last = argument.find_last_not_of(' ');
    const std::string digits = first == std::string::npos ? "" : argument.substr(first, last - first + 1);
    bool ok = !digits.empty();
    const size_t signEnd = ok && (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
    ok = ok && digits.size() > signEnd &&
         std::all_of(digits.begin() + static_cast<long>(signEnd), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (ok) {
        errno = 0;
        const long long v = std::strtoll(digits.c_str(), nullptr, 10);
        ok = errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
        n = static_cast<int>(v);
    }
    if (!ok) ctx_.host.message("Error", "'" + argument + "' is not a valid integer value");
    return ok;
}

bool BatchRunner::AskFile(const std::string& word, std::string& file) {
    if (!chooseFile) {
        ctx_.host.message(kPanelTitle, word + " needs a file name: there is no dialog to ask for one");
        return false;
    }
    file = chooseFile(word);
    return true;
}

fs::path BatchRunner::CurrentFolder() const {
    if (!ctx_.state.folder.empty()) return ctx_.state.folder;
    std::error_code ec;
    return fs::current_path(ec);
}

BatchRunner::Step BatchRunner::NotAvailable(const std::string& word) {
    ctx_.host.message(kPanelTitle, word + " is not available yet");
    return Step::Stop;
}

BatchRunner::Step BatchRunner::Pause(const std::string&) { return Step::Pause; }

BatchRunner::Step BatchRunner::Select(const std::string& argument) {
    ProcessingState& s = ctx_.state;
    std::vector<std::string> files;
    FileOrder order = FileOrder::AsGiven;
    if (argument.empty()) {
        std::string chosen;
        if (!AskFile("SELECT", chosen)) return Step::Stop;
        if (chosen.empty()) return Step::Next;
        files = {chosen};
        order = FileOrder::DialogOrder;
    } else {
        std::error_code ec;
        const fs::path base = selectFolder.empty() ? fs::current_path(ec) : selectFolder;
        files = {ResolveBatchPath(base, argument).string()};
    }
    const BatchModeScope batch(s, !argument.empty());
    if (!argument.empty()) s.silentFiles = files;
    const SelectionOutcome outcome = SelectFrames(ctx_, files, kTypeUnknown, order);
    if (outcome == SelectionOutcome::Failed) return Step::Stop;
    // A single still image is stacked at once, as a selection by hand does.
    if (outcome == SelectionOutcome::SingleImage) Stacking(ctx_);
    return Step::Next;
}

BatchRunner::Step BatchRunner::LoadCap(const std::string& argument) {
    std::string file;
    if (argument.empty()) {
        if (!AskFile("LOADCAP", file)) return Step::Stop;
        if (file.empty()) return Step::Next;
    } else {
        // The recorded line names the file without its folder: it lies beside the frames
        // (where "Save Points" proposes it), else beside the batch file.
        std::error_code ec;
        std::vector<fs::path> folders = {CurrentFolder()};
        if (!batchFolder_.empty()) folders.push_back(batchFolder_);
        folders.push_back(selectFolder.empty() ? fs::current_path(ec) : selectFolder);
        for (const fs::path& folder : folders) {
            const fs::path candidate = ResolveBatchPath(folder, argument);
            if (fs::is_regular_file(candidate, ec)) {
                file = candidate.string();
                break;
            }
        }
        if (file.empty()) {
            ctx_.host.message(kPanelTitle, "LOADCAP: the alignment points file " + argument + " does not exist");
            return Step::Stop;
        }
    }
    ProcessingState& s = ctx_.state;
    const BatchModeScope batch(s, !argument.empty());
    PointsFileContent content;
    if (!ReadPointsFile(ctx_, file, content)) return Step::Stop;
    // The points are for multipoint alignment: a run set to another method switches.
    if (s.alignMethod != 1) Change_alignmethod(ctx_, 1);
    ApplyPointsFile(ctx_, content, file);
    // The points of a batch are fixed: a stray click adds none.
    s.alignPoints.locked = true;
    return Step::Next;
}

BatchRunner::Step BatchRunner::SaveProject(const std::string& argument) {
    std::string file = argument.empty() ? std::string() : ResolveBatchPath(CurrentFolder(), argument).string();
    if (argument.empty()) {
        if (!AskFile("SAVEPROJECT", file)) return Step::Stop;
        if (file.empty()) return Step::Next;
    }
    const BatchModeScope batch(ctx_.state, !argument.empty());
    // The chosen name less its extension is the base of both project files.
    return ProjectSaving(ctx_, fs::path(file).replace_extension()) ? Step::Next : Step::Stop;
}

BatchRunner::Step BatchRunner::Align(const std::string&) {
    ProcessingState& s = ctx_.state;
    // A replay has no click: selection leaves no feature, and the feature that needs
    // none is the centre of gravity, taken as when its option is switched on.
    if (s.alignMethod == 0 && ctx_.controls.GravityCentre.checked && s.WorkflowStage < 4) CalcGravityCentre(ctx_);
    return AlignAll(ctx_) ? Step::Next : Step::Stop;
}

BatchRunner::Step BatchRunner::Limit(const std::string& argument) {
    int n = 0;
    if (!WholeNumber(argument, n)) return Step::Stop;
    if (!ctx_.controls.LimitButton.enabled) {
        ctx_.host.message(kPanelTitle, "LIMIT needs aligned frames");
        return Step::Stop;
    }
    // The argument is the last rank kept, as the limit records it; below 1 keeps all.
    const int last = std::max(0, ctx_.state.lastFrameIndex);
    ChangePreviewSlider(ctx_, n < 1 ? last : std::min(n, last));
    Setlimit(ctx_);
    return Step::Next;
}

BatchRunner::Step BatchRunner::CreateRef(const std::string& argument) {
    int n = 0;
    if (!WholeNumber(argument, n)) return Step::Stop;
    ctx_.controls.Refframes.setValue(n);
    const BatchModeScope batch(ctx_.state, true);
    return Make_Reference(ctx_) ? Step::Next : Step::Stop;
}

BatchRunner::Step BatchRunner::Optimize(const std::string&) { return Call_optimize(ctx_) ? Step::Next : Step::Stop; }

BatchRunner::Step BatchRunner::OptimizeStack(const std::string&) {
    return CALL_OPTIMIZE_STACK(ctx_) ? Step::Next : Step::Stop;
}

BatchRunner::Step BatchRunner::Realign(const std::string&) { return Restart_Optimizer(ctx_) ? Step::Next : Step::Stop; }

BatchRunner::Step BatchRunner::Stack(const std::string& argument) {
    Controls& c = ctx_.controls;
    // Optional: an empty or unreadable number stacks with the current setting.
    char* end = nullptr;
    const long n = std::strtol(argument.c_str(), &end, 10);
    const bool number = !argument.empty() && end && *end == '\0';
    if (number && n > 0 && n < c.StackSlider.maxValue) {
        c.Showstackcount.checked = false;
        LimitStackChange(ctx_, static_cast<int>(n));
    }
    return Start_Stacking(ctx_) ? Step::Next : Step::Stop;
}

BatchRunner::Step BatchRunner::LoadWvs(const std::string& argument) {
    std::string file = argument.empty() ? std::string() : ResolveBatchPath(ctx_.workingFolder, argument).string();
    if (argument.empty()) {
        if (!AskFile("LOADWVS", file)) return Step::Stop;
        if (file.empty()) return Step::Next;
    }
    if (!ctx_.wavelet) return NotAvailable("LOADWVS");
    const BatchModeScope batch(ctx_.state, !argument.empty());
    TabSheet4Enter(ctx_);  // a new stack reaches the layers first
    if (!LoadWscheme(ctx_, file)) return Step::Stop;
    Calc_Waveletlayers(ctx_);
    return Step::Next;
}

BatchRunner::Step BatchRunner::SaveStack(const std::string& argument) {
    std::string file = argument.empty() ? std::string() : ResolveBatchPath(CurrentFolder(), argument).string();
    if (argument.empty()) {
        if (!AskFile("SAVESTACK", file)) return Step::Stop;
        if (file.empty()) return Step::Next;
    }
    const BatchModeScope batch(ctx_.state, !argument.empty());
    const auto written = KeepExtensionSpelling(SaveStackImage(ctx_, StackTypeForBatch(file), file), file);
    return written.empty() ? Step::Stop : Step::Next;
}

BatchRunner::Step BatchRunner::SaveWavelet(const std::string& argument) {
    std::string file = argument.empty() ? std::string() : ResolveBatchPath(CurrentFolder(), argument).string();
    if (argument.empty()) {
        if (!AskFile("SAVEWAVELET", file)) return Step::Stop;
        if (file.empty()) return Step::Next;
    }
    if (!ctx_.wavelet) return NotAvailable("SAVEWAVELET");
    const BatchModeScope batch(ctx_.state, !argument.empty());
    TabSheet4Enter(ctx_);
    WaveletWork& work = *ctx_.wavelet;
    const auto written = SaveWaveletImage(ctx_, WaveletTypeForBatch(file), file, work.display,
                                          [&] { CALL_DOALL(ctx_); }, work.fullyProcessed);
    return KeepExtensionSpelling(written, file).empty() ? Step::Stop : Step::Next;
}

}  // namespace corvane
