#include "RunCommand.h"

#include <filesystem>

#include "CalibrationOptions.h"
#include "ConsoleHost.h"
#include "engine/Engine.h"
#include "project/BatchFile.h"
#include "project/BatchRunner.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {

int RunBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    std::string file;
    bool quiet = false;
    bool ok = true;
    CalibrationOptions calibration;
    for (size_t i = 0; i < args.size() && ok; ++i) {
        const std::string& a = args[i];
        if (ParseCalibrationOption(args, i, calibration, ok, err)) continue;
        if (a == "--quiet" || a == "-q") quiet = true;
        else if (a.starts_with("-") || !file.empty()) ok = false;
        else file = a;
    }
    if (!ok || file.empty()) {
        std::fprintf(err, "usage: corvane-cli run FILE.c5b|FILE.cco [--quiet] %s\n", CalibrationUsage());
        return 2;
    }
    ConsoleHost host(err);
    Engine engine(host);
    ApplyDebayerBeforeSelection(engine, calibration);
    if (!ApplyCalibration(engine, calibration, err)) return 1;
    BatchRunner runner(engine.context());
    try {
        // A ".cco" file is an argument list, one name a line: its first entry names the batch.
        if (EqualsNoCase(std::filesystem::path(file).extension().string(), ".cco")) {
            const std::vector<std::string> names = ReadBatchFile(file);
            const std::string first = names.empty() ? std::string() : names.front();
            if (!EqualsNoCase(std::filesystem::path(first).extension().string(), ".c5b") ||
                !std::filesystem::is_regular_file(first)) {
                std::fprintf(err, "corvane-cli run: the first line of %s names no batch file (.c5b)\n",
                             Printable(file).c_str());
                return 1;
            }
            file = first;
        }
        runner.Load(file);
    } catch (const Failure& f) {
        std::fprintf(err, "%s: %s\n", Printable(f.title()).c_str(), Printable(f.text()).c_str());
        return 1;
    }
    // Nobody can click a feature here: ALIGN takes the centre of gravity.
    engine.controls().GravityCentre.checked = true;
    // Questions take their batch answers for the whole run, not only inside file commands.
    engine.state().batchMode = true;

    BatchStatus status = BatchStatus::Finished;
    do {
        status = runner.Run();
        if (status == BatchStatus::Paused && !quiet)
            std::fprintf(err, "PAUSE at line %d: continuing\n", runner.currentLine() + 1);
    } while (status == BatchStatus::Paused);
    if (status == BatchStatus::Failed) {
        std::fprintf(err, "corvane-cli run: stopped at line %d: %s\n", runner.currentLine() + 1,
                     Printable(runner.runList[static_cast<size_t>(runner.currentLine())]).c_str());
        return 1;
    }
    // A file of anything but batch lines ran nothing: that is no success.
    if (runner.commandsRun() == 0) {
        std::fprintf(err, "corvane-cli run: %s holds no batch command (SELECT, ALIGN, LIMIT, STACK, ...)\n",
                     Printable(file).c_str());
        return 1;
    }
    if (!quiet) std::fprintf(out, "%zu lines run\n", runner.runList.size());
    return 0;
}

}  // namespace corvane
