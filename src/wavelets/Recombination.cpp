/*
 * Turns a wavelet layer stack back into an image. Layer weights come from slider positions,
 * layer-1 statistics feed the denoise thresholds, and a 5 × 5 activity measure over the stacked
 * planes drives de-ringing. Recombine starts each output pixel from the residual J, adds the
 * switched-on layers, then pulls the sum towards J where activity is high. ComputeLayer1Statistics
 * must run before SetDenoiseThresholds, and StackActivityMaximum supplies the activityMax that
 * scales the de-ringing thresholds.
 */
#include "wavelets/Recombination.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace corvane {

namespace {

// Pulls i towards j by the activity relative to the side's threshold.
inline float PullTowards(float i, float j, float activity, float threshold) {
    // Example: i = 10, j = 0, activity 20 and threshold 9.9 give a divisor of 20 / 10 + 0.001 =
    // 2.001 and a result of about 5.0.
    return j + (i - j) / (activity / (threshold + 0.1f) + 0.001f);
}

}  // namespace

// Position 10 gives 1.0, -50 gives -5.0 and 25 gives 2.5.
float LayerWeight(int sliderPosition) { return static_cast<float>(sliderPosition) / 10.0f; }

std::array<float, kWaveletLevels> LayerWeights(const std::array<int, kWaveletLevels>& sliderPositions) {
    std::array<float, kWaveletLevels> w{};
    for (int n = 0; n < kWaveletLevels; ++n) w[n] = LayerWeight(sliderPositions[n]);
    return w;
}

void ComputeLayer1Statistics(const WaveletLayerStack& stack, const AreaRect& area, Layer1Statistics& stats) {
    for (int c = 0; c < 3; ++c) {
        const T2d_Varray& layer = stack[1][c];
        Layer1ChannelStats& s = stats[c];
        const int cols = std::min(area.width, layer.columns());
        const int rows = std::min(area.height, layer.rows());
        // With an empty area neither loop runs, mx - mn stays negative, and the bin width falls
        // back to 0.001 over an all-zero histogram.
        float mn = 1e10f, mx = -1e10f;
        for (int x = 0; x < cols; ++x)
            for (int y = 0; y < rows; ++y) {
                const float v = layer[x][y];
                mn = std::min(mn, v);
                mx = std::max(mx, v);
            }
        s.min = mn;
        s.max = mx;
        float bin = (mx - mn) / 10000.0f;
        // The negated test also catches a NaN width, not only a zero or negative one.
        if (!(bin > 0.0f)) bin = 0.001f;
        s.histogram.assign(kLayer1HistogramBins, 0);
        for (int x = 0; x < cols; ++x)
            for (int y = 0; y < rows; ++y) {
                const long k = std::lround((layer[x][y] - mn) / bin);
                // min..max spans 10000 bin widths, so max lands in bin 10000, the last of the
                // 10001 bins; the clamp catches float rounding at either end.
                ++s.histogram[static_cast<size_t>(std::clamp<long>(k, 0, kLayer1HistogramBins - 1))];
            }
    }
}

void SetDenoiseThresholds(Layer1ChannelStats& s, int percentage) {
    // A flat layer (max == min) gets zero-width bins, so both thresholds come out 0 whatever the
    // window.
    const float bin = s.max > s.min ? (s.max - s.min) / 10000.0f : 0.0f;
    const int n = static_cast<int>(s.histogram.size());
    if (n == 0) {
        s.lo = s.hi = 0.0f;
        return;
    }
    int a = 0;
    long long total = 0;
    for (int k = 0; k < n; ++k) {
        total += s.histogram[k];
        if (s.histogram[k] > s.histogram[a]) a = k;
    }
    const double needed = static_cast<double>(total) * percentage / 100.0;
    // At g = widest the window covers every bin, which ends the loop even when the count can never
    // exceed needed.
    const int widest = std::max(a, n - 1 - a);
    long long count = s.histogram[a];
    int g = 0;
    // The window widens before the first test, so g is at least 1. Example: bins a-1, a and a+1
    // hold 2, 10 and 3 of 20 at 50 % (needed 10); g = 1 gives 15 > 10.
    do {
        ++g;
        if (a - g >= 0) count += s.histogram[a - g];
        if (a + g < n) count += s.histogram[a + g];
    } while (!(static_cast<double>(count) > needed) && g < widest);
    s.lo = -static_cast<float>(g) * bin;
    s.hi = static_cast<float>(g) * bin;
}

