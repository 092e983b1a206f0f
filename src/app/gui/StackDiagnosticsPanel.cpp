/*
 * Builds the Stack tab's diagnostics widgets and routes their user changes to the stacking
 * functions on the shared Context, then calls changed so the window redraws. refresh() mirrors
 * Controls::StackFramesList into the "Stack Frames" list. filling_ keeps that mirroring from being
 * taken for clicks, and boxChanged_ tells a box toggle apart from the click that comes with it.
 * Two timers run alongside: a single-shot one stacks the slice again once its slider rests, and a
 * repeating one polls the live stacking state for the stack view. The docks and the charts arrive
 * later through setDocks and graphPanel, and every use checks them for null.
 */
#include "StackDiagnosticsPanel.h"

#include <QAction>
#include <QDockWidget>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QVBoxLayout>
#include <utility>

#include "ChartPanel.h"
#include "ControlBinder.h"
#include "FrameView.h"
#include "stacking/StackDiagnostics.h"
#include "state/Context.h"

namespace corvane {

namespace {

// Row indices in the order selectedItems returns them; empty when nothing is selected.
std::vector<int> SelectedRows(const QListWidget& list) {
    std::vector<int> rows;
    for (const QListWidgetItem* item : list.selectedItems()) rows.push_back(list.row(item));
    return rows;
}

}  // namespace

StackDiagnosticsPanel::StackDiagnosticsPanel(Context& ctx, ControlBinder& binder, FrameView& stackView, QWidget* parent)
    : QWidget(parent), ctx_(ctx), view_(stackView) {
    Controls& c = ctx.controls;
    setObjectName("StackDiagnostics");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox("Diagnostics", this);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(2);
    // binder.create makes a widget bound to the control record; the onUserChange handlers below
    // are keyed by the same record names.
    column->addWidget(binder.create(c.ShowStacklist, group));
    auto* sliceRow = new QHBoxLayout;
    sliceRow->addWidget(binder.create(c.CalculateStackSlice, group));
    sliceRow->addWidget(binder.create(c.SHowStackSlice, group));
    column->addLayout(sliceRow);
    group->setToolTip("Stacklist: the frames of the stack, each with its box to leave it out\n"
                      "StackSlice: the feature's surroundings stacked with 1, 2, ... N frames");
    outer->addWidget(group);

    // "Stack Frames": the ranked frames with their marks.
    listPanel_ = new QWidget(this);
    listPanel_->setObjectName("StackList_Panel");
    listPanel_->setMinimumHeight(300);
    auto* listColumn = new QVBoxLayout(listPanel_);
    listColumn->setContentsMargins(2, 2, 2, 2);
    list_ = new QListWidget(listPanel_);
    list_->setObjectName("StackFramesList");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    listColumn->addWidget(list_, 1);
    listColumn->addWidget(binder.create(c.PCheck2, listPanel_));
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // refresh() raises filling_ while it writes texts and check states, so those changes are
        // not taken for clicks.
        if (filling_) return;
        // The box changed by a click or the space bar: the list's own rule decides the marks.
        boxChanged_ = true;
        // Without multi-selection the row under the focus is the only one chosen.
        const int row = list_->row(item);
        // With multi-selection on, the selected rows are passed along with the clicked row; with
        // it off the list is empty.
        const std::vector<int> selected = ctx_.controls.PCheck2.checked ? SelectedRows(*list_) : std::vector<int>{};
        const StackListFocus focus = StackFramesListClickCheck(ctx_, selected, row);
        // The list is rebuilt first so it shows the marks the rule set; a focused index outside
        // the rebuilt list is ignored.
        refresh();
        if (focus.focused >= 0 && focus.focused < list_->count()) {
            list_->setCurrentRow(focus.focused, QItemSelectionModel::ClearAndSelect);
        }
        if (changed) changed();
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // A click on a box only takes the frame in or out; one on the text moves the stack slider.
        if (std::exchange(boxChanged_, false)) return;
        StackFramesListClick(ctx_, list_->row(item));
        if (changed) changed();
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        // The double click acts on the selected rows, and the list is then rebuilt from the
        // changed model.
        StackFramesListDblClick(ctx_, SelectedRows(*list_));
        refresh();
        if (changed) changed();
    });
    // Switching multi-selection changes the list's selection mode, which refresh() sets.
    binder.onUserChange("PCheck2", [this] { refresh(); });
    binder.onUserChange("Showstackcount", [this] {
        if (changed) changed();
    });
    binder.onUserChange("ShowStacklist", [this] {
        // The dock exists only after setDocks; the list is refilled, since refresh() skips a
        // hidden list.
        if (listDock_) listDock_->setVisible(ctx_.controls.ShowStacklist.checked);
        refresh();
    });

    // "Stack Slice": the slider and its label.
    slicePanel_ = new QWidget(this);
    slicePanel_->setObjectName("StackSlicePanel");
    auto* sliceColumn = new QHBoxLayout(slicePanel_);
    sliceColumn->setContentsMargins(4, 4, 4, 4);
    sliceColumn->addWidget(new QLabel("Frames", slicePanel_));
    sliceColumn->addWidget(binder.create(c.stackSliceSlider, slicePanel_), 1);
    QWidget* label = binder.create(c.StackSliceLabel, slicePanel_);
    label->setMinimumWidth(40);
    sliceColumn->addWidget(label);
    slicePanel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The slice is stacked again when the slider rests a moment.
    sliceTimer_.setSingleShot(true);
    // The slider must rest 150 ms; each change calls start() again, which restarts a running
    // single-shot timer.
    sliceTimer_.setInterval(150);
    connect(&sliceTimer_, &QTimer::timeout, this, [this] {
        // The zoom window shows the slice enlarged under the pointer.
        if (QAction* zoom = window()->findChild<QAction*>("Previewzoom"); zoom && !zoom->isChecked()) zoom->trigger();
        // The window is told only when stackSliceSliderChanged returns true.
        if (stackSliceSliderChanged(ctx_) && changed) changed();
    });
    binder.onUserChange("stackSliceSlider", [this] {
        // Each slider step is applied at once; the new stack of the slice waits for the timer.
        stackSliceSliderChange(ctx_);
        sliceTimer_.start();
        if (changed) changed();
    });
    binder.onUserChange("CalculateStackSlice", [this] {
        CalculateStackSliceClick(ctx_);
        if (sliceDock_) sliceDock_->setVisible(ctx_.controls.SHowStackSlice.checked);
        if (changed) changed();
    });
    binder.onUserChange("SHowStackSlice", [this] {
        bool made = false;
        // Without runLong the slice is not made, made stays false and the Wavelets tab is not
        // opened.
        if (runLong) runLong([&] { made = SHowStackSliceClick(ctx_); });
        // The dock follows the switch whether or not a stack was made.
        if (sliceDock_) sliceDock_->setVisible(ctx_.controls.SHowStackSlice.checked);
        if (made && openWavelets) openWavelets();
        if (changed) changed();
    });

    // "Show Stacking": the frame being added, as often as the run lets the window work.
    live_.setInterval(100);
    connect(&live_, &QTimer::timeout, this, &StackDiagnosticsPanel::showLive);
    live_.start();
}

