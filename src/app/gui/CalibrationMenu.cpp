/*
 * Builds the calibration tool button and its pop-up menu, and keeps them in step with the form
 * model held in the context. Each menu command changes the context through a free function, then
 * calls UpdateCalibrationMenu, refresh and the changed callback in that order, so the model has
 * settled before its states are copied onto the actions. refresh also runs whenever the menu opens
 * or closes, and it fills the active-options list once makeActiveOptions has made it. chooseFile
 * has to be set before a load command runs, because load calls it with no check.
 */
#include "CalibrationMenu.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

#include "ControlBinder.h"
#include "input/Calibration.h"
#include "state/Context.h"

namespace corvane {

namespace {

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CalibrationMenu::CalibrationMenu(Context& ctx, ControlBinder& binder, QWidget* parent)
    : QObject(parent), ctx_(ctx) {
    Controls& c = ctx.controls;
    button_ = new QToolButton(parent);
    button_->setObjectName("FlatDarkReference");
    button_->setText(Q(c.FlatDarkReference.caption));
    // A click opens the menu at once instead of triggering the button itself.
    button_->setPopupMode(QToolButton::InstantPopup);
    // Checked shows that a calibration is in use; only the model decides it.
    button_->setCheckable(true);
    menu_ = new QMenu(button_);
    menu_->setObjectName("FlatDarkReferenceMenu");
    button_->setMenu(menu_);

    // load(true) loads a dark and load(false) a flat; the dialog title and the loader follow that
    // flag.
    menu_->addAction("Load Darkframe", this, [this] { load(true); })->setObjectName("LoadDarkframe");
    useDark_ = addCheckItem("UseDarkframe", SetDarkframeUse);
    rawDark_ = addCheckItem("RawDarkframe", SetRawDarkframeUse);
    // The factor the dark is taken with in stacking, edited in place.
    auto* factor = new QWidget(menu_);
    auto* row = new QHBoxLayout(factor);
    row->setContentsMargins(28, 2, 8, 2);
    row->addWidget(new QLabel(Q(c.DarkframeAdjust.caption), factor));
    row->addStretch(1);
    // The binder makes the editor for DarkframeAdjust, which sits inside the menu as a widget
    // action rather than as a plain item.
    row->addWidget(binder.create(c.DarkframeAdjust, factor));
    auto* factorAction = new QWidgetAction(menu_);
    factorAction->setDefaultWidget(factor);
    menu_->addAction(factorAction);
    menu_->addAction("Load Flatfield", this, [this] { load(false); })->setObjectName("LoadFlatfield");
    useFlat_ = addCheckItem("UseFlatfield", SetFlatfieldUse);
    menu_->addSeparator();
    createDark_ = menu_->addAction(Q(c.CreateDarkframe.caption), this, [this] { createFrame(); });
    createDark_->setObjectName("CreateDarkframe");
    // Both create actions run the same createFrame callback, which takes no argument.
    createFlat_ = menu_->addAction(Q(c.CreateFlatfield.caption), this, [this] { createFrame(); });
    createFlat_->setObjectName("CreateFlatfield");
    // Refreshing on show and on hide copies changes made elsewhere while the menu was closed, and
    // updates the button's check after a command.
    connect(menu_, &QMenu::aboutToShow, this, [this] { refresh(); });
    connect(menu_, &QMenu::aboutToHide, this, [this] { refresh(); });
    refresh();
}

// The caption is looked up by the action's object name, so name must be a control known to
// ctx_.controls.
QAction* CalibrationMenu::addCheckItem(const char* name, void (*set)(Context&, bool)) {
    QAction* action = menu_->addAction(Q(ctx_.controls.find(name)->caption));
    action->setObjectName(name);
    action->setCheckable(true);
    // Qt passes the new checked state. The model is written first and its dependent states are
    // updated before refresh reads them back.
    connect(action, &QAction::triggered, this, [this, set](bool on) {
        set(ctx_, on);
        UpdateCalibrationMenu(ctx_);
        refresh();
        changed();
    });
    return action;
}

void CalibrationMenu::load(bool dark) {
    // The remembered type key, "BMP" when none is stored, selects the dialog's first filter: its
    // type value minus one is the filter index.
    const std::string remembered = ctx_.registry.readString("Files", "LastDarkFlattype", "BMP");
    // The list is kept so that the index the dialog returns can be mapped back to its filter text.
    const QStringList filters = Q(CalibrationDialogFilters()).split(";;");
    const FileRequest request{dark ? "Load Darkframe" : "Load Flatfield", filters.join(";;"), false,
                              Q(ctx_.state.folder), {},
                              static_cast<int>(CalibrationTypeOfKey(remembered)) - 1};
    const auto [file, filter] = chooseFile(request);
    // A cancelled dialog (empty name) or an index outside the filter list loads nothing.
    if (file.isEmpty() || filter < 0 || filter >= filters.size()) return;
    // The type is the one chosen in the dialog, whatever the file's extension.
    const CalibrationFileType type = CalibrationTypeOfFilter(filters[filter].toStdString());
    const std::string path = file.toStdString();
    if (dark) LoadDarkframe(ctx_, path, type);
    else LoadFlatfield(ctx_, path, type);
    UpdateCalibrationMenu(ctx_);
    refresh();
    changed();
}

QListWidget* CalibrationMenu::makeActiveOptions(QWidget* parent) {
    // The list is made only once; later calls return it and ignore parent.
    if (activeOptions_) return activeOptions_;
    activeOptions_ = new QListWidget(parent);
    activeOptions_->setObjectName("ActiveOptions");
    for (const char* item :
         {"Darkframe", "Flatfield", "Debayer", "Interlace", "Fit/TIF stretch", "Filtering", "Resample", "Region.O.I."}) {
        auto* line = new QListWidgetItem(item, activeOptions_);
        // Shown, never changed here: each option has its own switch.
        line->setFlags(Qt::ItemIsEnabled);
        line->setCheckState(Qt::Unchecked);
    }
    activeOptions_->setFocusPolicy(Qt::NoFocus);
    activeOptions_->setSelectionMode(QAbstractItemView::NoSelection);
    // The height is capped at one row's height times the row count plus 6 pixels.
    activeOptions_->setMaximumHeight(activeOptions_->sizeHintForRow(0) * activeOptions_->count() + 6);
    // Sets the checks now, so the list is right before its first refresh from the menu.
    refresh();
    return activeOptions_;
}

void CalibrationMenu::refresh() {
    Controls& c = ctx_.controls;
    const ProcessingState& s = ctx_.state;
    // A dark or a flat counts as loaded while its file name in the state is not empty.
    const bool darkLoaded = !s.darkFile.empty(), flatLoaded = !s.flatFile.empty();
    auto show = [](QAction* action, const CheckBox& record, bool enabled) {
        action->setText(Q(record.caption));
        action->setChecked(record.checked);
        // An item is enabled only when its frame is loaded and the record also enables it.
        action->setEnabled(enabled && record.enabled);
    };
    show(useDark_, c.UseDarkframe, darkLoaded);
    show(rawDark_, c.RawDarkframe, darkLoaded);
    show(useFlat_, c.UseFlatfield, flatLoaded);
    // A master is made from the frames of a selection.
    createDark_->setEnabled(c.CreateDarkframe.enabled && s.frameCount > 0);
    createFlat_->setEnabled(c.CreateFlatfield.enabled && s.frameCount > 0);
    button_->setChecked(c.FlatDarkReference.checked);
    // "Horizontal" applies to interlaced frames only: hidden and off without them.
    c.Interlacehoriz.visible = c.interlaced.checked;
    if (!c.interlaced.checked) c.Interlacehoriz.checked = false;
    if (!activeOptions_) return;
    // In the same order as the eight items made in makeActiveOptions; index i pairs a state with
    // its line.
    const bool states[] = {
        c.UseDarkframe.checked || c.RawDarkframe.checked,
        c.UseFlatfield.checked,
        c.Avidebay.checked || c.Pure_RAWDSLR.checked,  // video and SER, or camera RAW
        c.interlaced.checked,
        c.Fittifstretch.itemIndex == 1,  // "Yes": FITS and TIFF frames are stretched
        c.Stackfilterset.checked,
        c.Resampled.checked,
        c.RegionOfInterest.checked,
    };
    for (int i = 0; i < activeOptions_->count(); ++i) {
        const Qt::CheckState state = states[i] ? Qt::Checked : Qt::Unchecked;
        // Only changed states are set, so an unchanged item does not emit a change signal.
        if (activeOptions_->item(i)->checkState() != state) activeOptions_->item(i)->setCheckState(state);
    }
}

}  // namespace corvane
