#include "registration/AutoFeature.h"

#include <algorithm>
#include <cmath>

#include "input/DecodeFrame.h"
#include "registration/Alignment.h"
#include "registration/FeatureSearch.h"
#include "registration/FftWorkspace.h"

namespace corvane {

namespace fs = featuresearch;

namespace {

// An asked-for side as a power of two 32..512 that fits the frame; 0 stays 0.
int FittingBox(int asked, int w, int h) {
    if (asked <= 0) return 0;
    int n = 32 << BoxItem(asked);
    while (n > 32 && (n > w || n > h)) n /= 2;
    return n;
}

// The pixel-wise darkest of the frames' luminance: a pixel dark in any of them stays
// dark, so the dark region grows by the frames' movement.
fs::Plane DarkestOf(const std::vector<fs::Plane>& lumas) {
    fs::Plane darkest = lumas[0];
    for (size_t k = 1; k < lumas.size(); ++k)
        for (size_t i = 0; i < darkest.v.size(); ++i) darkest.v[i] = std::min(darkest.v[i], lumas[k].v[i]);
    return darkest;
}

AutoFeatureChoice Made(AutoFeatureKind kind, int x, int y, int box) {
    AutoFeatureChoice c{kind, x, y, box, {}};
    c.description = DescribeFeature(c);
    return c;
}

}  // namespace

std::string DescribeFeature(const AutoFeatureChoice& c) {
    const char* what = c.kind == AutoFeatureKind::Detail ? "surface detail"
                       : c.kind == AutoFeatureKind::Disc ? "planet disc"
                                                         : "centre of gravity";
    return std::string(what) + " at (" + std::to_string(c.x) + "," + std::to_string(c.y) + "), box " +
           std::to_string(c.box);
}

bool IsBrightObjectOnDarkSky(const Bitmap24& frame) {
    const int w = frame.width(), h = frame.height();
    if (w < 16 || h < 16) return false;
    int peak = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) peak = std::max<int>(peak, frame.pixel(x, y)[1]);
    if (peak < 16) return false;
    // Lit: above a quarter of the brightest level. A planet lights a minority of the
    // frame and leaves its border (a ring 4 % wide) dark.
    const int lit = peak / 4;
    const int ring = std::max(2, std::min(w, h) / 25);
    long litPixels = 0, borderPixels = 0, litBorder = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool on = frame.pixel(x, y)[1] > lit;
            litPixels += on;
            if (x < ring || y < ring || x >= w - ring || y >= h - ring) {
                ++borderPixels;
                litBorder += on;
            }
        }
    const double litShare = static_cast<double>(litPixels) / (static_cast<double>(w) * h);
    return litShare < 0.6 && litBorder <= borderPixels / 50;
}

AutoFeatureChoice PickAutoFeature(const std::vector<Bitmap24>& frames, int box) {
    // The luminance of every usable frame (of the first frame's size), made once.
    const Bitmap24* first = nullptr;
    std::vector<fs::Plane> lumas;
    for (const Bitmap24& f : frames) {
        if (f.empty() || (first && (f.width() != first->width() || f.height() != first->height()))) continue;
        if (!first) first = &f;
        lumas.push_back(fs::LuminanceOf(f));
    }
    if (!first) return Made(AutoFeatureKind::Detail, 0, 0, FittingBox(box > 0 ? box : 32, 32, 32));
    const int w = first->width(), h = first->height();
    const int asked = FittingBox(box, w, h);

    if (IsBrightObjectOnDarkSky(*first)) {
        const fs::Disc disc = fs::FindDisc(lumas[0]);
        if (disc.found) {
            // A disc too large for the frame's boxes gets the largest box, still on its
            // centre: the middle of a large disc has spots and festoons across the bands.
            const int whole = fs::DiscBoxSize(disc, w, h);
            const int n = asked > 0 ? asked : whole > 0 ? whole : FittingBox(512, w, h);
            const int x = std::clamp(static_cast<int>(std::lround(disc.cx)), n / 2, std::max(n / 2, w - n / 2 - 1));
            const int y = std::clamp(static_cast<int>(std::lround(disc.cy)), n / 2, std::max(n / 2, h - n / 2 - 1));
            return Made(AutoFeatureKind::Disc, x, y, n);
        }
    }

    const fs::Plane darkest = DarkestOf(lumas);
    const fs::LitArea area(darkest, fs::LitThreshold(darkest));
    fs::Plane strength = fs::CornerStrength(lumas[0]);
    for (size_t k = 1; k < lumas.size(); ++k) {
        const fs::Plane more = fs::CornerStrength(lumas[k]);
        for (size_t i = 0; i < more.v.size(); ++i) strength.v[i] += more.v[i];
    }
    const int n = asked > 0 ? asked : FittingBox(fs::SurfaceBoxSize(area), w, h);
    const fs::SurfaceBox best = fs::FindSurfaceBox(area, strength, n);
    return Made(AutoFeatureKind::Detail, best.x, best.y, n);
}

bool ChooseAutoFeature(Context& ctx, AutoFeatureChoice& choice, const AutoFeatureOptions& options) {
    ProcessingState& s = ctx.state;
    if (s.WorkflowStage < 1 || !TryDecodeFrame(ctx, 0)) return false;
    std::vector<Bitmap24> frames{s.FrameBitmap};
    const int count = std::clamp(std::min(options.frames, s.lastFrameIndex + 1), 1, 10);
    for (int k = 1; k < count && TryDecodeFrame(ctx, k); ++k) frames.push_back(s.FrameBitmap);
    choice = PickAutoFeature(frames, options.box);
    frames.clear();

    // The feature is taken on frame 0, shown as the preview, as a click would take it.
    if (!ShowPreviewFrame(ctx, 0)) return false;
    ctx.controls.GravityCentre.checked = false;
    Change_FFTGroup(ctx, BoxItem(choice.box));
    choice.box = ctx.fft->N;
    choice.description = DescribeFeature(choice);
    return ChooseFeature(ctx, choice.x, choice.y);
}

bool ChooseGravityFeature(Context& ctx, AutoFeatureChoice& choice) {
    ProcessingState& s = ctx.state;
    if (s.WorkflowStage < 1 || !ShowPreviewFrame(ctx, 0)) return false;
    ctx.controls.GravityCentre.checked = true;
    CalcGravityCentre(ctx);
    choice = Made(AutoFeatureKind::Gravity, s.alignBox.feature.x, s.alignBox.feature.y, ctx.fft->N);
    return s.WorkflowStage >= 4;
}

}  // namespace corvane