QWidget* StackDiagnosticsPanel::graphPanel(ChartPanel* global) {
    globalChart_ = global;
    auto* panel = new QWidget(this);
    panel->setObjectName("StackgraphsColumn");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(global, 1);
    // The per-point chart stays hidden until showstackgraphClick's layout asks for it.
    pointChart_ = new ChartPanel(ctx_.controls.AlignpointStackGraph, panel);
    pointChart_->setObjectName("StackPointGraph");
    pointChart_->setRightAxis("Difference");
    pointChart_->setMinimumHeight(260);
    pointChart_->setVisible(false);
    column->addWidget(pointChart_, 1);
    return panel;
}

void StackDiagnosticsPanel::setDocks(QDockWidget* list, QDockWidget* slice, QDockWidget* graph) {
    listDock_ = list;
    sliceDock_ = slice;
    graphDock_ = graph;
}

void StackDiagnosticsPanel::tabShown(int tab, int stackTab, int waveletTab) {
    const Controls& c = ctx_.controls;
    // Each dock shows only on its own tab and only with its switch on.
    if (listDock_) listDock_->setVisible(tab == stackTab && c.ShowStacklist.checked);
    if (sliceDock_) sliceDock_->setVisible(tab == waveletTab && c.SHowStackSlice.checked);
    // A project or frame list loaded after the limit brings its marks, not yet its stack list.
    if (tab == stackTab && c.StackFramesList.lines.empty() && ctx_.state.WorkflowStage >= 5) FillStackFramesList(ctx_);
    if (tab == stackTab) refresh();
}

