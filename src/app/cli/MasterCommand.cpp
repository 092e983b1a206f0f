/*
 * Builds a master dark or a master flat. The arguments are parsed into frame files, an output name
 * and calibration options, and the output's file type is taken from its name. A fresh Engine in
 * batch mode then selects the frames, applies any calibration, and stacks them with
 * CreateCalibrationFrame. The result is written as FITS (special data, grey), 8-bit PNG or 24-bit
 * BMP. Exit status 2 means bad usage, 1 a failure while reading, stacking or writing, and 0
 * success, with the output's path printed on out and a summary on err.
 */
#include "MasterCommand.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "CalibrationOptions.h"
#include "CliPipeline.h"
#include "ConsoleHost.h"
#include "engine/Engine.h"
#include "input/BmpFile.h"
#include "input/Calibration.h"
#include "input/FitsFile.h"
#include "input/PngFile.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The stack's mean values as an 8-bit picture (colour or grey), rounded.
Bitmap24 StackAsBytes(const ProcessingState& s, bool colour) {
    // stackSum is indexed [plane][x][y]. The pixel's first byte is filled from plane 2 and its
    // third from plane 0, so the planes land in reversed order. A grey picture repeats plane 1 in
    // all three bytes.
    const int w = s.workWidth, h = s.workHeight;
    Bitmap24 out(w, h);
    // Rounds, then clamps to 0..255: 255.6 gives 255 and -0.4 gives 0.
    auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = out.pixel(x, y);
            const float g = s.stackSum[1][x][y];
            p[0] = byte(colour ? s.stackSum[2][x][y] : g);
            p[1] = byte(g);
            p[2] = byte(colour ? s.stackSum[0][x][y] : g);
        }
    return out;
}

// The mean of plane 1 alone, over the whole stack.
double MeanLevel(const ProcessingState& s) {
    double sum = 0;
    for (int x = 0; x < s.workWidth; ++x)
        for (int y = 0; y < s.workHeight; ++y) sum += s.stackSum[1][x][y];
    // Taking max with 1 keeps an empty stack from dividing by zero; its mean is then 0.
    return sum / std::max(1.0, static_cast<double>(s.workWidth) * s.workHeight);
}

}  // namespace

int RunMaster(const std::string& command, const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    // Any command other than master-dark is taken as a master flat.
    const bool dark = command == "master-dark";
    std::vector<std::string> files;
    std::string output;
    CalibrationOptions cal;
    const std::string usage = "usage: corvane-cli " + command + " FRAMES... -o OUT.fit|fitc|png|bmp " +
                              (dark ? "[--debayer RGGB|GRBG|GBRG|BGGR|off]" : CalibrationUsage()) + "\n";
    for (size_t i = 0; i < args.size(); ++i) {
        bool ok = true;
        // Calibration options are tried first. A recognised option with a bad value ends the run
        // with status 2, and the parser has already printed why.
        if (ParseCalibrationOption(args, i, cal, ok, err)) {
            if (!ok) return 2;
            continue;
        }
        if (args[i] == "-o" || args[i] == "--output") {
            if (i + 1 >= args.size()) {
                std::fprintf(err, "%s", usage.c_str());
                return 2;
            }
            output = args[++i];
        } else if (args[i].starts_with("-")) {
            std::fprintf(err, "corvane-cli %s: unknown option %s\n", command.c_str(), Printable(args[i]).c_str());
            return 2;
        } else {
            files.push_back(args[i]);
        }
    }
    CalibrationFileType type;
    // Usage is printed when no frames were given, no output was named, or the output's extension
    // is not a calibration type.
    if (files.empty() || output.empty() || !CalibrationTypeOfPath(output, type)) {
        std::fprintf(err, "%s", usage.c_str());
        return 2;
    }
    // A dark refuses --dark, --flat and a positive --bias.
    if (dark && (!cal.dark.empty() || !cal.flat.empty() || cal.bias > 0)) {
        std::fprintf(err, "corvane-cli master-dark: a dark is made from the frames alone\n");
        return 2;
    }

    ConsoleHost host(err);
    Engine engine(host);
    Context& ctx = engine.context();
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    s.batchMode = true;
    s.silentFiles = files;
    // The debayer setting is applied before selection, since selection reads the frames.
    ApplyDebayerBeforeSelection(engine, cal);
    const SelectionOutcome selected = engine.Select(files);
    // Any selection outcome but a sequence or a single image ends here with status 1.
    if (selected != SelectionOutcome::Sequence && selected != SelectionOutcome::SingleImage) return 1;
    if (!ApplyCalibration(engine, cal, err)) return 1;
    const bool fits = type == CalibrationFileType::Fits || type == CalibrationFileType::SpecialFits;
    if (fits && c.Colourstack.checked) {
        // A FITS master holds one plane; it is taken from the frames' luminance.
        std::fprintf(err, "note: a FITS master is grey (a .png master keeps colour)\n");
        c.Colourstack.checked = false;
    }
    if (!CreateCalibrationFrame(ctx)) return 1;
    if (!MakeOutputFolder(command, output, err)) return 1;
    const fs::path target = fs::absolute(output);
    try {
        if (fits) {
            FitsWriteOptions options;
            options.darkFrame = true;
            options.askOverwrite = false;
            // An empty return from WriteFits counts as a failed write. The master is written with
            // 32 as its bit depth, without asking before overwriting.
            if (WriteFits(ctx, target.string(), FitsSource::Special, 32, options).empty()) return 1;
        } else if (type == CalibrationFileType::Png) {
            // The third argument is true for a grey master.
            WritePng8(target, StackAsBytes(s, c.Colourstack.checked), !c.Colourstack.checked);
        } else {
            WriteBmp24(target, StackAsBytes(s, c.Colourstack.checked));
        }
    } catch (const Failure& f) {
        std::fprintf(err, "%s: %s\n", Printable(f.title()).c_str(), Printable(f.text()).c_str());
        return 1;
    }
    std::fprintf(out, "%s\n", target.string().c_str());
    std::fprintf(err, "%s of %d frames (%dx%d%s), mean level %.2f\n", dark ? "master dark" : "master flat",
                 s.stackedFrames, s.workWidth, s.workHeight, c.Colourstack.checked ? ", colour" : "", MeanLevel(s));
    return 0;
}

}  // namespace corvane
