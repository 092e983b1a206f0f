#pragma once
#include "SplineGraph.h"

namespace corvane {

struct Context;

// One hue-dependent curve of "Advanced HSL": 361 × 101 pixels (hue 0..360 across, the
// offset up from the green neutral line), edited as every curve graph is.
class HslCurveGraph : public SplineGraph {
    Q_OBJECT
public:
    // `which`: 0 hue, 1 saturation, 2 lightness.
    HslCurveGraph(Context& ctx, int which, QWidget* parent = nullptr);

protected:
    ToneSpline& curve() override;
    void released() override;
    void paintEvent(QPaintEvent*) override;

private:
    Context& ctx_;
    int which_;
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
