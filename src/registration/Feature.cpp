// Choosing the alignment feature, the box size, the reference and the method.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "input/DecodeFrame.h"
#include "multipoint/PointEditing.h"
#include "multipoint/PointsFile.h"
#include "registration/Alignment.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/Rounding.h"

namespace corvane {

// Shows frame i as the preview. For frame 0, a loaded reference picture is copied into FrameBitmap
// instead of decoding. Otherwise the frame is decoded. Returns false only when decoding fails; the
// slider then keeps its old position.
bool ShowPreviewFrame(Context& ctx, int i) {
    ProcessingState& s = ctx.state;
    // A loaded reference picture stands in for frame 0.
    if (i == 0 && ctx.controls.UseReference.checked && s.useReferenceFile && !s.ReferenceImage.empty()) {
        s.FrameBitmap = s.ReferenceImage;
        ctx.controls.PreviewSlider.position = 0;
        ctx.controls.StatusBartext2.caption = "REFERENCEFRAME";
        return true;
    }
    if (!TryDecodeFrame(ctx, i)) return false;
    ctx.controls.PreviewSlider.position = i;
    return true;
}

namespace {

// The distance the feature must keep from the image border. It is normally half the box. With a
// user-set box, half the zero padding is taken off. For example, N = 128 with Zeropadding 32 gives
// 64 − 16 = 48.
int BorderMargin(const Context& ctx) {
    const int half = ctx.fft->halfN;
    return ctx.controls.UserSetAPbox.checked ? half - ctx.controls.Zeropadding.intValue() / 2 : half;
}

// Centres a box of side n on the feature. For example, n = 64 and feature (100, 80) give left 68
// and top 48.
void SetBoxFromFeature(ProcessingState& s, int n) {
    s.alignBox.boxSize = n;
    s.alignBox.boxLeft = s.alignBox.feature.x - n / 2;
    s.alignBox.boxTop = s.alignBox.feature.y - n / 2;
}

void ClearTracking(ProcessingState& s) { s.trackX = s.trackY = s.trackVelX = s.trackVelY = 0; }

}  // namespace

// Handles a click on the preview and returns true only when the click became the alignment
// feature. The checks run in order: a video must be loaded (stage ≥ 1), then a pending click
// request, the centre-of-gravity mode, an excluded shown frame, and finally the border margin.
bool ChooseFeature(Context& ctx, int x, int y) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    if (s.WorkflowStage < 1) return false;
    // A pending click request takes the coordinates and consumes the click without choosing a
    // feature.
    if (s.awaitClick) {
        s.clickX = x;
        s.clickY = y;
        s.awaitClick = false;
        return false;
    }
    // With centre of gravity in single-point mode, the feature comes from CalcGravityCentre and
    // clicks are ignored.
    if (c.GravityCentre.checked && s.alignMethod == 0) return false;
    const int shown = c.PreviewSlider.position;
    if (shown >= 0 && static_cast<size_t>(shown) < s.frames.size() && s.frames[shown].excluded) return false;
    const int e = BorderMargin(ctx);
    // For example, a 640-pixel-wide frame with margin 64 accepts x only in 64 .. 575.
    if (x < e || x > s.frameWidth - e - 1 || y < e || y > s.frameHeight - e - 1) {
        ctx.host.overlay(Panel::Align, "Alignment warning: Choosen feature too close to image border", 10);
        return false;
    }
    AcceptFeature(ctx, x, y);
    // In multipoint mode the feature is also a new alignment point (or the master).
    if (s.alignMethod == 1) AddPointAtFeature(ctx, x, y);
    return true;
}

// Makes (x, y) the feature and the frame shown on the slider the reference. The stage stays 3
// while the reference is rebuilt and becomes 4 once Align all is enabled.
void AcceptFeature(Context& ctx, int x, int y) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    s.WorkflowStage = 3;
    s.featureChosenSinceSizeChange = true;
    s.alignRunQuality = false;
    s.referenceFrame = c.PreviewSlider.position;
    ClearTracking(s);
    s.alignBox.feature = {x, y};
    // Kept so that returning to method 0 in Change_alignmethod restores this feature.
    s.savedFeature = s.alignBox.feature;
    s.zeroPadMargin = c.UserSetAPbox.checked ? c.Zeropadding.intValue() / 2 : 0;
    SetBoxFromFeature(s, ctx.fft->N);
    c.FFTPanelCaption.caption = " Not defined ";
    // The first pass sets the automatic filter from the reference; the second aligns
    // the reference frame with it.
    Recalc_FFT(ctx);
    Recalc_FFT(ctx);
    c.FFTPanelCaption.caption = "FFT spectrum " + std::to_string(ctx.fft->N) + "x" + std::to_string(ctx.fft->N);
    s.WorkflowStage = 4;
    c.AlignallButton.enabled = true;
}

