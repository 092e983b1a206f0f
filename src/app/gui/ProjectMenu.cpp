/*
 * Builds the Project tool button and its menu, whose four items call saveDefault, loadDefault,
 * saveAs and loadAs. The menu is rebuilt on every aboutToShow, so captions and enabled states
 * follow the form model and whether a source is loaded. Each command runs the project save or load
 * through runLong and then calls done, which forwards to changed.
 */
#include "ProjectMenu.h"

#include <QMenu>
#include <QToolButton>

#include "input/ImageExport.h"
#include "project/ProjectMenu.h"
#include "state/Context.h"

namespace corvane {

namespace {

const char* kSaveFilter = "Corvane Projectfile (*.c5p)";
const char* kOpenFilter = "Corvane Project (*.c5p)";

}  // namespace

ProjectMenu::ProjectMenu(Context& ctx, QWidget* parent) : QObject(parent), ctx_(ctx), button_(new QToolButton(parent)) {
    button_->setObjectName("ProjectButton");
    button_->setText("Project");
    button_->setToolTip("Keep the registration of the frames as a project, or take it up again");
    button_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button_);
    button_->setMenu(menu);
    // The items follow the records' captions and states each time the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Clearing first keeps repeated openings from adding duplicate items.
        menu->clear();
        const Controls& c = ctx_.controls;
        // With no frames every item is disabled. The default items also need their record's
        // enabled flag; the dialog items do not.
        const bool source = ctx_.state.frameCount > 0;
        auto item = [&](const Button& record, void (ProjectMenu::*slot)(), bool enabled) {
            // Each action calls its member function on this menu object and takes the record's
            // name as its object name.
            QAction* a = menu->addAction(QString::fromStdString(record.caption), this, [this, slot] { (this->*slot)(); });
            a->setObjectName(QString::fromStdString(record.name));
            a->setEnabled(enabled);
        };
        item(c.ProjectSave, &ProjectMenu::saveDefault, source && c.ProjectSave.enabled);
        item(c.ProjectLoad, &ProjectMenu::loadDefault, source && c.ProjectLoad.enabled);
        menu->addSeparator();
        item(c.ProjectSaver, &ProjectMenu::saveAs, source);
        item(c.ProjectLoader, &ProjectMenu::loadAs, source);
    });
}

void ProjectMenu::saveDefault() {
    // Without runLong nothing is saved, yet done still calls changed.
    if (runLong) runLong([this] { SaveProjectAt(ctx_, DefaultProjectBase(ctx_)); });
    done();
}

void ProjectMenu::loadDefault() {
    if (runLong) runLong([this] { LoadProjectAt(ctx_, DefaultProjectBase(ctx_)); });
    done();
}

void ProjectMenu::saveAs() {
    if (!chooseFile) return;
    std::string proposed = ProposedSaveName(ctx_);
    // When ProposedSaveName gives nothing, the dialog proposes the file-name part of the default
    // project path.
    if (proposed.empty()) proposed = DefaultProjectBase(ctx_).filename().string();
    const QString file = chooseFile({"Save project", kSaveFilter, true, QString::fromStdString(ctx_.state.folder),
                                     QString::fromStdString(proposed)})
                             .first;
    if (file.isEmpty()) return;
    if (runLong) runLong([this, file] { SaveProjectAt(ctx_, file.toStdString()); });
    done();
}

void ProjectMenu::loadAs() {
    if (!chooseFile) return;
    const QString file = chooseFile({"Load project", kOpenFilter, false, QString::fromStdString(ctx_.state.folder)}).first;
    // A cancelled dialog returns before anything runs, so changed is not called.
    if (file.isEmpty()) return;
    if (runLong) runLong([this, file] { LoadProjectAt(ctx_, file.toStdString()); });
    done();
}

void ProjectMenu::done() {
    if (changed) changed();
}

}  // namespace corvane
