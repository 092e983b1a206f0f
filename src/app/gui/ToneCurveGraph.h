#pragma once
#include <QWidget>
#include <functional>

namespace corvane {

struct Context;

// The gamma graph: 256 × 256 pixels with the drawn tone curve and its points (or, after
// a gamma value, the tone table as a red line). A right click adds a point, Ctrl + left
// click removes one, dragging moves one, a double click resets the curve.
class ToneCurveGraph : public QWidget {
    Q_OBJECT
public:
    explicit ToneCurveGraph(Context& ctx, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {256, 256}; }

    // Called after an edit was released (the table is rebuilt and the result rendered).
    std::function<void()> changed = [] {};

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Context& ctx_;
    int dragged_ = -1;  // the point under the left button
    bool edited_ = false;
};

}  // namespace corvane