void StackDiagnosticsPanel::showstackgraphClick() {
    // Does nothing while the graph switch is off, or before graphPanel has supplied the chart.
    if (!ctx_.controls.Showstackgraph.checked || !globalChart_) return;
    const StackGraphLayout layout = ShowstackgraphClick(ctx_);
    globalChart_->refresh();
    // The difference series is looked up by name; a chart without one is left as it is.
    if (QLineSeries* difference = globalChart_->series("Difference")) difference->setVisible(layout.differenceCurve);
    if (pointChart_) {
        pointChart_->setVisible(layout.perPoint);
        pointChart_->refresh();
    }
    // The graph dock's height follows the layout that ShowstackgraphClick chose.
    if (graphDock_) graphDock_->setMinimumHeight(layout.height);
    if (changed) changed();
}

bool StackDiagnosticsPanel::showOnStackView() {
    const ProcessingState& s = ctx_.state;
    // Live stacking goes before the stack-size view. liveShown_ records the frame count drawn, so
    // showLive does not draw the same frame again.
    if (s.stackingLiveFrames > 0 && !s.stackingLiveImage.empty()) {
        view_.setImage(s.stackingLiveImage);
        std::vector<FrameMark> marks;
        for (const Point& p : s.stackingLivePoints)
            marks.push_back({FrameMark::Circle, QPointF(p.x, p.y), {}, 3, Qt::yellow, 2, {}});
        view_.setMarks(std::move(marks));
        liveShown_ = s.stackingLiveFrames;
        return true;
    }
    // Returning false leaves the ordinary stack to the window.
    if (!ctx_.controls.Showstackcount.checked || s.stackedFrames <= 0) return false;
    const StackSizeView size = MakeStackSizeView(ctx_, true);
    if (size.image.empty()) return false;
    view_.setImage(size.image);
    std::vector<FrameMark> marks;
    for (const StackSizeMark& m : size.marks) {
        const QColor lime(0, 255, 0);
        // Half the box side. For example, boxSize 40 spans x−20 to x+20 and puts the label at
        // (x+23, y−8).
        const double half = m.boxSize / 2.0;
        marks.push_back({FrameMark::Circle, QPointF(m.x, m.y), {}, 3, lime, 2, {}});
        marks.push_back({FrameMark::Rectangle, QPointF(m.x - half, m.y - half), QPointF(m.x + half, m.y + half), 0, lime, 1, {}});
        // The label reads number (count), e.g. "3 (120)".
        marks.push_back({FrameMark::Text, QPointF(m.x + half + 3, m.y - half + 12), {}, 0, lime, 1,
                         QString("%1 (%2)").arg(m.number).arg(m.count)});
    }
    view_.setMarks(std::move(marks));
    return true;
}

void StackDiagnosticsPanel::showLive() {
    const int frames = ctx_.state.stackingLiveFrames;
    // Once live stacking stops, liveShown_ goes back to 0, so the first frame of the next run is
    // drawn even if its count equals the last one shown.
    if (frames <= 0) {
        liveShown_ = 0;
        return;
    }
    // Draws only when the frame count changed since the last draw.
    if (frames != liveShown_) showOnStackView();
}

void StackDiagnosticsPanel::refresh() {
    const Controls& c = ctx_.controls;
    // The selection mode follows PCheck2 even while the list is hidden.
    list_->setSelectionMode(c.PCheck2.checked ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // A hidden list is not filled; tabShown and the ShowStacklist handler call refresh again
    // later.
    if (!c.ShowStacklist.checked) return;
    const auto& lines = c.StackFramesList.lines;
    filling_ = true;
    // Items are made anew only when the row count differs; otherwise they are updated in place, so
    // the selection stays.
    if (list_->count() != static_cast<int>(lines.size())) {
        list_->clear();
        for (size_t r = 0; r < lines.size(); ++r) {
            auto* item = new QListWidgetItem(QString::fromStdString(lines[r].text), list_);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
    }
    for (int r = 0; r < list_->count(); ++r) {
        QListWidgetItem* item = list_->item(r);
        const QString text = QString::fromStdString(lines[static_cast<size_t>(r)].text);
        // Only differing text and check states are written; each write emits itemChanged, which
        // filling_ silences.
        if (item->text() != text) item->setText(text);
        const Qt::CheckState state = lines[static_cast<size_t>(r)].checked ? Qt::Checked : Qt::Unchecked;
        if (item->checkState() != state) item->setCheckState(state);
    }
    filling_ = false;
}

}  // namespace corvane
