// The usual keys where the workflow defines none: save what the tab shows, quit, help.
#include <QAction>
#include <QKeySequence>

#include "FinalPage.h"
#include "MainWindow.h"
#include "WaveletPage.h"

namespace corvane {

// Each action is owned by the window and scoped to it, so the keys work whichever child widget has
// focus.
void MainWindow::addShortcuts() {
    auto add = [this](const char* name, const QKeySequence& keys, auto handler) {
        auto* action = new QAction(this);
        action->setObjectName(name);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        addAction(action);
    };
    add("SaveShortcut", QKeySequence::Save, [this] { saveShown(); });
    add("QuitShortcut", QKeySequence::Quit, [this] { close(); });
    add("HelpShortcut", QKeySequence::HelpContents, [this] { Change_TabPages(AboutTab); });
}

// Returns true only when something was saved. Nothing is saved while a long operation runs.
bool MainWindow::saveShown() {
    if (running_) return false;
    switch (currentTab()) {
    // The && chain short-circuits, so saveStack runs only with the Save button enabled and at
    // least one stacked frame.
    case StackTab: return controls().SaveButton.enabled && state().stackedFrames > 0 && saveStack();
    case WaveletTab: return state().stackedFrames > 0 && wavelet_->saveImage();
    case FinalTab:
        // The final tab's click handler reports no outcome, so true is returned regardless.
        finalPage_->savefinalbuttonClick();
        return true;
    default: return false;
    }
}

}  // namespace corvane
