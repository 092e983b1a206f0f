#include "registration/AutoFeature.h"

#include <algorithm>
#include <vector>

#include "input/DecodeFrame.h"
#include "registration/Alignment.h"
#include "registration/FftWorkspace.h"
#include "registration/QualityMethods.h"

namespace corvane {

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

bool ChooseAutoFeature(Context& ctx, AutoFeatureChoice& choice, int frames) {
    ProcessingState& s = ctx.state;
    if (!TryDecodeFrame(ctx, 0)) return false;
    if (IsBrightObjectOnDarkSky(s.FrameBitmap)) {
        ctx.controls.GravityCentre.checked = true;
        CalcGravityCentre(ctx);
        choice = {AutoFeatureKind::Gravity, s.alignBox.feature.x, s.alignBox.feature.y};
        return s.WorkflowStage >= 4;
    }
    // Detail: boxes on a grid of half a box, clear of the border by half a box and a
    // little room for the frames' movement.
    const int n = ctx.fft->N;
    const int w = s.frameWidth, h = s.frameHeight;
    const int margin = n / 2 + std::max(8, n / 8);
    std::vector<std::pair<int, int>> centres;
    for (int y = margin; y <= h - margin; y += std::max(8, n / 2))
        for (int x = margin; x <= w - margin; x += std::max(8, n / 2)) centres.emplace_back(x, y);
    if (centres.empty()) centres.emplace_back(w / 2, h / 2);
    std::vector<double> score(centres.size(), 0.0);
    quality::Luma luma;
    luma.weighted = ctx.controls.Colourstack.checked;
    quality::Scratch scratch;
    Bitmap24 box(n, n);
    const int count = std::clamp(std::min(frames, s.lastFrameIndex + 1), 1, 10);
    for (int k = 0; k < count; ++k) {
        if (k > 0 && !TryDecodeFrame(ctx, k)) break;
        for (size_t i = 0; i < centres.size(); ++i) {
            const int x0 = centres[i].first - n / 2, y0 = centres[i].second - n / 2;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const int fx = x0 + x, fy = y0 + y;
                    const uint8_t* p = (fx >= 0 && fy >= 0 && fx < w && fy < h) ? s.FrameBitmap.pixel(fx, fy) : nullptr;
                    box.setPixel(x, y, p ? p[0] : 0, p ? p[1] : 0, p ? p[2] : 0);
                }
            score[i] += quality::Gradient2(box, luma, false, scratch);
        }
    }
    const size_t best = static_cast<size_t>(std::max_element(score.begin(), score.end()) - score.begin());
    if (!TryDecodeFrame(ctx, 0)) return false;
    choice = {AutoFeatureKind::Detail, centres[best].first, centres[best].second};
    return ChooseFeature(ctx, choice.x, choice.y);
}

}  // namespace corvane
