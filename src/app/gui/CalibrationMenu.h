#pragma once
#include <QObject>
#include <functional>
#include <utility>

#include "FileDialogs.h"

class QAction;
class QListWidget;
class QMenu;
class QToolButton;
class QWidget;

namespace corvane {

struct Context;
class ControlBinder;

// The "Flat/Dark/Reference" button of the button bar: loading and switching the dark
// and the flat, the dark's factor and the commands that make a dark or a flat from the
// selected frames. The button is shown checked while a dark, a flat or a reference is in
// use. It also keeps the read-only list of the active options up to date.
class CalibrationMenu : public QObject {
    Q_OBJECT
public:
    using FileChooser = std::function<std::pair<QString, int>(const FileRequest& request)>;

    CalibrationMenu(Context& ctx, ControlBinder& binder, QWidget* parent);

    QToolButton* button() const { return button_; }
    QMenu* menu() const { return menu_; }
    // The list "Darkframe", "Flatfield", "Debayer", … checked as their options are on;
    // made once, shown where the window puts it.
    QListWidget* makeActiveOptions(QWidget* parent);

    // Shows the form model's states on the items, the button and the list.
    void refresh();

    // The file dialog (the window's; tests answer it).
    FileChooser chooseFile;
    // "Create Darkframe" / "Create Flatfield": the window stacks the frames and shows them.
    std::function<void()> createFrame = [] {};
    // After a command changed something: the window shows it.
    std::function<void()> changed = [] {};

private:
    QAction* addCheckItem(const char* name, void (*set)(Context&, bool));
    void load(bool dark);

    Context& ctx_;
    QToolButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* useDark_ = nullptr;
    QAction* rawDark_ = nullptr;
    QAction* useFlat_ = nullptr;
    QAction* createDark_ = nullptr;
    QAction* createFlat_ = nullptr;
    QListWidget* activeOptions_ = nullptr;
};

}  // namespace corvane
