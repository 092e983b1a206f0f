#include "StackCommand.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "CliPipeline.h"
#include "ConsoleHost.h"
#include "engine/Engine.h"
#include "multipoint/PointOptimiser.h"
#include "multipoint/PointSelection.h"
#include "registration/Optimiser.h"
#include "registration/Ranking.h"
#include "registration/Reference.h"
#include "stacking/StackOutputs.h"
#include "stacking/Stacking.h"
#include "WaveletCommand.h"
#include "wavelets/WaveletSave.h"

namespace corvane {

int RunStack(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    AlignOptions o;
    if (!ParseAlignArgs("stack", args, o, err)) return 2;
    bool known = false;
    const StackSaveType type = StackSaveTypeFromName(o.output, &known);
    if (o.wavelet.any()) WaveletSaveTypeFromName(o.output, &known);
    if (!known) {
        std::fprintf(err, "corvane-cli stack: -o must end in .png, .tif, .fit, .fitc, .bmp or .jpg\n");
        return 2;
    }
    ConsoleHost host(err);
    Engine engine(host);
    if (const int status = AlignSource(engine, o, err)) return status;
    Context& ctx = engine.context();
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    c.SubpixelStack.checked = o.subpixel;

    // Keep the best frames: the limit at that rank, then stack all of them. With alignment
    // points every point keeps its own best frames of all.
    const int count = s.frameCount;
    int keep = o.keep > 0 ? o.keep : static_cast<int>(std::lround(o.keepPercent / 100.0 * count));
    keep = std::clamp(keep, 1, count);
    const bool points = !o.points.empty();
    ChangePreviewSlider(ctx, points ? count - 1 : keep - 1);
    Setlimit(ctx);
    c.StackSlider.position = c.StackSlider.tag = s.limitIndex;
    if (points) {
        c.StackSlider.position = std::min(keep - 1, s.limitIndex);
        c.Seams.checked = o.seams > 0;
        if (o.seams > 0) c.SeamWidths.setValue(o.seams);
    }
    if (o.reference > 0 || o.optimize >= 0) {
        c.FastOptim.checked = o.optimize <= 0;
        if (o.optimize > 0) c.SearchArea.setValue(o.optimize);
    }
    if (o.reference > 0) {
        c.Refframes.setValue(o.reference);
        RefframesChange(ctx);
        if (!Make_Reference(ctx)) return 1;
        std::fprintf(err, "reference made from the %d best frames\n", c.Refframes.intValue());
    }
    if (points) {
        // Each point's limits, after its optimisation when asked for.
        if (o.optimize >= 0) {
            c.Optimizerstyle.itemIndex = 1;
            // The stack follows here, not from the optimiser's own chain.
            c.MultiOptimtoWavelet.checked = c.AutoProcess.checked = false;
            if (!OptimiseAllPoints(ctx)) return 1;
        } else {
            SetEveryPointsLimits(ctx);
        }
        if (!Start_Stacking(ctx)) return 1;
    } else if (o.optimize >= 0) {
        c.Optimizerstyle.itemIndex = 1;  // optimise, then stack
        if (!New_OptimizeandStack(ctx)) return 1;
        std::fprintf(err, "optimised %d frames in %d passes (total difference %.1f)\n", s.limitIndex + 1, s.passCount,
                     s.totalDifference);
    } else if (!Start_Stacking(ctx)) {
        return 1;
    }
    if (!MakeOutputFolder("stack", o.output, err)) return 1;
    if (o.wavelet.any()) {
        std::fprintf(err, "stacked %d of %d frames (%dx%d)\n", s.stackedFrames, count, s.workWidth, s.workHeight);
        return SharpenAndSave(engine, o.wavelet, o.output, out, err);
    }
    const std::filesystem::path target = std::filesystem::absolute(o.output);
    const auto written = SaveStackImage(ctx, type, target.string());
    if (written.empty()) return 1;
    for (const auto& p : written) std::fprintf(out, "%s\n", p.string().c_str());
    std::fprintf(err, "stacked %d of %d frames (%dx%d)\n", s.stackedFrames, count, s.workWidth, s.workHeight);
    return 0;
}

}  // namespace corvane
