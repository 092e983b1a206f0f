#include "ToneCurveGraph.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "final/GammaCurve.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

ToneCurveGraph::ToneCurveGraph(Context& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName("GammaSplineGraph");
    setFixedSize(256, 256);
    setToolTip("Right click: add a point; Ctrl + click: remove one; drag: move one; double click: reset");
}

void ToneCurveGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(192, 192, 192));
    for (int g = 0; g <= 255; g += 51) {
        p.drawLine(g, 0, g, 255);
        p.drawLine(0, g, 255, g);
    }
    p.drawLine(0, 255, 255, 0);
    const WaveletWork& w = *ctx_.wavelet;
    if (w.toneFromGamma) {
        // The table of the gamma value, through 251 samples.
        const std::vector<float>& t = ctx_.state.GammaTable;
        if (t.size() < 65001) return;
        QPolygon line;
        for (int i = 0; i <= 250; ++i)
            line << QPoint(static_cast<int>(std::lround(i / 250.0 * 255)),
                           255 - static_cast<int>(std::lround(t[std::lround(i * 65000.0 / 250)] * 255)));
        p.setPen(Qt::red);
        p.drawPolyline(line);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF curve;
    if (ctx_.controls.Linearspline.checked) {
        for (const CurvePoint& c : w.toneSpline.points()) curve << QPointF(c.x, c.y);
    } else {
        for (const CurvePoint& c : w.toneSpline.samples(GammaGraphSegments(ctx_))) curve << QPointF(c.x, c.y);
    }
    p.setPen(QPen(Qt::black, 1));
    p.drawPolyline(curve);
    p.setPen(Qt::red);
    for (const CurvePoint& c : w.toneSpline.points()) p.drawEllipse(QPointF(c.x, c.y), 2, 2);
}

void ToneCurveGraph::mousePressEvent(QMouseEvent* event) {
    ToneSpline& s = ctx_.wavelet->toneSpline;
    const QPointF at = event->position();
    dragged_ = -1;
    if (event->button() == Qt::RightButton) {
        edited_ = s.insertAt(static_cast<float>(at.x()), static_cast<float>(at.y()));
    } else if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        edited_ = s.removeAt(static_cast<float>(at.x()), static_cast<float>(at.y()));
    } else if (event->button() == Qt::LeftButton) {
        const float x = static_cast<float>(at.x()), y = static_cast<float>(at.y());
        dragged_ = s.dragFrom(x, y, x, y);
    }
    if (edited_) ctx_.wavelet->toneFromGamma = false;
    update();
}

void ToneCurveGraph::mouseMoveEvent(QMouseEvent* event) {
    if (dragged_ < 0 || !(event->buttons() & Qt::LeftButton)) return;
    ctx_.wavelet->toneSpline.moveTo(dragged_, static_cast<float>(event->position().x()),
                                    static_cast<float>(event->position().y()));
    ctx_.wavelet->toneFromGamma = false;
    edited_ = true;
    update();
}

void ToneCurveGraph::mouseReleaseEvent(QMouseEvent*) {
    dragged_ = -1;
    if (!edited_) return;
    edited_ = false;
    GammaGraphReleased(ctx_);
    update();
    changed();
}

void ToneCurveGraph::mouseDoubleClickEvent(QMouseEvent*) {
    dragged_ = -1;
    edited_ = false;
    Reset_Gamma(ctx_);
    update();
    changed();
}

}  // namespace corvane
