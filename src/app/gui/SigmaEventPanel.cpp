/*
 * A panel for the sigma-event search. It holds a Search button in an Events box, then a group
 * bound to SigmaEvent_Panel with the detection settings, the frame and event lists and the
 * navigation buttons. Each handler calls the stacking function named after its control, passes the
 * CEL file from celFile where that function takes one, and ends with done, which calls changed
 * when it is set. Box settings are saved and loaded through the replaceable chooseFile.
 * SigmaEventMarks turns the shown event state into yellow box and circle marks.
 */
#include "SigmaEventPanel.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <system_error>

#include "ControlBinder.h"
#include "PanelLayout.h"
#include "input/ImageExport.h"
#include "stacking/SigmaEvents.h"
#include "stacking/SigmaStack.h"
#include "state/Context.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

const char* kSaveBoxFilter = "Corvane SigmaEventbox (*.csb)";
const char* kLoadBoxFilter = "Corvane Sigmaeventbox (*.csb)";

// A row of bound controls side by side.
QHBoxLayout* Row(ControlBinder& binder, std::initializer_list<Control*> records, QWidget* parent) {
    auto* row = new QHBoxLayout;
    for (Control* r : records) row->addWidget(binder.create(*r, parent));
    return row;
}

// Where the box dialogs start: the folder stacks are saved to.
QString BoxFolder(Context& ctx) {
    // When SaveTargetFolder throws, the dialog starts in the processing state's folder.
    try {
        return QString::fromStdString(SaveTargetFolder(ctx).string());
    } catch (const std::exception&) {
        return QString::fromStdString(ctx.state.folder);
    }
}

}  // namespace

SigmaEventPanel::SigmaEventPanel(Context& ctx, ControlBinder& binder, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    Controls& c = ctx.controls;
    setObjectName("SigmaEventPanel");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* search = new QGroupBox("Events", this);
    auto* searchColumn = new QVBoxLayout(search);
    searchColumn->setContentsMargins(2, 2, 2, 2);
    QWidget* searchButton = binder.create(c.Recordingbutton, search);
    searchButton->setToolTip("Opens the search for bright events (meteors, flashes) the sigma stack rejects");
    searchColumn->addWidget(searchButton);
    outer->addWidget(search);

    // The panel itself appears with "Search".
    auto* group = new QGroupBox(this);
    group->setObjectName("SigmaEvent_Panel");
    // SigmaEventMarks also checks this record's visible flag.
    binder.bind(group, c.SigmaEvent_Panel);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(3);
    column->addWidget(MakePanel(binder, {&c.Lowpixdetect, &c.Sigmaeventsigma, &c.SingleEventDetect, &c.INCLEXCLbox,
                                         &c.Sigmaboxleft, &c.Sigmaboxtop, &c.Sigmaboxright, &c.Sigmaboxbottom,
                                         &c.SigmaEdge}, group));
    column->addLayout(Row(binder, {&c.Start, &c.Button4}, group));
    column->addLayout(Row(binder, {&c.Saveedgebox, &c.Loadedgebox}, group));
    column->addWidget(new QLabel("Frames with events", group));
    QWidget* frames = binder.create(c.Sigmalist, group);
    frames->setMinimumHeight(110);
    frames->setToolTip("The frames with events; a click lists the frame's events");
    column->addWidget(frames);
    column->addWidget(new QLabel("Events of the frame", group));
    QWidget* events = binder.create(c.Eventlist, group);
    events->setMinimumHeight(110);
    column->addWidget(events);
    column->addLayout(Row(binder, {&c.AutoFrame, &c.Showframe}, group));
    column->addLayout(Row(binder, {&c.PreviousFrame, &c.NextFrame}, group));
    column->addWidget(binder.create(c.CurrentEventnumber, group));
    outer->addWidget(group);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // The default chooser. An empty string stands for a cancelled dialog or no selection, and
    // saveBox and loadBox then do nothing.
    chooseFile = [this](const QString& title, const QString& filter, bool saving, const QString& folder) {
        QFileDialog dialog(this, title, folder, filter);
        dialog.setObjectName(saving ? "SaveEventBoxDialog" : "LoadEventBoxDialog");
        dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // Replacing a box file is asked by the save itself.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (saving) dialog.setDefaultSuffix("csb");
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                        : QString();
    };

    binder.onClick("Recordingbutton", [this, group] {
        Recordingbutton1Click(ctx_, celFile());
        SigmaboxtopChange(ctx_);
        done();
        // The panel opens below the options: scrolled into view once it has its place.
        QTimer::singleShot(0, group, [group] {
            for (QWidget* w = group->parentWidget(); w; w = w->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(w)) return scroll->ensureWidgetVisible(group, 0, 0);
        });
    });
    binder.onClick("Start", [this] {
        const fs::path cel = celFile();
        ClearShownEvents(ctx_);
        // cel is computed once beforehand, so the search and the enable test below use the same
        // file.
        if (runLong) runLong([&] { StartClick(ctx_, cel); });
        else StartClick(ctx_, cel);
        // "Load events" once the list exists beside the stack.
        std::error_code ec;
        // The error_code overload makes a missing or unreadable path give false instead of
        // throwing.
        ctx_.controls.Button4.enabled = fs::is_regular_file(cel, ec);
        done();
    });
    binder.onClick("Button4", [this] {
        // The shown events are cleared only when the load reports success.
        if (Button4Click(ctx_, celFile())) ClearShownEvents(ctx_);
        done();
    });
    binder.onUserChange("Sigmalist", [this] {
        SigmalistClick(ctx_);
        done();
    });
    binder.onClick("Showframe", [this] {
        ShowframeClick(ctx_);
        done();
    });
    binder.onClick("NextFrame", [this] {
        NextFrameClick(ctx_);
        done();
    });
    binder.onClick("PreviousFrame", [this] {
        PreviousFrameClick(ctx_);
        done();
    });
    binder.onUserChange("Sigmaeventsigma", [this] {
        SigmaeventsigmaChange(ctx_, celFile());
        done();
    });
    // All four box edges share one handler.
    for (const char* name : {"Sigmaboxleft", "Sigmaboxtop", "Sigmaboxright", "Sigmaboxbottom"})
        binder.onUserChange(name, [this] {
            SigmaboxtopChange(ctx_);
            done();
        });
    binder.onUserChange("SigmaEdge", [this] {
        // The box update follows the edge change, as it does for the four edges.
        SigmaEdgechange(ctx_);
        SigmaboxtopChange(ctx_);
        done();
    });
    binder.onClick("Saveedgebox", [this] { saveBox(); });
    binder.onClick("Loadedgebox", [this] { loadBox(); });
}

