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
#include "stacking/SigmaStack.h"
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
    ApplyEnlarge(c, o.enlarge);
    // Sigma clipping: every stack below runs the two passes. The event search is the same
    // with the event sigma (K when given) and the events recorded in the box of the frame
    // less its edge.
    if (o.sigma > 0) c.Statisticspin.setValue(o.sigma);
    if (o.events) {
        if (o.sigma > 0) c.Sigmaeventsigma.setValue(o.sigma);
        c.Statisticspin.setValue(c.Sigmaeventsigma.value);
        c.Recordsigma.checked = true;
        SigmaEdgechange(ctx);
    }
    c.ActiveSigmastack.checked = o.sigma > 0 || o.events;

    // Keep the best frames: the limit at that rank, then stack all of them. With alignment
    // points every point keeps its own best frames of all.
    const int count = s.frameCount;
    int keep = o.keep > 0 ? o.keep : static_cast<int>(std::lround(o.keepPercent / 100.0 * count));
    keep = std::clamp(keep, 1, count);
    const bool points = !o.points.empty() || (!o.project.empty() && s.alignMethod == 1);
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
    const std::filesystem::path target = std::filesystem::absolute(o.output);
    // The event list kept next to the output, and the events: frame index, stack cell,
    // value and the pixel's high threshold.
    auto listEvents = [&] {
        const std::filesystem::path cel = target.string() + ".CEL";
        std::error_code ec;
        std::filesystem::copy_file(SigmaEventFile(ctx), cel, std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) std::fprintf(out, "%s\n", cel.string().c_str());
        std::fprintf(err, "%zu events in %zu frames (sigma %.2f)\n", s.sigmaEvents.size(), c.Sigmalist.lines.size(),
                     c.Statisticspin.value);
        for (const auto& e : s.sigmaEvents)
            std::fprintf(out, "%d,%d,%d,%d,%d\n", e.frame, e.x, e.y, static_cast<int>(std::lround(e.value)),
                         static_cast<int>(std::lround(e.high)));
    };
    if (o.wavelet.any()) {
        std::fprintf(err, "stacked %d of %d frames (%dx%d)\n", s.stackedFrames, count, s.workWidth, s.workHeight);
        const int status = SharpenAndSave(engine, o.wavelet, o.output, out, err);
        if (status == 0 && o.events) listEvents();
        // The integrated video stacks again: it comes after everything the stack gave.
        return status == 0 ? WriteVideoOutputs(ctx, o.video, out, err) : status;
    }
    const auto written = SaveStackImage(ctx, type, target.string());
    if (written.empty()) return 1;
    for (const auto& p : written) std::fprintf(out, "%s\n", p.string().c_str());
    std::fprintf(err, "stacked %d of %d frames (%dx%d)%s\n", s.stackedFrames, count, s.workWidth, s.workHeight,
                 c.ActiveSigmastack.checked ? " with sigma clipping" : "");
    if (o.events) listEvents();
    return WriteVideoOutputs(ctx, o.video, out, err);
}

}  // namespace corvane
