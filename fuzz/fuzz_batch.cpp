// libFuzzer entry for the batch files (".c5b"), the argument lists (".cco") and the
// batch's file names: the input is the file's text, loaded by the batch panel, saved
// and loaded again, opened as an argument list, its arguments resolved in a small tree
// of the private folder whose names differ in case, and its lines run on an engine with
// nothing selected (lines that would process frames are left out).
//   - A text without NUL loads; its lines hold no line break and, joined with line
//     breaks, give the text back. Saving and loading gives the same lines.
//   - A line splits into an upper-case word without blank and its upper-case argument.
//   - A resolved name stays below the folder it starts from, has as many components as
//     the name, each the same but for case, and names an entry of the tree whenever one
//     matches without regard to case (the one spelt exactly, if there is one).
//   - A run stops after every PAUSE line and goes on after it, and ends at the first
//     LIMIT line (nothing is aligned), with a message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzFrames.h"
#include "project/BatchFile.h"
#include "project/BatchRunner.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

// The tree names are resolved in: folders and files whose names differ only in case.
const char* const kTree[] = {"Frames/Jupiter.avi", "Frames/jupiter.AVI", "frames/moon.png", "Scheme.cwv",
                             "scheme.CWV",         "Deep/Er/File.txt",   "Run.C5B"};
constexpr std::string_view kRunBatch = "SELECT FRAMES/MOON.PNG\r\nPAUSE\r\nLIMIT 5\r\n";

void MakeTree(const fuzz::PrivateFolder& folder) {
    for (const char* name : kTree) folder.write(folder / name, name == std::string("Run.C5B") ? kRunBatch : "x");
}

// Every entry of the tree, relative to the folder.
std::vector<std::string> TreeEntries(const fs::path& root) {
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root))
        entries.push_back(fs::relative(e.path(), root).string());
    return entries;
}

// Whether the name is relative and climbs no higher than where it starts.
bool StaysBelow(const std::string& name) {
    const fs::path p(name);
    if (p.has_root_path()) return false;
    int depth = 0;
    for (const fs::path& part : p) {
        if (part == "..") --depth;
        else if (part != "." && !part.empty()) ++depth;
        if (depth < 0) return false;
    }
    return true;
}

// Whether every component is a plain name (no ".", "..", doubled or trailing slash).
bool Plain(const std::string& name) {
    if (name.empty() || name.back() == '/' || name.find("//") != std::string::npos) return false;
    for (const fs::path& part : fs::path(name))
        if (part == "." || part == ".." || part.empty()) return false;
    return true;
}

void CheckResolve(const fs::path& root, const std::vector<std::string>& entries, const std::string& name) {
    if (!StaysBelow(name)) return;
    const fs::path r = ResolveBatchPath(root, name);
    const fs::path given(name);
    std::vector<fs::path> rParts, gParts;
    for (const fs::path& part : r.lexically_relative(root)) rParts.push_back(part);
    for (const fs::path& part : given.relative_path()) gParts.push_back(part);
    if (gParts.empty()) {
        if (r != root) __builtin_trap();
        return;
    }
    if (rParts.size() != gParts.size()) __builtin_trap();
    for (size_t i = 0; i < rParts.size(); ++i)
        if (!EqualsNoCase(rParts[i].string(), gParts[i].string())) __builtin_trap();
    if (!Plain(name)) return;
    // The same walk over the list of entries: per component the exact spelling, else the
    // first match in byte order, and once nothing matches, the rest as written.
    std::string expected;
    bool searching = true;
    for (const fs::path& part : gParts) {
        const std::string next = expected.empty() ? part.string() : expected + "/" + part.string();
        if (searching && std::find(entries.begin(), entries.end(), next) == entries.end()) {
            std::string best;
            for (const std::string& e : entries)
                if (fs::path(e).parent_path() == fs::path(expected) && EqualsNoCase(fs::path(e).filename().string(), part.string()) &&
                    (best.empty() || e < best))
                    best = e;
            if (!best.empty()) {
                expected = best;
                continue;
            }
            searching = false;
        }
        expected = next;
    }
    if (r.lexically_relative(root).string() != expected) __builtin_trap();
    std::error_code ec;
    if (searching != fs::exists(r, ec)) __builtin_trap();
}