Point Calc_Imagecentre(const Context& ctx, const Bitmap24& frame) {
    const Centroid c = ImageCentroid(ctx, frame);
    return {RoundInt(c.x), RoundInt(c.y)};
}

// Computes a luminance-weighted centroid of the pixels brighter than GravityLo, each weighted by L
// − threshold.
Centroid ImageCentroid(const Context& ctx, const Bitmap24& frame) {
    const LuminanceFormula& f = ctx.state.luminance;
    const int threshold = ctx.controls.GravityLo.intValue();
    // The products of the luminance formula per channel value, and the rounded luminance
    // of grey pixels: the same float operations in the same order as a*R + b*G + c*B.
    float ta[256], tb[256], tc[256];
    int grey[256];
    for (int v = 0; v < 256; ++v) {
        ta[v] = f.a * static_cast<float>(v);
        tb[v] = f.b * static_cast<float>(v);
        tc[v] = f.c * static_cast<float>(v);
        grey[v] = RoundInt(ta[v] + tb[v] + tc[v]);
    }
    // Weights and coordinates are whole numbers: the sums are exact.
    int64_t sw = 0, swx = 0, swy = 0;
    // Rows and columns start at 1 and stop one short of the edge, so the outermost pixels never
    // count.
    for (int y = 1; y <= frame.height() - 2; ++y) {
        const uint8_t* p = frame.row(y) + 3;
        int64_t rowW = 0, rowWx = 0;
        for (int x = 1; x <= frame.width() - 2; ++x, p += 3) {
            const int L = p[0] == p[1] && p[1] == p[2] ? grey[p[0]] : RoundInt(ta[p[2]] + tb[p[1]] + tc[p[0]]);
            if (L <= threshold) continue;
            const int w = L - threshold;
            rowW += w;
            rowWx += static_cast<int64_t>(w) * x;
        }
        sw += rowW;
        swx += rowWx;
        // Every pixel in a row shares y, so the row's weight times y gives its y moment.
        swy += rowW * y;
    }
    // When no pixel exceeds the threshold, the sums are 0 and the centroid comes out as (0, 0).
    const double total = sw == 0 ? 1.0 : static_cast<double>(sw);
    return {static_cast<double>(swx) / total, static_cast<double>(swy) / total};
}

// Always enables GravityLo and disables ShowFFTBox. Only with centre of gravity checked and a
// video loaded does it make the rounded centroid of FrameBitmap the feature.
void CalcGravityCentre(Context& ctx) {
    Controls& c = ctx.controls;
    c.GravityLo.enabled = true;
    c.ShowFFTBox.enabled = false;
    if (!c.GravityCentre.checked || ctx.state.WorkflowStage < 1) return;
    const Point centre = Calc_Imagecentre(ctx, ctx.state.FrameBitmap);
    AcceptFeature(ctx, centre.x, centre.y);
}

// Rebuilds the reference spectrum at the feature with the current box size, then aligns the
// reference frame itself. If the reference frame cannot be shown, only the tracking reset and box
// placement take effect.
void Recalc_FFT(Context& ctx) {
    ProcessingState& s = ctx.state;
    ClearTracking(s);
    s.previousPeak = 0;
    SetBoxFromFeature(s, ctx.fft->N);
    if (!ShowPreviewFrame(ctx, s.referenceFrame)) return;
    CalculateReferenceFFT(ctx);
    s.currentFrame = s.referenceFrame;
    AlignCurrentFrame(ctx, -1);
}

// Returns the smallest item whose box (32 << item) is at least `side`, capped at item 4. For
// example, side 100 gives item 2 (128), and any side above 512 gives item 4.
int BoxItem(int side) {
    int item = 0;
    while (item < 4 && (32 << item) < side) ++item;
    return item;
}

// Item i selects a box of side 32 << i, from 32 to 512; the index is clamped to 0 .. 4.
void Change_FFTGroup(Context& ctx, int itemIndex) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    itemIndex = std::clamp(itemIndex, 0, 4);
    // After a size change the feature must be chosen again. The message and the disabled Align all
    // happen once per change, until a feature is accepted.
    if (s.featureChosenSinceSizeChange) {
        c.StatusBartext2.caption = " Changed alignment area: Please choose the alignment feature";
        c.AlignallButton.enabled = false;
        s.featureChosenSinceSizeChange = false;
    }
    if (s.WorkflowStage > 0) {
        // A box larger than the frame is refused: step back to the largest size that fits.
        while (itemIndex > 0 && (s.frameWidth < (32 << itemIndex) || s.frameHeight < (32 << itemIndex))) --itemIndex;
        const int n = 32 << itemIndex;
        InitFFT(*ctx.fft, n);
        BuildFilterMask(*ctx.fft, c.FFTFilterspin.value);
        s.alignBox.boxSize = n;
        if (n + s.alignBox.boxLeft >= 352) s.alignBox.boxLeft = 176 - n / 2;
        if (n + s.alignBox.boxTop >= 288) s.alignBox.boxTop = 144 - n / 2;
        c.FFTPanelCaption.caption = "FFT spectrum " + std::to_string(n) + "x" + std::to_string(n);
        // The user box size is the box minus the zero padding.
        if (c.UserSetAPbox.checked) c.UserAPBoxsize.setValue(n - c.Zeropadding.value);
        // Stage 2 means a feature has to be chosen before aligning.
        s.WorkflowStage = 2;
    }
    c.FFT_Group.itemIndex = itemIndex;
    c.CopyFFT_Group.itemIndex = itemIndex;
}

