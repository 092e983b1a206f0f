#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "state/Context.h"

namespace corvane {

// One run-list line: the command word is the text before the first blank, the argument
// everything after it; both upper case. A line without a blank has an empty argument.
struct BatchLine {
    std::string word;
    std::string argument;
};
BatchLine SplitBatchLine(const std::string& line);

// Finds the file an upper-cased batch argument names on a file system whose names are
// case-sensitive. Relative names start at `folder`. Component by component, an entry
// spelt exactly as written wins, otherwise the entry whose name matches without regard
// to case (the first in byte order when several do); from the first component that
// matches nothing the rest is kept as written, so a new file is created under the
// upper-cased name.
std::filesystem::path ResolveBatchPath(const std::filesystem::path& folder, const std::string& name);

enum class BatchStatus {
    Finished,  // every line ran
    Paused,    // stopped after a PAUSE line; the next Run continues after it
    Failed,    // a conversion error or a failing operation ended the run (already told)
};

// The batch panel without its window: the run list, the scratch list (the state's
// batchRecording, filled by the operations themselves), and the replay of the run list
// with the same operations the buttons call, on the interface thread.
class BatchRunner {
public:
    explicit BatchRunner(Context& ctx);

    // The run list, one command line per entry (the panel's editor).
    std::vector<std::string> runList;

    // Stand-in for the file dialogs of SELECT, LOADCAP, LOADWVS, SAVESTACK and SAVEWAVELET
    // without an argument: receives the command word and returns the chosen file, ""
    // when cancelled (the line then does nothing). Without it such a line is told
    // through the host and ends the run, as there is nobody to ask.
    std::function<std::string(const std::string& word)> chooseFile;

    // Where relative SELECT names start (the process's current folder when empty).
    std::filesystem::path selectFolder;

    // The command buttons: append one line to the run list ("SELECT ", "ALIGN", …).
    void AppendCommand(const std::string& text) { runList.push_back(text); }
    // "Copy ->": the run list becomes the scratch lines.
    void CopyScratch();
    // "Clear": empties the scratch list.
    void ClearScratch();
    // "Clear batch": empties the run list.
    void ClearRunList() { runList.clear(); }
    // "Save" and "Load" (".c5b" added to a name without extension). Both throw Failure
    // when the file cannot be written or read; Load leaves the run list unchanged then.
    void Save(const std::filesystem::path& path) const;
    void Load(const std::filesystem::path& path);

    // "Run" (batchrunClick): from line 0, or from the resume index when the caption is
    // "Continue"; ends at the last line, after a PAUSE line, or at the first failure.
    BatchStatus Run();

    const std::string& runCaption() const { return runCaption_; }  // "RUN" or "Continue"
    bool runPressed() const { return runPressed_; }
    int resumeIndex() const { return resumeIndex_; }  // 0 when no run is paused
    int currentLine() const { return currentLine_; }  // the line running or last run, −1 before any
    // Lines that named a command, since the list was loaded (a list of anything else runs nothing).
    int commandsRun() const { return commandsRun_; }

private:
    enum class Step { Next, Pause, Stop };
    using Handler = Step (BatchRunner::*)(const std::string& argument);
    struct Command {
        const char* word;
        Handler handler;
    };
    static const std::vector<Command>& Commands();

    Step Pause(const std::string&);
    Step Select(const std::string& argument);
    Step LoadCap(const std::string& argument);
    Step Align(const std::string&);
    Step Limit(const std::string& argument);
    Step CreateRef(const std::string& argument);
    Step Optimize(const std::string&);
    Step OptimizeStack(const std::string&);
    Step Stack(const std::string& argument);
    Step LoadWvs(const std::string& argument);
    Step Realign(const std::string&);
    Step SaveStack(const std::string& argument);
    Step SaveProject(const std::string&);
    Step SaveWavelet(const std::string& argument);

    // The whole number of a LIMIT or CREATEREF line; false after telling the
    // conversion error.
    bool WholeNumber(const std::string& argument, int& n);
    // The file of a line without argument from chooseFile; false when the run must end.
    bool AskFile(const std::string& word, std::string& file);
    // The folder SAVESTACK and SAVEWAVELET write to: the folder of the current frames.
    std::filesystem::path CurrentFolder() const;
    Step NotAvailable(const std::string& word);

    Context& ctx_;
    std::string runCaption_ = "RUN";
    bool runPressed_ = false;
    int resumeIndex_ = 0;
    int currentLine_ = -1;
    int commandsRun_ = 0;
    std::filesystem::path batchFolder_;  // folder of the batch file loaded last (empty: none)
};

}  // namespace corvane
