/*
 * Builds the Optimize tab's per-point selection panel and keeps its chart in step with the form
 * model. The constructor lays out the point spin and the mode, the ChartPanel over
 * AlignpointStackGraph, the two cut-off sliders and the buttons, then binds their handlers. The
 * sliders call the point-optimisation functions and redraw only the cut-off lines through refresh.
 * Changing the point or the mode rebuilds the graph when applies() holds. rebuild sets the spin's
 * range to the point count before building the graph, and an event filter on the quality slider
 * turns Space into showFrameAtSlider.
 */
#include "PointSelectionPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "ChartPanel.h"
#include "ControlBinder.h"
#include "multipoint/PointOptimiser.h"
#include "multipoint/PointSelection.h"
#include "registration/Alignment.h"
#include "state/Context.h"

namespace corvane {

PointSelectionPanel::PointSelectionPanel(Context& ctx, ControlBinder& binder, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
    Controls& c = ctx.controls;
    setObjectName("PointSelectionPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    // The point and the mode on one line: both change what the graph holds.
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QString::fromStdString(c.Multi_Alignpt_graph.caption), this));
    top->addWidget(binder.create(c.Multi_Alignpt_graph, this));
    top->addSpacing(12);
    top->addWidget(new QLabel(QString::fromStdString(c.MultiAlign.caption), this));
    top->addWidget(binder.create(c.MultiAlign, this), 1);
    column->addLayout(top);

    // The curves exist before the cut-off lines, so that they take the colours of the
    // optimiser's graph beside them (quality blue, difference green), not the lines' orange.
    c.AlignpointStackGraph.seriesNamed("Quality");
    c.AlignpointStackGraph.seriesNamed("Difference");
    chart_ = new ChartPanel(c.AlignpointStackGraph, this);
    chart_->setObjectName("AlignpointStackGraphPanel");
    chart_->setToolTip("The point's frames, best quality there first\nOrange: quality cut-off\nGreen: difference cut-off");
    chart_->setRightAxis("Difference");
    chart_->setMinimumHeight(240);
    column->addWidget(chart_, 1);

    auto* sliders = new QGridLayout;
    sliders->setVerticalSpacing(2);
    sliders->addWidget(new QLabel("Quality cut-off", this), 0, 0);
    // The static_cast relies on the binder making a QSlider for this record.
    quality_ = static_cast<QSlider*>(binder.create(c.Multi_QualSlider, this));
    quality_->setToolTip("Space: show the frame at this position");
    // The panel filters the slider's events so that eventFilter sees Space before the slider does.
    quality_->installEventFilter(this);
    sliders->addWidget(quality_, 0, 1);
    sliders->addWidget(new QLabel(QString::fromStdString(c.Multi_DifSlider.caption), this), 1, 0);
    sliders->addWidget(binder.create(c.Multi_DifSlider, this), 1, 1);
    sliders->setColumnStretch(1, 1);
    column->addLayout(sliders);

    auto* frames = static_cast<QLabel*>(binder.create(c.Stackframelabel, this));
    // Two lines always, so that the graph does not jump when the caption changes.
    frames->setMinimumHeight(2 * frames->fontMetrics().lineSpacing() + 4);
    column->addWidget(frames);
    QWidget* disabled = binder.create(c.AlignpointDisabledLabel, this);
    disabled->setStyleSheet("QLabel { color: #c00000; font-weight: bold; }");
    column->addWidget(disabled);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(binder.create(c.ResetAlignpoints, this));
    buttons->addWidget(binder.create(c.ResetAlignpointsToFirst, this));
    column->addLayout(buttons);
    column->addWidget(binder.create(c.MultiOptimtoWavelet, this));

    // The sliders redraw their cut-off lines only: a drag calls them at every step.
    binder.onUserChange("Multi_QualSlider", [this] {
        Change_Mqualslider(ctx_, ctx_.controls.Multi_QualSlider.position);
        refresh();
    });
    binder.onUserChange("Multi_DifSlider", [this] {
        Multi_DifSliderChange(ctx_, ctx_.controls.Multi_DifSlider.position);
        refresh();
    });
    // The mode is chosen on the Align tab as well, before there is any graph.
    for (const char* name : {"Multi_Alignpt_graph", "MultiAlign"})
        binder.onUserChange(name, [this] {
            // Without point results the graph is not rebuilt, but refresh still redraws the
            // caption and cut-off lines from the current model.
            if (applies()) ChangeAlignpointstackgraph(ctx_);
            refresh();
        });
    for (const auto& [name, toFirst] : {std::pair{"SpTBXButton4", false}, std::pair{"SpTBXButton5", true}})
        binder.onClick(name, [this, toFirst = toFirst] {
            if (ResetAlignpoints(ctx_, toFirst) && changed) changed();
        });
}

bool PointSelectionPanel::applies() const { return PointOptimisationApplies(ctx_.state); }

int PointSelectionPanel::shownPoint() const {
    // The spin's value is clamped to 1..alignPointCount, with the upper end at least 1. With 0
    // points any value gives 1; with 5 points a stored 9 gives 5.
    return std::clamp(ctx_.controls.Multi_Alignpt_graph.intValue(), 1, std::max(1, ctx_.state.alignPointCount));
}

void PointSelectionPanel::rebuild() {
    if (!applies()) return;
    SpinEdit& point = ctx_.controls.Multi_Alignpt_graph;
    // The maximum is set before the current value is applied again, so the value is re-set under
    // the new range. Without point results rebuild returns early and leaves the spin unchanged.
    point.maxValue = ctx_.state.alignPointCount;
    point.setValue(point.value);
    ChangeAlignpointstackgraph(ctx_);
}

void PointSelectionPanel::refresh() {
    Controls& c = ctx_.controls;
    double largest = 0;
    // The difference cut-off is a fraction of the largest value in the Difference series, with the
    // slider read in thousandths. With a largest difference of 8.0 and the slider at 250, the
    // green line sits at 8.0 × 250 / 1000 = 2.0. With no such series the line sits at 0.
    for (const Chart::Series& series : c.AlignpointStackGraph.series)
        if (series.name == "Difference")
            for (double d : series.values) largest = std::max(largest, d);
    c.AlignpointStackGraph.foot = "Point " + std::to_string(shownPoint()) + ", best first";
    // The quality cut-off is drawn at the slider position, which counts frames along the
    // best-first curve, as showFrameAtSlider also reads it.
    chart_->setMarker("Quality cut", c.Multi_QualSlider.position);
    chart_->setHorizontalLine("Difference cut", largest * c.Multi_DifSlider.position / 1000.0, Qt::green, true);
}

void PointSelectionPanel::showFrameAtSlider() {
    if (!applies()) return;
    const PointCurve curve = BuildPointCurve(ctx_, shownPoint());
    const int v = ctx_.controls.Multi_QualSlider.position;
    // The slider position indexes the curve's frames, best first. A position outside 0..size−1, as
    // with an empty curve, shows nothing and does not call changed.
    if (v < 0 || v >= curve.size()) return;
    ShowPreviewFrame(ctx_, curve.frame[static_cast<size_t>(v)]);
    if (changed) changed();
}

bool PointSelectionPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only Space on the quality slider is consumed; other keys still move the slider. Every other
    // event goes to QWidget's own filter.
    if (watched == quality_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        showFrameAtSlider();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvane
