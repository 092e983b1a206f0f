/*
 * Two fixed-size views of the wavelet stage's shared state. HslCurveGraph edits one of the three
 * hslCurves through SplineGraph, passes releases to HslCurveReleased, and draws a 45-degree grid
 * and a neutral line under the curve. HueHistogramView draws hueHistogram as one coloured line per
 * degree.
 */
#include "HslCurveGraph.h"

#include <QPainter>
#include <algorithm>

#include "final/FinalControls.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

const char* kNames[] = {"Huegraph", "Saturationgraph", "Lightnessgraph"};

}  // namespace

HslCurveGraph::HslCurveGraph(Context& ctx, int which, QWidget* parent)
    : SplineGraph(parent), ctx_(ctx), which_(which) {
    // `which` must be 0, 1 or 2: it indexes both kNames and hslCurves.
    setObjectName(kNames[which]);
    setFixedSize(361, 101);
}

ToneSpline& HslCurveGraph::curve() { return ctx_.wavelet->hslCurves[which_]; }

void HslCurveGraph::released() { HslCurveReleased(ctx_, which_); }

void HslCurveGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(192, 192, 192));
    for (int x = 0; x <= 360; x += 45) p.drawLine(x, 0, x, 100);
    p.setPen(Qt::green);
    p.drawLine(0, 50, 360, 50);
    drawCurve(p, 200);
    // The hue under the pointer on the final image.
    if (which_ == 0 && ctx_.wavelet->hueMarker >= 0) {
        p.setPen(QPen(Qt::blue, 1, Qt::DashLine));
        p.drawLine(ctx_.wavelet->hueMarker, 0, ctx_.wavelet->hueMarker, 100);
    }
}

HueHistogramView::HueHistogramView(Context& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName("HueHistoImage");
    setFixedSize(361, 50);
}

void HueHistogramView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const HueHistogram& h = ctx_.wavelet->hueHistogram;
    // At least 1, so an empty histogram cannot divide by zero.
    const uint32_t largest = std::max<uint32_t>(1, *std::max_element(h.begin(), h.end()));
    for (int hue = 0; hue <= 360; ++hue) {
        if (h[hue] == 0) continue;
        // Hue 360 wraps to the colour of 0.
        p.setPen(QColor::fromHsv(hue % 360, 255, 220));
        // A count of half the largest gives 49 × 0.5 = 24.5, truncated to a 24-pixel line.
        p.drawLine(hue, 49, hue, 49 - static_cast<int>(49.0 * h[hue] / largest));
    }
}

}  // namespace corvane
