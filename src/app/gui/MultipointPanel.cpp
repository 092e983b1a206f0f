/*
 * Builds the multipoint alignment panel and connects it to the core. Its widgets are built and
 * bound to the form model by the ControlBinder. Clicks, grid edits and list picks call the core's
 * point operations on the shared Context, then done() fires the optional changed callback. The
 * frame view sends gestures here: startDrag, dragTo and endDrag move one point, and doubleClicked
 * removes one. marks() rebuilds the overlay from the state on each call. Editing is gated by
 * editable(), and the chooseFile and runLong hooks let the dialog and long runs be supplied from
 * outside.
 */
#include "MultipointPanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "ControlBinder.h"
#include "FileDialogs.h"
#include "QtHost.h"
#include "input/ImageExport.h"
#include "multipoint/PointEditing.h"
#include "multipoint/PointsFile.h"
#include "multipoint/Sections.h"
#include "state/Context.h"

namespace corvane {

namespace {

// Both cases of the extension are listed so the dialog matches files saved either way.
const char* kPointsFilter = "Corvane Alignmentpoints (*.CAP *.cap)";

const char* kGestures =
    "Click: add a point · Shift+drag: move one · Right double-click: remove one · Del: remove the selected row";

}  // namespace

MultipointPanel::MultipointPanel(Context& ctx, ControlBinder& binder, QtHost& host, QWidget* parent)
    : QWidget(parent), ctx_(ctx), host_(host) {
    Controls& c = ctx.controls;
    setObjectName("MultipointPanel");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The group carries the panel's switch: Multialignsetup shows it, the later stages hide it.
    auto* group = new QGroupBox(this);
    group->setObjectName("MultiAlign_Panel");
    binder.bind(group, c.MultiAlign_Panel);
    outer->addWidget(group);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    auto* help = new QLabel(kGestures, group);
    help->setObjectName("MultipointGestures");
    help->setWordWrap(true);
    // The tooltip shows the same gestures one per line by turning each separator into a line
    // break.
    help->setToolTip(QString(kGestures).replace(" · ", "\n"));
    help->setStyleSheet("QLabel { color: palette(dark); }");
    column->addWidget(help);
    column->addWidget(binder.create(c.Noofalignpoints_Label, group));

    // The grid and the list of points side by side: both are one line a point.
    auto* lists = new QHBoxLayout;
    // The cast treats the widget the binder builds for the grid record as a table. The event
    // filter sends its Delete and Backspace presses to eventFilter.
    grid_ = static_cast<QTableWidget*>(binder.create(c.Alignmentpoints_Sgrid, group));
    grid_->setMinimumHeight(160);
    grid_->setToolTip(help->toolTip());
    grid_->installEventFilter(this);
    lists->addWidget(grid_, 3);
    auto* pointList = binder.create(c.Alignmentpointlist, group);
    pointList->setMinimumWidth(90);
    lists->addWidget(pointList, 1);
    column->addLayout(lists, 1);

    auto* buttons = new QHBoxLayout;
    for (Control* b : {static_cast<Control*>(&c.NewestimateAlignpoints), static_cast<Control*>(&c.SetMasterAlignpoint),
                       static_cast<Control*>(&c.ClearAlignmentpoints)})
        buttons->addWidget(binder.create(*b, group));
    column->addLayout(buttons);

    // A set of points kept for other videos and batch runs.
    auto* files = new QHBoxLayout;
    auto* save = new QPushButton("Save Points", group);
    save->setObjectName("SavePointsButton");
    save->setToolTip("Save the alignment points to a .CAP file");
    auto* load = new QPushButton("Load Points", group);
    load->setObjectName("LoadPointsButton");
    load->setToolTip("Load alignment points from a .CAP file");
    files->addWidget(save);
    files->addWidget(load);
    column->addLayout(files);
    connect(save, &QPushButton::clicked, this, [this] { savePoints(); });
    connect(load, &QPushButton::clicked, this, [this] { loadPoints(); });
    // A member function object, so the dialog can be swapped. It keeps only the chosen path from
    // RunFileDialog's result, and callers treat an empty path as a cancelled dialog.
    chooseFile = [this](const QString& title, const QString& filter, bool saving, const QString& folder,
                        const QString& proposed) {
        return RunFileDialog(this, title, {filter}, saving, folder, proposed, saving ? "SavePointsDialog" : "LoadPointsDialog")
            .first;
    };

    // The settings two to a row, each with its caption.
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(6);
    form->setVerticalSpacing(2);
    // Each pair fills one grid row as caption, widget, caption, widget. The nullptr on the last
    // row leaves columns 2 and 3 empty, because col still advances by two.
    const std::pair<Control*, Control*> pairs[] = {
        {&c.EstimateStyle, &c.OtherMatrixFFT},    {&c.APThreshold, &c.Detectionlimit},
        {&c.APradius, &c.MaxDist},                {&c.Matrix_Xvalue, &c.Matrix_Yvalue},
        {&c.MatrixEdgesetting, &c.MultiAlign},    {&c.Multipoint_Elasticity, nullptr},
    };
    int row = 0;
    for (const auto& [left, right] : pairs) {
        int col = 0;
        for (Control* record : {left, right}) {
            if (record) {
                QString caption = QString::fromStdString(record->caption);
                // Three captions are changed for this panel. Any record without a caption shows
                // its name instead.
                if (record == &c.Matrix_Xvalue || record == &c.Matrix_Yvalue) caption = "Matrix " + caption;
                if (record == &c.EstimateStyle) caption = "Estimate";
                form->addWidget(new QLabel(caption.isEmpty() ? QString::fromStdString(record->name) : caption, group),
                                row, col);
                form->addWidget(binder.create(*record, group), row, col + 1);
            }
            col += 2;
        }
        ++row;
    }
    // Only the widget columns stretch, so the captions keep their natural width.
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    column->addLayout(form);
    for (CheckBox* box : {&c.Zeropadded, &c.Alignmentzones, &c.PointsFollowMaster, &c.PointsMeasureTwice})
        column->addWidget(binder.create(*box, group));

    // Runs through runLong when a runner is set, otherwise inline on this thread. The refresh
    // follows in both cases.
    binder.onClick("NewestimateAlignpoints", [this] {
        if (runLong) runLong([this] { NewestimateAlignpoints(ctx_); });
        else NewestimateAlignpoints(ctx_);
        done();
    });
    binder.onClick("SpTBXButton6", [this] {
        // The next click on the frame places the master point (Cancel ends the wait).
        if (host_.waitingForClick()) return;
        SetMasterAlignpoint(ctx_);
        done();
    });
    binder.onClick("ClearAlignmentpoints", [this] {
        ClearAlignmentpoints(ctx_);
        done();
    });
    binder.onUserChange("Alignmentpoints_Sgrid", [this] {
        // A negative selection from the grid is clamped to 0 before it goes into the point set.
        ctx_.state.alignPoints.selectedRow = std::max(0, ctx_.controls.Alignmentpoints_Sgrid.selectedRow);
        done();
    });
    binder.onCellEdit("Alignmentpoints_Sgrid", [this](int r, int col, const std::string& text) {
        EditPointCell(ctx_, r, col, text);
        done();
    });
    binder.onUserChange("Alignmentpointlist", [this] {
        AlignmentpointlistClick(ctx_);
        done();
    });
    // The zones box changes only what marks() draws, so a refresh is all it needs.
    binder.onUserChange("Alignmentzones", [this] { done(); });
}

void MultipointPanel::done() {
    if (changed) changed();
}

namespace {

// Where the points dialogs start: the folder stacks are saved to.
QString PointsFolder(Context& ctx) {
    // SaveTargetFolder may throw. The dialog then starts in the state's folder instead.
    try {
        return QString::fromStdString(SaveTargetFolder(ctx).string());
    } catch (const std::exception&) {
        return QString::fromStdString(ctx.state.folder);
    }
}

}  // namespace

void MultipointPanel::savePoints() {
    // Saving needs the multipoint method and no run in progress. Unlike loading, it does not need
    // frames.
    if (ctx_.state.alignMethod != 1 || ctx_.state.alignRunActive) return;
    const std::string proposed = ProposedSaveName(ctx_);
    const QString file = chooseFile("Save Alignmentpoints", kPointsFilter, true, PointsFolder(ctx_),
                                    QString::fromStdString(proposed.empty() ? "" : proposed + ".CAP"));
    if (file.isEmpty()) return;
    SavePoints(ctx_, file.toStdString());
    done();
}

void MultipointPanel::loadPoints() {
    if (!editable()) return;
    const QString file = chooseFile("Load Alignmentpoints", kPointsFilter, false, PointsFolder(ctx_), {});
    if (file.isEmpty()) return;
    LOADCAP(ctx_, file.toStdString());
    done();
}

bool MultipointPanel::editable() const {
    const ProcessingState& s = ctx_.state;
    // Editing is allowed only with alignMethod 1, at least one frame, and no alignment run active.
    return s.alignMethod == 1 && s.frameCount > 0 && !s.alignRunActive;
}

bool MultipointPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            const int row = ctx_.controls.Alignmentpoints_Sgrid.selectedRow;
            // Only rows from 1 up are deleted. The key is consumed either way, so the table never
            // acts on Delete or Backspace itself.
            if (row >= 1) {
                DeletePointRow(ctx_, row);
                done();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool MultipointPanel::startDrag(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    if (button != Qt::LeftButton || !(mods & Qt::ShiftModifier) || !editable() || host_.waitingForClick())
        return false;
    const AlignmentPointSet& set = ctx_.state.alignPoints;
    // Picks the point nearest the press among those whose box, at least 8 pixels to each side,
    // contains it. With boxSize 10 the half-width is 8, so an offset of (15, 3) is skipped. With
    // boxSize 40 it is accepted at squared distance 234.
    long long best = LLONG_MAX;
    // dragged_ 0 means no point is held, so later moves do nothing.
    dragged_ = 0;
    for (int n = 1; n <= set.count; ++n) {
        const long long ex = set[n].x - x, ey = set[n].y - y;
        const int half = std::max(set[n].boxSize / 2, 8);
        if (std::abs(ex) > half || std::abs(ey) > half) continue;
        if (ex * ex + ey * ey < best) {
            best = ex * ex + ey * ey;
            dragged_ = n;
        }
    }
    // Shift held away from every point does nothing: no feature is chosen by accident.
    return true;
}

void MultipointPanel::dragTo(int x, int y) {
    if (dragged_ <= 0) return;
    // A point removed during the drag, or a run started meanwhile, ends the drag instead of moving
    // a wrong index.
    if (!editable() || dragged_ > ctx_.state.alignPoints.count) {
        dragged_ = 0;
        return;
    }
    MovePoint(ctx_, dragged_, x, y);
    done();
}

void MultipointPanel::endDrag(int x, int y) {
    if (dragged_ <= 0) return;
    // The release position is applied as a last move before the point is let go.
    dragTo(x, y);
    dragged_ = 0;
}

void MultipointPanel::doubleClicked(int x, int y, Qt::MouseButton button) {
    // Removal needs a right double-click, an editable state and at least one point.
    if (button != Qt::RightButton || !editable() || ctx_.state.alignPoints.count == 0) return;
    RemoveNearestPoint(ctx_, x, y);
    done();
}

std::vector<FrameMark> MultipointPanel::marks() const {
    const ProcessingState& s = ctx_.state;
    const Controls& c = ctx_.controls;
    const AlignmentPointSet& set = s.alignPoints;
    std::vector<FrameMark> out;
    // Outside the multipoint method, or without points or frames, the overlay is empty.
    if (s.alignMethod != 1 || set.count <= 0 || s.frameCount <= 0) return out;

    if (c.Alignmentzones.checked) {
        // The zone borders are computed from the current point positions and the working frame
        // size.
        for (const SectionBorder& b : SectionBorders(PointPositions(s, true), s.workWidth, s.workHeight))
            out.push_back({FrameMark::Line, {b.x0, b.y0}, {b.x1, b.y1}, 0, Qt::yellow, 2, {}});
    }
    const int selected = c.Alignmentpoints_Sgrid.selectedRow;
    const double filter = c.FFTFilterspin.value;
    for (int n = 1; n <= set.count; ++n) {
        const AlignmentPoint& p = set[n];
        // Points whose x + y is negative are not drawn.
        if (p.x + p.y < 0) continue;
        const QPointF centre(p.x + 0.5, p.y + 0.5);
        const double half = p.boxSize / 2.0, z = p.zeroPad;
        // The selected point's box is yellow too: its small circle alone is easily missed.
        const QColor colour = n == selected ? Qt::yellow : Qt::white;
        // Point 1 gets a thicker ring than the others.
        out.push_back({FrameMark::Circle, centre, {}, 2, colour, n == 1 ? 2.0 : 1.0, {}});
        // The box is inset by the zero padding on every side. A 32-pixel box at x 100 with zeroPad
        // 4 spans 88 to 112.
        out.push_back({FrameMark::Rectangle, {p.x - half + z, p.y - half + z}, {p.x + half - z, p.y + half - z}, 0,
                       colour, 1, {}});
        out.push_back({FrameMark::Text, {p.x - half + 5, p.y - 8.0}, {}, 0, Qt::white, 1, QString::number(n)});
        // The green circle's radius is the FFT filter spin value.
        out.push_back({FrameMark::Circle, centre, {}, filter, Qt::green, 1, {}});
    }

    // Where each point was found in the frame on screen, once a run has measured them.
    // A run shows the frame it aligns; afterwards the picture is the preview slider's frame.
    const int f = s.alignRunActive ? s.currentFrame : c.PreviewSlider.position;
    // References hold count + 1 entries because points are numbered from 1. Found positions are
    // drawn only from stage 4 on, for a frame inside the frame list that is neither excluded nor
    // dropped.
    const bool measured = s.WorkflowStage >= 4 && set.references.size() == static_cast<size_t>(set.count) + 1 &&
                          set.count < s.frames.pointsPerFrame() && s.ValidFrame(f) &&
                          static_cast<size_t>(f) < s.frames.size() && !s.frames[f].excluded && !s.frames[f].dropped;
    if (measured) {
        for (int n = 1; n <= set.count; ++n) {
            const AlignmentPoint& p = set[n];
            if (p.x + p.y < 0) continue;
            const PointResult& r = s.frames.point(f, n);
            // The drift limit is known for the last frame aligned only.
            const bool limited = f == s.lastFrameIndex && set.references[n].limited;
            // The found position is the point plus that frame's measured offset. It is red when
            // the drift limit was hit.
            out.push_back({FrameMark::Circle, {p.x + r.dx + 0.5, p.y + r.dy + 0.5}, {}, 4,
                           limited ? Qt::red : Qt::yellow, 1, {}});
        }
    }
    return out;
}

}  // namespace corvane
