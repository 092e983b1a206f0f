/*
 * Implements the wavelets command and the sharpening steps that other commands share.
 * ParseWaveletOption and TakeImageArgument turn the words into a WaveletOptions and an
 * input/output pair. Sharpen writes those options into the engine's wavelet controls and processes
 * every tile, and SharpenAndSave then saves the result and reports the time. RunWavelets ties
 * these together: it parses and checks the combination, then selects the one input through a
 * batch-mode Engine, whose Select stacks a single image at once. Usage errors and an unknown
 * output type exit with 2; failures to load, process or write exit with 1.
 */
#include "WaveletCommand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "CliPipeline.h"
#include "ConsoleHost.h"
#include "engine/Engine.h"
#include "state/TextUtil.h"
#include "wavelets/SchemeFile.h"
#include "wavelets/WaveletSave.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

// A value that ParseNumber reads must also be finite, so infinities and NaN are refused.
bool ParseDouble(const std::string& text, double& v) { return ParseNumber(text, v) && std::isfinite(v); }

bool ParseList(const std::string& text, std::vector<double>& values) {
    values.clear();
    size_t start = 0;
    // The test is <=, not <, so a trailing comma leaves start equal to the size and the empty last
    // piece is still parsed, and it must be valid.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        double v = 0;
        // When no comma is left, comma is npos and comma - start is huge; substr then takes the
        // rest of the text, and the next test ends the loop. The first bad piece fails the whole
        // list and leaves only the earlier pieces in values.
        if (!ParseDouble(text.substr(start, comma - start), v)) return false;
        values.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

bool ParseWaveletOption(const std::vector<std::string>& args, size_t& i, WaveletOptions& o, bool& ok, std::FILE* err) {
    const std::string& a = args[i];
    // Any other word returns false untouched, so the caller can try its own options; a sharpening
    // option always returns true, even with a bad value, and ok carries the error.
    if (a != "--scheme" && a != "--weights" && a != "--linear" && a != "--dyadic" && a != "--denoise") return false;
    if (a == "--dyadic") {
        // Dyadic takes no value. Sharpen still writes levelStep and multiplicant whenever spacing
        // is set, with whatever they hold: 1 and 0, or values from an earlier --linear.
        o.spacing = 0;
        return true;
    }
    // A missing value clears ok after the message, and the loop in RunWavelets stops on it.
    if (i + 1 >= args.size()) {
        std::fprintf(err, "corvane-cli: %s needs a value\n", a.c_str());
        ok = false;
        return true;
    }
    const std::string& v = args[++i];
    std::vector<double> list;
    if (a == "--scheme") {
        o.scheme = v;
    } else if (a == "--weights") {
        // The weights are copied only when the whole list is valid, so a rejected list leaves
        // earlier weights and haveWeights as they were.
        if (!ParseList(v, list) || list.size() != 6 ||
            std::any_of(list.begin(), list.end(), [](double w) { return w < -5 || w > 100; })) {
            std::fprintf(err, "corvane-cli: --weights takes six layer weights w1,...,w6 in -5..100 (1 keeps a layer)\n");
            ok = false;
        } else {
            o.haveWeights = true;
            std::copy(list.begin(), list.end(), o.weights.begin());
        }
    } else if (a == "--linear") {
        // Comparing each value with its floor rejects fractions such as 2.5, which the int casts
        // below would otherwise truncate without notice.
        if (!ParseList(v, list) || list.size() != 2 || list[0] < 1 || list[0] > 32 || list[1] < 0 || list[1] > 32 ||
            list[0] != std::floor(list[0]) || list[1] != std::floor(list[1])) {
            std::fprintf(err, "corvane-cli: --linear takes STEP,INCREMENT (whole numbers, 1..32 and 0..32)\n");
            ok = false;
        } else {
            o.spacing = 1;
            o.levelStep = static_cast<int>(list[0]);
            o.multiplicant = static_cast<int>(list[1]);
        }
    } else {  // --denoise
        // Accepts fractions; Sharpen scales them by 10 for the trackbar.
        if (!ParseDouble(v, o.denoise) || o.denoise < 0 || o.denoise > 100) {
            std::fprintf(err, "corvane-cli: --denoise takes a percentage 0..100\n");
            ok = false;
        }
    }
    return true;
}

// The order matters. The scheme file is loaded first, and spacing and weights given on the command
// line then override its controls. Only after that does ApplySchemeSettings rebuild the kernels
// and captions, and de-noising is set up before Do All runs. A scheme that fails to load returns 1
// before anything else changes.
int Sharpen(Engine& engine, const WaveletOptions& o) {
    Context& ctx = engine.context();
    Controls& c = engine.controls();
    if (!o.scheme.empty() && !LoadWscheme(ctx, std::filesystem::absolute(o.scheme).string())) return 1;
    if (o.spacing >= 0) {
        c.Waveletscheme.itemIndex = o.spacing;
        c.LevelStep.setValue(o.levelStep);
        c.Multiplicant.setValue(o.multiplicant);
    }
    if (o.haveWeights) {
        std::array<int, 6> positions{};
        // Slider positions are tenths of a weight, rounded half away from zero: 1.25 becomes 13,
        // -5 becomes -50 and 100 becomes 1000.
        for (int p = 0; p < 6; ++p) positions[p] = static_cast<int>(std::lround(o.weights[p] * 10));
        SetLayerSliderPositions(c, positions);
    }
    // Kernels and captions follow the settings given here as a loaded scheme's do.
    ApplySchemeSettings(ctx);
    ctx.state.stackChanged = false;
    if (o.denoise >= 0) {
        // De-noising takes its layer-1 statistics on the processing area's layers. Without
        // it the area's layers are not needed: "Do All" makes every tile's layers, the
        // area's last, and draws the whole image.
        Calc_Waveletlayers(ctx);
        // The percentage reaches three controls: the threshold box is checked, the trackbar takes
        // tenths (12.5 gives 125) and the spin edit takes the whole part (12.5 gives 12).
        // DenoiseLayer1Click then applies it.
        c.Denoisethreshold.checked = true;
        c.NoiseTrackbar.setPosition(static_cast<int>(std::lround(o.denoise * 10)));
        c.RxSpinEdit6.setValue(std::floor(o.denoise));
        DenoiseLayer1Click(ctx);
    }
    return CALL_DOALL(ctx) ? 0 : 1;
}

// The extension is checked before any processing, so a bad name returns 2 at no cost. The timing
// covers only Sharpen, not the folder or the save.
int SharpenAndSave(Engine& engine, const WaveletOptions& o, const std::string& output, std::FILE* out, std::FILE* err,
                   std::vector<std::filesystem::path>* writtenFiles) {
    Context& ctx = engine.context();
    Controls& c = engine.controls();
    bool known = false;
    const WaveletSaveType type = WaveletSaveTypeFromName(output, &known);
    if (!known) {
        std::fprintf(err, "corvane-cli: -o must end in .png, .tif, .fit, .bmp or .jpg\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    if (const int status = Sharpen(engine, o); status != 0) return status;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The output folder is made only after sharpening has succeeded.
    if (!MakeOutputFolder("wavelets", output, err)) return 1;
    // The lambda lets SaveWaveletImage run Do All again on the same context; the lambda ignores
    // its result.
    const auto written = SaveWaveletImage(ctx, type, std::filesystem::absolute(output).string(), ctx.wavelet->display,
                                          [&] { CALL_DOALL(ctx); }, ctx.wavelet->fullyProcessed);
    // An empty list of written files counts as a failed save.
    if (written.empty()) return 1;
    if (writtenFiles)
        writtenFiles->insert(writtenFiles->end(), written.begin(), written.end());
    else
        for (const auto& p : written) std::fprintf(out, "%s\n", p.string().c_str());
    // The summary goes to err, so out carries only file names. The weights appear as the layer
    // buttons' captions joined by commas, and the spacing as dyadic when itemIndex is 0, otherwise
    // linear.
    std::fprintf(err, "sharpened %dx%d (weights %s, %s) in %.2f s\n", StackWidth(ctx.state), StackHeight(ctx.state),
                 [&] {
                     std::string t;
                     for (int p : LayerSliderPositions(c)) t += (t.empty() ? "" : ",") + LayerButtonCaption(p);
                     return t;
                 }().c_str(),
                 c.Waveletscheme.itemIndex == 0 ? "dyadic" : "linear", seconds);
    return 0;
}

void TakeImageArgument(const std::vector<std::string>& args, size_t& i, std::string& input, std::string& output,
                       bool& ok, std::FILE* err, const char* command) {
    const std::string& a = args[i];
    if (a == "-o" || a == "--output") {
        // A trailing -o with no name clears ok without a message of its own; the caller's usage
        // text is then the only report.
        if (i + 1 < args.size()) output = args[++i];
        else ok = false;
    } else if (a.starts_with("-") || !input.empty()) {
        std::fprintf(err, "corvane-cli %s: unexpected %s\n", command, a.c_str());
        ok = false;
    } else {
        input = a;
    }
}

int RunWavelets(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    WaveletOptions o;
    std::string input, output;
    bool ok = true;
    // The loop checks ok, so parsing stops at the first error.
    for (size_t i = 0; i < args.size() && ok; ++i) {
        if (ParseWaveletOption(args, i, o, ok, err)) continue;
        TakeImageArgument(args, i, input, output, ok, err, "wavelets");
    }
    // A scheme file and explicit weights are exclusive; giving both counts as a usage error, as
    // does a missing input or output.
    if (!ok || input.empty() || output.empty() || (!o.scheme.empty() && o.haveWeights)) {
        std::fprintf(err, "usage: corvane-cli wavelets STACK.png|fit (--scheme FILE.cwv | --weights w1,...,w6) "
                          "[--linear STEP,INC | --dyadic] [--denoise PCT] -o OUT.png|tif|fit|bmp|jpg\n");
        return 2;
    }
    ConsoleHost host(err);
    Engine engine(host);
    // Both fields are set on the state before Select reads the input.
    engine.state().batchMode = true;
    engine.state().silentFiles = {input};
    // Anything other than one readable image, such as a video or several frames, ends with status
    // 1 before any sharpening.
    if (engine.Select({input}) != SelectionOutcome::SingleImage) {
        std::fprintf(err, "corvane-cli wavelets: %s is not a single image that can be read\n", input.c_str());
        return 1;
    }
    return SharpenAndSave(engine, o, output, out, err);
}

}  // namespace corvane
