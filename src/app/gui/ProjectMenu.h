#pragma once
#include <QObject>
#include <functional>
#include <utility>

#include "FileDialogs.h"

class QToolButton;
class QWidget;

namespace corvane {

class ControlBinder;
struct Context;

// The "Project" button of the button bar: "Save Default" and "Load Default" (the
// project named after the source, beside it), "Save as" and "Load as" (dialogs).
class ProjectMenu : public QObject {
    Q_OBJECT
public:
    using FileChooser = std::function<std::pair<QString, int>(const FileRequest& request)>;

    ProjectMenu(Context& ctx, QWidget* parent);
    QToolButton* button() const { return button_; }

    FileChooser chooseFile;
    // A long operation as the window runs it, and the window refreshed afterwards.
    std::function<void(const std::function<void()>&)> runLong;
    std::function<void()> changed;

    void saveDefault();
    void loadDefault();
    void saveAs();
    void loadAs();

private:
    void done();

    Context& ctx_;
    QToolButton* button_;
};

}  // namespace corvane
