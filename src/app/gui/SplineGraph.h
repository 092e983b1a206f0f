#pragma once
#include <QWidget>
#include <functional>

class QPainter;

namespace corvane {

class ToneSpline;

// A graph of a drawn curve edited with the mouse: a right click adds a point between its
// neighbours, Ctrl + left click removes one, the left button drags one. Letting go after
// an edit hands the curve on (`released`), then tells the owner (`changed`).
class SplineGraph : public QWidget {
    Q_OBJECT
public:
    std::function<void()> changed = [] {};

protected:
    using QWidget::QWidget;
    virtual ToneSpline& curve() = 0;
    // The curve was changed by the mouse (before it is let go).
    virtual void edited() {}
    // The mouse let go of an edited curve.
    virtual void released() = 0;
    // The curve through `segments` + 1 samples, and its points as red circles.
    void drawCurve(QPainter& p, int segments);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    int dragged_ = -1;  // the point under the left button
    bool edited_ = false;
};

}  // namespace corvane
