#pragma once
#include "SplineGraph.h"

namespace corvane {

struct Context;

// The gamma graph: 256 × 256 pixels with the drawn tone curve and its points (or, after
// a gamma value, the tone table as a red line), edited as every curve graph is; a double
// click resets the curve.
class ToneCurveGraph : public SplineGraph {
    Q_OBJECT
public:
    explicit ToneCurveGraph(Context& ctx, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {256, 256}; }

protected:
    ToneSpline& curve() override;
    // An edited curve replaces the gamma value's table.
    void edited() override;
    void released() override;
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Context& ctx_;
};

}  // namespace corvane
