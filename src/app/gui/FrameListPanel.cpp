/*
 * Builds the frame list panel from bound controls: the checklist on top and a four-column grid of
 * seven buttons under it. Each button and key handler runs one frame list operation on the shared
 * context and then done(). done() calls the changed callback so the window shows the new state.
 * Files are chosen through the chooseFile callback and loaded through openList; with either unset,
 * the matching buttons do nothing. Key presses on the list, and on the preview slider once
 * watchPreviewSlider registers it, go through one event filter.
 */
#include "FrameListPanel.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "ControlBinder.h"
#include "input/FrameList.h"
#include "registration/Ranking.h"
#include "state/Context.h"

namespace corvane {

namespace {

// The save and open filter texts differ; each is used only by its own dialogs.
const char* kSaveFilter = "Corvane Frame list (*.cfl)";
const char* kOpenFilter = "Corvane Framelist (*.cfl)";

}  // namespace

FrameListPanel::FrameListPanel(Context& ctx, ControlBinder& binder, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    Controls& c = ctx.controls;
    setObjectName("FrameListControls");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The binder's widget for the checklist is used as a QListWidget by the calls below.
    list_ = qobject_cast<QListWidget*>(binder.create(c.Selected_FramesChecklist, this));
    list_->setMinimumHeight(60);
    list_->setToolTip("A click shows the frame, the check mark takes it in or out; B, G, R, L tag a colour "
                      "channel's file, X clears the tag");
    list_->installEventFilter(this);
    column->addWidget(list_, 1);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    int i = 0;
    for (Control* b : {static_cast<Control*>(&c.Setallbutton), static_cast<Control*>(&c.Setnoneframelistbutton),
                       static_cast<Control*>(&c.SortFramelist), static_cast<Control*>(&c.Emptyframelistbutton),
                       static_cast<Control*>(&c.SaveFramelistbutton), static_cast<Control*>(&c.LoadFramelistbutton),
                       static_cast<Control*>(&c.Addframelistbutton)}) {
        // Row and column come from the running count, so the seventh button (i = 6) goes to row 1,
        // column 2.
        buttons->addWidget(binder.create(*b, this), i / 4, i % 4);
        ++i;
    }
    column->addLayout(buttons);

    binder.onClick("Setallbutton", [this] {
        FrameListCheckAll(ctx_);
        done();
    });
    binder.onClick("Setnoneframelistbutton", [this] {
        FrameListCheckNone(ctx_);
        done();
    });
    binder.onClick("SortFramelist", [this] {
        FrameListSort(ctx_);
        done();
    });
    binder.onClick("Emptyframelistbutton", [this] {
        EmptyFrameList(ctx_);
        done();
    });
    binder.onClick("SaveFramelistbutton", [this] { save(); });
    binder.onClick("LoadFramelistbutton", [this] { load(); });
    binder.onClick("Addframelistbutton", [this] { add(); });
    // A double click toggles every selected row.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        std::vector<int> rows;
        for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
        // With nothing selected, the current row stands in, so a double click still toggles the
        // row it hit.
        if (rows.empty() && list_->currentRow() >= 0) rows.push_back(list_->currentRow());
        FrameListDoubleClick(ctx_, rows);
        done();
    });
}

void FrameListPanel::watchPreviewSlider(QWidget* slider) {
    slider_ = slider;
    if (slider_) slider_->installEventFilter(this);
}

bool FrameListPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool alt = key->modifiers() & Qt::AltModifier;
    // Letter tags need a current row and no Alt, which leaves Alt combinations to the slider check
    // below.
    if (watched == list_ && !alt && list_->currentRow() >= 0) {
        const QString text = key->text().toUpper();
        // toUpper makes b and B the same. Keys such as Tab give empty text and are passed on.
        if (text.size() == 1 && QStringLiteral("BGRLX").contains(text[0])) {
            FrameChecklistKey(ctx_, list_->currentRow(), text[0].toLatin1());
            done();
            return true;
        }
    }
    // Space, or Alt+R, on the slider is consumed, so the slider does not also act on it.
    if (watched == slider_ && (key->key() == Qt::Key_Space || (alt && key->key() == Qt::Key_R))) {
        PreviewSliderKey(ctx_, key->key() == Qt::Key_Space ? ' ' : 'R', alt);
        done();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString FrameListPanel::listFolder() const { return QString::fromStdString(ctx_.state.folder); }

void FrameListPanel::save() {
    // Nothing to save: said before a dialog is offered.
    bool any = false;
    // Only checked lines count as something to save.
    for (const auto& line : ctx_.controls.Selected_FramesChecklist.lines) any = any || line.checked;
    if (!any) {
        ctx_.host.message("Empty framelist", "Empty list cannot be saved");
        return;
    }
    if (!chooseFile) return;
    QString file = chooseFile({"Save frame list", kSaveFilter, true, listFolder()}).first;
    if (file.isEmpty()) return;
    // The extension is added when the chosen name lacks it, compared without case, so ".CFL" is
    // kept.
    if (!file.endsWith(".cfl", Qt::CaseInsensitive)) file += ".cfl";
    SaveFrameList(ctx_, file.toStdString());
    done();
}

void FrameListPanel::load() {
    if (!chooseFile) return;
    const QString file = chooseFile({"Load frame list", kOpenFilter, false, listFolder()}).first;
    // Load does not call done(); the new selection is left to openList.
    if (!file.isEmpty() && openList) openList(file);
}

void FrameListPanel::add() {
    if (!chooseFile) return;
    const QString file = chooseFile({"Add a frame list", kOpenFilter, false, listFolder()}).first;
    if (file.isEmpty()) return;
    AddFrameList(ctx_, file.toStdString());
    done();
}

void FrameListPanel::done() {
    if (changed) changed();
}

}  // namespace corvane
