/*
 * The gamma graph works on the wavelet state's toneSpline. It draws either that spline or the
 * gamma table, chosen by toneFromGamma, which any mouse edit clears. A double click resets the
 * curve through Reset_Gamma.
 */
#include "ToneCurveGraph.h"

#include <QPainter>
#include <cmath>

#include "final/GammaCurve.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

ToneCurveGraph::ToneCurveGraph(Context& ctx, QWidget* parent) : SplineGraph(parent), ctx_(ctx) {
    setObjectName("GammaSplineGraph");
    // The fixed 256 px size makes widget pixels match the 0–255 axes the curve and grid use.
    setFixedSize(256, 256);
    setToolTip("Right click: add a point; Ctrl + click: remove one; drag: move one; double click: reset");
}

ToneSpline& ToneCurveGraph::curve() { return ctx_.wavelet->toneSpline; }

void ToneCurveGraph::edited() { ctx_.wavelet->toneFromGamma = false; }

void ToneCurveGraph::released() { GammaGraphReleased(ctx_); }

void ToneCurveGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(192, 192, 192));
    // Grid lines every 51 px: 0, 51, 102, 153, 204 and 255, five cells each way.
    for (int g = 0; g <= 255; g += 51) {
        p.drawLine(g, 0, g, 255);
        p.drawLine(0, g, 255, g);
    }
    // A diagonal from the bottom left to the top right marks the identity curve.
    p.drawLine(0, 255, 255, 0);
    if (ctx_.wavelet->toneFromGamma) {
        // The table of the gamma value, through 251 samples.
        const std::vector<float>& t = ctx_.state.GammaTable;
        // The samples read indices up to 65000, so a shorter table draws only the grid.
        if (t.size() < 65001) return;
        QPolygon line;
        // Sample i goes to x = i/250·255 and reads table index i·260. For example, i = 125 gives x
        // = 128 (127.5 rounded) and index 32500. y is flipped so a value of 1.0 lands at the top.
        for (int i = 0; i <= 250; ++i)
            line << QPoint(static_cast<int>(std::lround(i / 250.0 * 255)),
                           255 - static_cast<int>(std::lround(t[std::lround(i * 65000.0 / 250)] * 255)));
        p.setPen(Qt::red);
        p.drawPolyline(line);
        return;
    }
    // "Linear" joins the points with straight segments.
    drawCurve(p, GammaGraphSegments(ctx_));
}

void ToneCurveGraph::mouseDoubleClickEvent(QMouseEvent*) {
    // Clearing the drag and the edit here means the release after the double click does not call
    // released() on the reset curve.
    dragged_ = -1;
    edited_ = false;
    Reset_Gamma(ctx_);
    update();
    changed();
}

}  // namespace corvane
