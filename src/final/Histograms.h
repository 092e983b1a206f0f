#pragma once
#include <array>
#include <vector>

namespace corvane {

class Controls;

// Output histograms of a render: red, green, blue and luminance, 257 counters each, bins
// 0..255 in use.
struct RenderHistograms {
    enum { Red = 0, Green = 1, Blue = 2, Luminance = 3 };
    std::array<std::array<int, 257>, 4> counts{};

    void clear() {
        for (auto& h : counts) h.fill(0);
    }
    void add(const RenderHistograms& o) {
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 257; ++k) counts[c][k] += o.counts[c][k];
    }
};

// The chart points j = 1..255 (element j − 1): the mean of the counters j − s .. j + s
// that lie in 1..255, s = smoother (below 0 counts as 0).
std::vector<double> SmoothedHistogram(const std::array<int, 257>& counts, int smoother);

// Fills the RGB balance chart (series "red", "green", "blue") and the histogram chart
// ("luminance", plus "red", "green", "blue" for colour) with the smoothed points, the
// smoother taken from `HistoSmoother`. Series of an earlier render are replaced.
void FillHistogramCharts(Controls& c, const RenderHistograms& histograms, bool colour);

}  // namespace corvane
