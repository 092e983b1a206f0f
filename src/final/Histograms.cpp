/*
 * Turns a render's counters into chart series, each smoothed with a moving mean.
 */
#include "final/Histograms.h"

#include <algorithm>

#include "state/Controls.h"

namespace corvane {

std::vector<double> SmoothedHistogram(const std::array<int, 257>& counts, int smoother) {
    const int s = std::max(smoother, 0);
    std::vector<double> points(255);
    for (int j = 1; j <= 255; ++j) {
        // The window is clipped to 1..255 and divided by the bins it holds. With s = 2, j = 1
        // averages bins 1..3 and j = 100 averages 98..102.
        const int a = std::max(1, j - s), b = std::min(255, j + s);
        double sum = 0;
        for (int k = a; k <= b; ++k) sum += counts[k];
        points[j - 1] = sum / (b - a + 1);
    }
    return points;
}

void FillHistogramCharts(Controls& c, const RenderHistograms& h, bool colour) {
    const int s = c.HistoSmoother.intValue();
    const char* names[3] = {"red", "green", "blue"};
    for (int ch = 0; ch < 3; ++ch)
        c.RGBbalancechart.seriesNamed(names[ch]).values = SmoothedHistogram(h.counts[ch], s);
    Chart& chart = c.Histogramchart;
    // Only this chart is cleared, so a grey render drops the colour series left by an earlier
    // colour render.
    chart.series.clear();
    chart.seriesNamed("luminance").values = SmoothedHistogram(h.counts[RenderHistograms::Luminance], s);
    if (colour)
        for (int ch = 0; ch < 3; ++ch) chart.seriesNamed(names[ch]).values = SmoothedHistogram(h.counts[ch], s);
}

}  // namespace corvane