// Rounds the user box size up to a box of 64 .. 512, so item 0 is never chosen, and the difference
// becomes zero padding. For example, a = 100 gives n = 128, padding 28, and a margin of 14 while
// the user box is checked.
void UserSetAPboxChange(Context& ctx) {
    Controls& c = ctx.controls;
    c.UserAPBoxsize.enabled = c.UserSetAPbox.checked;
    const int a = c.UserAPBoxsize.intValue();
    const int n = a <= 64 ? 64 : a <= 128 ? 128 : a <= 256 ? 256 : 512;
    c.FFT_Group.itemIndex = c.CopyFFT_Group.itemIndex = n == 64 ? 1 : n == 128 ? 2 : n == 256 ? 3 : 4;
    InitFFT(*ctx.fft, n);
    BuildFilterMask(*ctx.fft, c.FFTFilterspin.value);
    ctx.state.alignBox.boxSize = n;
    c.Zeropadding.value = n - a;
    ctx.state.zeroPadMargin = c.UserSetAPbox.checked ? (n - a) / 2 : 0;
}

void Change_alignmethod(Context& ctx, int method) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // Only methods 0, 1 and 2 exist here: 0 uses one feature, 1 uses several points, and 2 clears
    // the shifts.
    method = std::clamp(method, 0, 2);
    // Leaving multipoint mode keeps the points for when it is entered again; points
    // cleared before leaving do not come back.
    if (s.alignMethod == 1 && method != 1) {
        std::error_code ec;
        // With no points left, the temporary file is removed so the cleared points do not return.
        // A failed removal is ignored through `ec`.
        if (s.alignPoints.count >= 1) SavePointsFile(ctx, TempPointsPath(ctx), true);
        else std::filesystem::remove(TempPointsPath(ctx), ec);
    }
    s.alignMethod = method;
    c.Alignmethod.itemIndex = c.Indirect_Alignmethod.itemIndex = method;
    c.LimitOnDifference.visible = method == 0;
    c.Manualalignbox.enabled = c.ScanFramesbutton.enabled = method == 0;
    if (!c.Manualalignbox.enabled) c.Manualalignbox.checked = false;
    c.Derotate.enabled = method == 1;
    if (!c.Derotate.enabled) c.Derotate.checked = false;
    // Restores the saved feature and its box as the single alignment point.
    if (method == 0) {
        s.alignBox.feature = s.savedFeature;
        SetBoxFromFeature(s, ctx.fft->N);
        s.alignPointCount = 1;
    } else if (method == 1) {
        c.differencecutslider.visible = false;
        Multialignsetup(ctx);
    } else {
        // Sets the shift of point 0 to zero for every frame up to lastFrameIndex that exists.
        for (int i = 0; i <= s.lastFrameIndex && static_cast<size_t>(i) < s.frames.size(); ++i)
            s.frames.point(i, 0).dx = s.frames.point(i, 0).dy = 0;
        c.LimitButton.enabled = true;
        c.OptimizeButton.enabled = false;
        ShowPreviewFrame(ctx, s.lastFrameIndex);
    }
}

void RegionOfInterestToggle(Context& ctx, bool on) {
    ctx.controls.RegionOfInterest.checked = on;
    if (on) ctx.host.overlay(Panel::Align, "Set Region of interest. Draw Rectangle", 10);
    else ctx.state.roiActive = false;
}

// Sorts the corners so the drag direction does not matter. For example, a drag from (200, 150) to
// (100, 50) gives 100 .. 200 by 50 .. 150. The region is accepted only when both sides are at
// least 64.
void SetRegionOfInterest(Context& ctx, int x0, int y0, int x1, int y1) {
    ProcessingState& s = ctx.state;
    const int left = std::min(x0, x1), right = std::max(x0, x1);
    const int top = std::min(y0, y1), bottom = std::max(y0, y1);
    // The feature is saved whether or not the region is accepted.
    s.savedFeature = s.alignBox.feature;
    if (right - left >= 64 && bottom - top >= 64) {
        s.roiLeft = left;
        s.roiTop = top;
        s.roiRight = right;
        s.roiBottom = bottom;
        s.roiActive = true;
    } else {
        ctx.host.overlay(Panel::Align, "Region of interest too small, neglected", 5);
        ctx.controls.RegionOfInterest.checked = false;
    }
}

}  // namespace corvane