void SetDenoiseThresholds(Layer1Statistics& stats, int percentage) {
    for (Layer1ChannelStats& s : stats) SetDenoiseThresholds(s, percentage);
}

float ThresholdLayer1(float v, float lo, float hi, bool soft) {
    if (v == 0.0f) return v;
    if (soft) {
        // Example with lo = -0.5 and hi = 0.5: 0.8 gives 0.3, 0.2 gives 0, and -0.9 gives -0.4.
        if (v > hi) return v - hi;
        if (v > lo) return 0.0f;
        return v - lo;
    }
    return (v > lo && v < hi) ? 0.0f : v;
}

float LocalActivity(const T2d_Varray& plane, int width, int height, int x, int y) {
    // This guard keeps the window inside the image; the next one keeps it inside a plane smaller
    // than the image.
    if (x < 3 || y < 3 || x + 2 >= width || y + 2 >= height) return 0.0f;
    if (x + 2 >= plane.columns() || y + 2 >= plane.rows()) return 0.0f;
    const float centre = plane[x][y];
    float sum = 0.0f;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) sum += std::fabs(centre - plane[x + dx][y + dy]);
    return sum;
}

float StackActivityMaximum(const std::vector<T2d_Varray>& planes, int width, int height) {
    float best = 0.0f;
    for (const T2d_Varray& p : planes)
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) best = std::max(best, LocalActivity(p, width, height, x, y));
    return best;
}

float DeringThreshold(int trackbarPosition, float activityMax) {
    // Example: position 10 and activityMax 500 give 290 / 10 × 500 / 100 = 145; position 300 gives
    // 0, so any pixel with nonzero activity qualifies.
    return static_cast<float>(300 - trackbarPosition) / 10.0f * activityMax / 100.0f;
}

PixelRange RecombineRange(const AreaRect& area, int imageWidth, int imageHeight) {
    PixelRange r;
    r.x0 = std::max(area.left, 0);
    r.y0 = std::max(area.top, 0);
    // x1 and y1 are inclusive: left 100 and width 50 in a 1000-wide image give x = 100..150, one
    // column past the area.
    r.x1 = std::min(area.left + area.width, imageWidth - 1);
    r.y1 = std::min(area.top + area.height, imageHeight - 1);
    return r;
}

// Example: levelStep 2 and multiplicant 3 give 2 + 15 + 3 = 20.
int DisplayMargin(int levelStep, int multiplicant) { return levelStep + 5 * multiplicant + 3; }

PixelRange DrawnRange(const AreaRect& area, int imageWidth, int imageHeight, int margin) {
    PixelRange r = RecombineRange(area, imageWidth, imageHeight);
    if (r.empty()) return r;
    const int xb = r.x1, yb = r.y1;
    // Starts count from the area's own left and top, not from the clamped range; with margin 20
    // the area above draws x = 120..130.
    r.x0 = area.left == 0 ? 0 : area.left + margin;
    r.y0 = area.top == 0 ? 0 : area.top + margin;
    r.x1 = xb == imageWidth - 1 ? xb : xb - margin;
    r.y1 = yb == imageHeight - 1 ? yb : yb - margin;
    return r;
}

void Recombine(WaveletLayerStack& stack, const std::vector<T2d_Varray>& residual,
               const std::vector<T2d_Varray>& stackPlanes, const std::vector<int>& channels,
               const AreaRect& area, const RecombineSettings& settings, const Layer1Statistics& stats,
               const RecombineMask& mask, ParallelColumns* parallel) {
    const T2d_Varray* j[3] = {nullptr, nullptr, nullptr};
    const T2d_Varray* a[3] = {nullptr, nullptr, nullptr};
    for (size_t c = 0; c < 3; ++c) {
        if (c < residual.size()) j[c] = &residual[c];
        if (c < stackPlanes.size()) a[c] = &stackPlanes[c];
    }
    Recombine(stack, j, a, channels, area, settings, stats, mask, parallel);
}

