/*
 * Keeps the state's GammaTable in step with the drawn tone spline. Reset, release and load all end
 * in TableFromCurve, which copies the spline's table, clears toneFromGamma and re-renders when
 * frames are stacked. Each entry point dereferences ctx.wavelet, so it must be set.
 */
#include "final/GammaCurve.h"

#include <algorithm>

#include "final/ToneSpline.h"
#include "state/Failure.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

WaveletWork& Work(Context& ctx) { return *ctx.wavelet; }

// The table from the drawn curve replaces the gamma value's; the result is rendered
// again when there is one.
void TableFromCurve(Context& ctx) {
    ctx.state.GammaTable = Work(ctx).toneSpline.table();
    Work(ctx).toneFromGamma = false;
    // With no stacked frames the table is still replaced, but nothing is rendered.
    if (ctx.state.stackedFrames > 0) Change_Layers(ctx);
}

}  // namespace

void Reset_Gamma(Context& ctx) {
    ctx.controls.Gamma1spin.setValue(1.0);
    Work(ctx).toneSpline.reset();
    TableFromCurve(ctx);
}

void GammaGraphReleased(Context& ctx) { TableFromCurve(ctx); }

bool SaveGammaCurve(Context& ctx, const std::filesystem::path& file) {
    std::error_code ec;
    // An error while checking for the file counts as absent, so no question is asked.
    if (std::filesystem::exists(file, ec) &&
        ctx.Ask({"File exists", " overwrite existing file ?", kYes | kNo, {}, false, kYes}).button != kYes)
        return false;
    try {
        WriteCurveFile(file, Work(ctx).toneSpline);
        return true;
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return false;
    }
}

bool LoadGammaCurve(Context& ctx, const std::filesystem::path& file) {
    std::vector<CurvePoint> points;
    try {
        // The whole file is read before setPoints, which is why a damaged file changes nothing.
        points = ReadCurveFile(file);
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return false;
    }
    Work(ctx).toneSpline.setPoints(std::move(points));
    TableFromCurve(ctx);
    return true;
}

int GammaGraphSegments(const Context& ctx) {
    const int points = static_cast<int>(ctx.wavelet->toneSpline.points().size());
    // With "Linear", three points give 2 segments, and fewer than two points still give 1.
    return ctx.controls.Linearspline.checked ? std::max(1, points - 1) : 50;
}

}  // namespace corvane
