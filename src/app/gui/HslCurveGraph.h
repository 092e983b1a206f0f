#pragma once
#include <QWidget>
#include <functional>

namespace corvane {

struct Context;

// One hue-dependent curve of "Advanced HSL": 361 × 101 pixels (hue 0..360 across, the
// offset up from the green neutral line), edited as the tone graph is: a right click adds
// a point, Ctrl + left click removes one, dragging moves one.
class HslCurveGraph : public QWidget {
    Q_OBJECT
public:
    // `which`: 0 hue, 1 saturation, 2 lightness.
    HslCurveGraph(Context& ctx, int which, QWidget* parent = nullptr);

    std::function<void()> changed = [] {};

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Context& ctx_;
    int which_;
    int dragged_ = -1;
    bool edited_ = false;
};

// The hue histogram of the last render: 361 × 50 pixels, a vertical line per degree
// scaled to the largest count.
class HueHistogramView : public QWidget {
    Q_OBJECT
public:
    explicit HueHistogramView(Context& ctx, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Context& ctx_;
};

}  // namespace corvane
