/*
 * Drawing and mouse editing for curve graphs, on whatever curve a subclass returns from curve(). A
 * press chooses the edit: a right click inserts a point, Ctrl + left removes one, a plain left
 * press starts a drag. Later moves carry the drag on. The release of an edited curve calls
 * released() and then changed(). dragged_ and edited_ carry the state from the press to the
 * release.
 */
#include "SplineGraph.h"

#include <QMouseEvent>
#include <QPainter>

#include "final/ToneSpline.h"

namespace corvane {

void SplineGraph::drawCurve(QPainter& p, int segments) {
    QPolygonF line;
    // The samples' x and y are used as widget pixels with no scaling, so the curve must already be
    // in the graph's coordinates.
    for (const CurvePoint& c : curve().samples(segments)) line << QPointF(c.x, c.y);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.drawPolyline(line);
    p.setPen(Qt::red);
    for (const CurvePoint& c : curve().points()) p.drawEllipse(QPointF(c.x, c.y), 2, 2);
}

void SplineGraph::mousePressEvent(QMouseEvent* event) {
    ToneSpline& s = curve();
    const float x = static_cast<float>(event->position().x()), y = static_cast<float>(event->position().y());
    // Any press ends an earlier drag; only a plain left press sets a new point index.
    dragged_ = -1;
    if (event->button() == Qt::RightButton) edited_ = s.insertAt(x, y);
    else if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) edited_ = s.removeAt(x, y);
    else if (event->button() == Qt::LeftButton) dragged_ = s.dragFrom(x, y, x, y);
    // edited_ holds the result of the insert or remove. A drag start leaves it as the last release
    // left it until the first move.
    if (edited_) edited();
    update();
}

void SplineGraph::mouseMoveEvent(QMouseEvent* event) {
    // Moves count only while a point is held and the left button is still down.
    if (dragged_ < 0 || !(event->buttons() & Qt::LeftButton)) return;
    curve().moveTo(dragged_, static_cast<float>(event->position().x()), static_cast<float>(event->position().y()));
    edited_ = true;
    edited();
    update();
}

void SplineGraph::mouseReleaseEvent(QMouseEvent*) {
    dragged_ = -1;
    // A release without an edit tells no one.
    if (!edited_) return;
    edited_ = false;
    released();
    update();
    changed();
}

}  // namespace corvane