void Recombine(WaveletLayerStack& stack, const T2d_Varray* const residual[3], const T2d_Varray* const stackPlanes[3],
               const std::vector<int>& channels, const AreaRect& area, const RecombineSettings& settings,
               const Layer1Statistics& stats, const RecombineMask& mask, ParallelColumns* parallel,
               int imageWidth, int imageHeight) {
    const T2d_Varray* maskPlane = (mask.active && mask.plane) ? mask.plane : nullptr;
    const float td = DeringThreshold(settings.darkPosition, settings.activityMax);
    const float tb = DeringThreshold(settings.brightPosition, settings.activityMax);
    const bool darkOn = settings.dering && settings.darkSide;
    const bool brightOn = settings.dering && settings.brightSide;

    for (int c : channels) {
        if (c < 0 || c > 2 || !residual[c]) continue;
        const T2d_Varray& J = *residual[c];
        const int W = imageWidth < 0 ? J.columns() : std::min(imageWidth, J.columns());
        const int H = imageHeight < 0 ? J.rows() : std::min(imageHeight, J.rows());
        const PixelRange r = RecombineRange(area, W, H);
        if (r.empty()) continue;
        T2d_Varray& out = stack[0][c];
        // The output grows as needed but never shrinks, and it grows here, before the columns are
        // split, so no worker resizes it.
        const int needCols = r.x1 - area.left + 1, needRows = r.y1 - area.top + 1;
        if (out.columns() < needCols || out.rows() < needRows)
            out.resize(std::max(out.columns(), needCols), std::max(out.rows(), needRows));
        // A channel without a stack plane is not de-ringed, even when de-ringing is on.
        const T2d_Varray* activityPlane = (darkOn || brightOn) ? stackPlanes[c] : nullptr;
        const float lo = stats[c].lo, hi = stats[c].hi;

        // Column by column, one layer after the other: each pixel still sums J, then the
        // layers in order, in single precision, so the result equals a per-pixel loop.
        RunSplit(parallel, r.x0, r.x1 + 1, [&](int c0, int c1) {
            // Each column writes only its own output column, so column chunks on separate threads
            // never write the same data.
            for (int x = c0; x < c1; ++x) {
                const int ax = x - area.left;
                const int ay0 = r.y0 - area.top;
                const int n = r.y1 - r.y0 + 1;
                float* o = out[ax] + ay0;
                const float* jcol = J[x] + r.y0;
                // Copying J first makes every pixel start as I = J, including the rows that no
                // layer reaches.
                std::copy(jcol, jcol + n, o);
                const float* m = nullptr;
                if (maskPlane && x < maskPlane->columns()) m = (*maskPlane)[x] + r.y0;
                // Rows past the mask plane, and columns it does not reach, read M = 0, which adds
                // the layer with factor 1.
                const int maskRows = maskPlane ? std::clamp(maskPlane->rows() - r.y0, 0, n) : 0;
                for (int level = 0; level < kWaveletLevels; ++level) {
                    if (!settings.layerOn[level]) continue;
                    const T2d_Varray& layer = stack[level + 1][c];
                    if (ax >= layer.columns()) continue;
                    // Rows of the column the layer plane reaches; beyond them it counts as 0.
                    const int k1 = std::min(n, layer.rows() - ay0);
                    const int k0 = std::max(0, -ay0);
                    if (k1 <= k0) continue;
                    const float* v = layer[ax] + ay0;
                    const float a = settings.weight[level];
                    const bool threshold = level == 0 && settings.denoise;
                    if (maskPlane) {
                        for (int k = k0; k < k1; ++k) {
                            const float lv = threshold ? ThresholdLayer1(v[k], lo, hi, settings.softThreshold) : v[k];
                            const float mk = m && k < maskRows ? m[k] : 0.0f;
                            // Example: a = 3 gives factor 3 at M = 1, 2 at M = 0.5 and 1 at M = 0.
                            o[k] += ((a - 1.0f) * mk + 1.0f) * lv;
                        }
                    } else if (threshold) {
                        for (int k = k0; k < k1; ++k) o[k] += a * ThresholdLayer1(v[k], lo, hi, settings.softThreshold);
                    } else {
                        for (int k = k0; k < k1; ++k) o[k] += a * v[k];
                    }
                }
                // De-ringing runs after all layers are added and compares the final sum with J;
                // dark acts on sums below J, bright on sums above it.
                if (activityPlane) {
                    for (int k = 0; k < n; ++k) {
                        const int y = r.y0 + k;
                        const float j = jcol[k];
                        float i = o[k];
                        const float act = LocalActivity(*activityPlane, W, H, x, y);
                        if (darkOn && act > td && i < j) i = PullTowards(i, j, act, td);
                        if (brightOn && act > tb && i > j) i = PullTowards(i, j, act, tb);
                        o[k] = i;
                    }
                }
            }
        });
    }
}

}  // namespace corvane