fs::path SigmaEventPanel::celFile() const {
    // Once a stack file is known, the list sits beside it: stack.png gives stack.png.CEL.
    if (!stackFile_.empty()) return fs::path(stackFile_.string() + ".CEL");
    const std::string proposed = ProposedSaveName(ctx_);
    fs::path folder;
    try {
        folder = SaveTargetFolder(ctx_);
    } catch (const std::exception&) {
        // When SaveTargetFolder throws, the processing folder is used, or the working folder when
        // none is set.
        folder = ctx_.state.folder.empty() ? ctx_.workingFolder : fs::path(ctx_.state.folder);
    }
    // A name typed with a folder keeps only its last part, as the save does.
    std::string stem = fs::path(proposed).filename().string();
    // An empty name, or one starting with a dot such as ".x", becomes default.CEL.
    if (stem.empty() || stem[0] == '.') stem = "default";
    return folder / (stem + ".CEL");
}

void SigmaEventPanel::done() {
    // changed may be empty, so it is tested before the call.
    if (changed) changed();
}

void SigmaEventPanel::saveBox() {
    const QString file = chooseFile("Save Box", kSaveBoxFilter, true, BoxFolder(ctx_));
    if (file.isEmpty()) return;
    SaveedgeboxClick(ctx_, file.toStdString());
    done();
}

void SigmaEventPanel::loadBox() {
    const QString file = chooseFile("Load Box", kLoadBoxFilter, false, BoxFolder(ctx_));
    if (file.isEmpty()) return;
    // The box controls are refreshed only after a successful load.
    if (LoadedgeboxClick(ctx_, file.toStdString())) SigmaboxtopChange(ctx_);
    done();
}

std::vector<FrameMark> SigmaEventMarks(const ProcessingState& s, const Controls& c) {
    std::vector<FrameMark> marks;
    // There are no marks while the panel's group is not visible.
    if (!c.SigmaEvent_Panel.visible) return marks;
    const ProcessingState::SigmaEventDisplay& d = s.sigmaDisplay;
    if (d.box)
        marks.push_back({FrameMark::Rectangle, QPointF(d.left, d.top), QPointF(d.right, d.bottom), 0, Qt::yellow, 1, {}});
    for (const auto& [x, y] : d.circles)
        marks.push_back({FrameMark::Circle, QPointF(x + 0.5, y + 0.5), {}, 20, Qt::yellow, 1.5, {}});
    return marks;
}

}  // namespace corvane
