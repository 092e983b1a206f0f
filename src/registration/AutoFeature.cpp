/*
 * Chooses an alignment feature from a source's first frames, with no click needed. The first
 * usable frame decides the kind. If it shows a bright object on a dark sky and a disc is found,
 * the disc's box is fixed at once and the picker asks for no more frames. Otherwise each later
 * frame of the same size is folded into the summed strength plane and the darkest-luminance plane,
 * and choice() finds the box with the most detail inside the lit area. ChooseAutoFeature feeds
 * decoded frames to the picker one by one, then applies the box size and the feature on the
 * preview of frame 0.
 */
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
    // Halving stops at 32, so a frame smaller than 32 still gets 32; e.g. 512 on a 300 × 200 frame
    // halves to 256, then 128.
    int n = 32 << BoxItem(asked);
    while (n > 32 && (n > w || n > h)) n /= 2;
    return n;
}

// The description is built from the finished fields, so it always matches them.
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
    for (int y = 0; y < h; ++y) {
        // The +1 offset with a stride of 3 reads only each pixel's second byte, the green one in
        // the order ExtractBoxLuminance weights.
        const uint8_t* p = frame.row(y) + 1;
        for (int x = 0; x < w; ++x) peak = std::max<int>(peak, p[3 * x]);
    }
    // A frame whose brightest green is below 16 is taken as holding no object at all.
    if (peak < 16) return false;
    // Lit: above a quarter of the brightest level. A planet lights a minority of the
    // frame and leaves its border (a ring 4 % wide) dark.
    const int lit = peak / 4;
    // E.g. a 640 × 480 frame gets a ring of 480 / 25 = 19 pixels; tiny frames still get 2.
    const int ring = std::max(2, std::min(w, h) / 25);
    long litPixels = 0, borderPixels = 0, litBorder = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = frame.row(y) + 1;
        const bool borderRow = y < ring || y >= h - ring;
        for (int x = 0; x < w; ++x) {
            const bool on = p[3 * x] > lit;
            litPixels += on;
            if (borderRow || x < ring || x >= w - ring) {
                ++borderPixels;
                litBorder += on;
            }
        }
    }
    const double litShare = static_cast<double>(litPixels) / (static_cast<double>(w) * h);
    // Less than 60 % of the frame is lit, and at most one border pixel in 50 is lit.
    return litShare < 0.6 && litBorder <= borderPixels / 50;
}

AutoFeaturePicker::AutoFeaturePicker(int box, ParallelColumns* parallel) : box_(box), parallel_(parallel) {}

bool AutoFeaturePicker::add(const Bitmap24& frame) {
    // Once the disc is chosen, every later frame is refused, so callers stop decoding.
    if (decided_) return false;
    // An empty frame sets nothing and still asks for the next one.
    if (frame.empty()) return true;
    if (width_ == 0) {
        width_ = frame.width();
        height_ = frame.height();
        if (IsBrightObjectOnDarkSky(frame)) {
            const fs::Disc disc = fs::FindDisc(fs::LuminanceOf(frame));
            if (disc.found) {
                // A disc too large for the frame's boxes gets the largest box, still on its
                // centre: the middle of a large disc has spots and festoons across the bands.
                const int w = width_, h = height_;
                const int asked = FittingBox(box_, w, h);
                const int whole = fs::DiscBoxSize(disc, w, h);
                // An asked-for box wins, then the whole-disc size, then the largest power of two
                // up to 512 that fits.
                const int n = asked > 0 ? asked : whole > 0 ? whole : FittingBox(512, w, h);
                // The centre is kept at least n/2 from each edge; e.g. w = 640, n = 256 and cx =
                // 600 give 511. The max keeps the clamp valid when the frame is narrower than n.
                const int x = std::clamp(static_cast<int>(std::lround(disc.cx)), n / 2, std::max(n / 2, w - n / 2 - 1));
                const int y = std::clamp(static_cast<int>(std::lround(disc.cy)), n / 2, std::max(n / 2, h - n / 2 - 1));
                disc_ = Made(AutoFeatureKind::Disc, x, y, n);
                decided_ = true;
                return false;
            }
        }
    } else if (frame.width() != width_ || frame.height() != height_) {
        // A frame of another size is skipped, but the picker keeps asking.
        return true;
    }
    fs::AddFrame(frame, strength_, darkest_, parallel_);
    return true;
}

AutoFeatureChoice AutoFeaturePicker::choice() const {
    // With no usable frame the result is a detail at (0,0), its box fitted to a 32 × 32 frame, so
    // always 32.
    if (width_ == 0) return Made(AutoFeatureKind::Detail, 0, 0, FittingBox(box_ > 0 ? box_ : 32, 32, 32));
    if (decided_) return disc_;
    const int asked = FittingBox(box_, width_, height_);
    // The lit area comes from the darkest luminance, so a pixel counts as lit only if it stayed
    // lit in every frame added.
    const fs::LitArea area(darkest_, fs::LitThreshold(darkest_), parallel_);
    const int n = asked > 0 ? asked : FittingBox(fs::SurfaceBoxSize(area), width_, height_);
    const fs::SurfaceBox best = fs::FindSurfaceBox(area, strength_, n, parallel_);
    return Made(AutoFeatureKind::Detail, best.x, best.y, n);
}

AutoFeatureChoice PickAutoFeature(const std::vector<Bitmap24>& frames, int box, ParallelColumns* parallel) {
    AutoFeaturePicker picker(box, parallel);
    for (const Bitmap24& f : frames)
        if (!picker.add(f)) break;
    return picker.choice();
}

bool ChooseAutoFeature(Context& ctx, AutoFeatureChoice& choice, const AutoFeatureOptions& options) {
    ProcessingState& s = ctx.state;
    if (s.WorkflowStage < 1 || !TryDecodeFrame(ctx, 0)) return false;
    // Each frame goes into the decision as it is decoded; none is kept.
    AutoFeaturePicker picker(options.box, ctx.parallel);
    // E.g. options.frames = 3 with only two frames in the source gives 2; the result always stays
    // within 1..10.
    const int count = std::clamp(std::min(options.frames, s.lastFrameIndex + 1), 1, 10);
    bool more = picker.add(s.FrameBitmap);
    for (int k = 1; more && k < count && TryDecodeFrame(ctx, k); ++k) more = picker.add(s.FrameBitmap);
    choice = picker.choice();

    // The feature is taken on frame 0, shown as the preview, as a click would take it.
    if (!ShowPreviewFrame(ctx, 0)) return false;
    ctx.controls.GravityCentre.checked = false;
    Change_FFTGroup(ctx, BoxItem(choice.box));
    // The box becomes the size the FFT group actually set, and the description is rebuilt to match
    // it.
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
    // The result is true only when the gravity calculation has brought the workflow to stage 4.
    return s.WorkflowStage >= 4;
}

}  // namespace corvane