// The text as lines: CR LF, LF and CR each end one; a last line break adds no line.
void CheckLines(const std::string& text, const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
        joined += line + "\n";
    }
    std::string normal;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        normal += text[i] == '\r' ? '\n' : text[i];
    }
    if (!normal.empty() && normal.back() != '\n') normal += '\n';
    if (joined != normal) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    static const fuzz::PrivateFolder folder("batch");
    static fuzz::QuietHost host;
    static const bool tree = (MakeTree(folder), true);
    (void)tree;
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngine(folder, host);
    const fs::path file = folder / "input.c5b", copy = folder / "copy.c5b", list = folder / "input.cco";
    const fuzz::RemoveOnExit cleanup({file, copy, list});

    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!folder.write(file, text) || !folder.write(list, text)) return 0;

    // Load (the extension is added to a bare name), save, load again.
    Context& ctx = engine->context();
    BatchRunner runner(ctx);
    try {
        runner.Load(folder / "input");
    } catch (const Failure& f) {
        if (text.find('\0') == std::string::npos || f.title() != "Batch file" || !runner.runList.empty()) __builtin_trap();
        return 0;
    }
    if (text.find('\0') != std::string::npos) __builtin_trap();
    CheckLines(text, runner.runList);
    runner.Save(folder / "copy");
    std::string expected;
    for (const std::string& line : runner.runList) expected += line + "\r\n";
    if (ReadWholeFile(copy) != expected) __builtin_trap();
    BatchRunner reloaded(ctx);
    reloaded.Load(copy);
    if (reloaded.runList != runner.runList) __builtin_trap();

    // The lines' words and arguments, and the names they give.
    const std::vector<std::string> entries = TreeEntries(folder.path());
    for (size_t i = 0; i < runner.runList.size(); ++i) {
        const std::string& line = runner.runList[i];
        const BatchLine split = SplitBatchLine(line);
        if (split.word.find(' ') != std::string::npos || split.word != ToUpper(split.word)) __builtin_trap();
        if (split.argument != ToUpper(split.argument)) __builtin_trap();
        if (line.find(' ') != std::string::npos && split.word + " " + split.argument != ToUpper(line)) __builtin_trap();
        if (line.find(' ') == std::string::npos && (split.word != ToUpper(line) || !split.argument.empty()))
            __builtin_trap();
        if (i < 32) {
            CheckResolve(folder.path(), entries, split.argument);
            CheckResolve(folder.path(), entries, line);
        }
    }

    // An argument list: its first line names the batch to run.
    const std::vector<std::string> names = ReadBatchFile(list);
    if (names != runner.runList) __builtin_trap();
    if (!names.empty() && EqualsNoCase(fs::path(names[0]).extension().string(), ".c5b") && StaysBelow(names[0])) {
        const fs::path named = folder / names[0];
        std::error_code ec;
        if (fs::is_regular_file(named, ec)) {
            BatchRunner fromList(ctx);
            fromList.Load(named);
            if (fromList.runList != ReadBatchFile(named)) __builtin_trap();
        }
    }

    // A run of the lines that need no frames: PAUSE, LIMIT and words that are no command.
    static const char* const kProcessing[] = {"SELECT",  "LOADCAP",   "ALIGN",       "CREATEREF",  "OPTIMIZE",
                                              "OPTIMIZE_STACK", "STACK", "LOADWVS", "REALIGN", "SAVESTACK",
                                              "SAVEPROJECT", "SAVEWAVELET"};
    BatchRunner run(ctx);
    for (const std::string& line : runner.runList) {
        const std::string word = SplitBatchLine(line).word;
        if (std::none_of(std::begin(kProcessing), std::end(kProcessing), [&](const char* w) { return word == w; }))
            run.runList.push_back(line);
    }
    const auto firstLimit = std::find_if(run.runList.begin(), run.runList.end(),
                                         [](const std::string& l) { return SplitBatchLine(l).word == "LIMIT"; });
    const int limitLine = firstLimit == run.runList.end() ? -1 : static_cast<int>(firstLimit - run.runList.begin());
    const int pauses = static_cast<int>(std::count_if(run.runList.begin(), firstLimit, [](const std::string& l) {
        return SplitBatchLine(l).word == "PAUSE";
    }));
    int paused = 0;
    const int told = host.messages;
    BatchStatus status;
    while ((status = run.Run()) == BatchStatus::Paused) {
        if (SplitBatchLine(run.runList[run.currentLine()]).word != "PAUSE") __builtin_trap();
        if (run.resumeIndex() != run.currentLine() + 1 || run.runCaption() != "Continue") __builtin_trap();
        if (++paused > pauses) __builtin_trap();
    }
    if (paused != pauses || run.runCaption() != "RUN") __builtin_trap();
    if (status == BatchStatus::Finished && limitLine != -1) __builtin_trap();
    if (status == BatchStatus::Failed && (run.currentLine() != limitLine || host.messages == told)) __builtin_trap();
    return 0;
}
