#pragma once
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "FrameView.h"

namespace corvane {

class ControlBinder;
class Controls;
struct Context;
class ProcessingState;

// The event search of sigma stacking, on the Stack tab's options: the "Search" button
// (`Recordingbutton`) and, once it was clicked, the event panel (`SigmaEvent_Panel`)
// with the search settings, the event box and its file, the list of frames with events,
// the selected frame's events and the buttons that browse them on the stack view.
class SigmaEventPanel : public QWidget {
    Q_OBJECT
public:
    SigmaEventPanel(Context& ctx, ControlBinder& binder, QWidget* parent);

    // Runs a long operation as the window does (busy cursor, tabs off, refresh after).
    std::function<void(const std::function<void()>&)> runLong;
    // After a change: the window shows the new state (the marks on the stack view).
    std::function<void()> changed;
    // The box file dialogs (title, filter, save?, folder) → the file chosen, empty when
    // cancelled. Tests put their own here.
    std::function<QString(const QString&, const QString&, bool, const QString&)> chooseFile;

    // The stack was saved as `file`: its event list is `file` + ".CEL" from now on.
    void setStackFile(const std::filesystem::path& file) { stackFile_ = file; }
    // The stack's event list: the saved stack's name + ".CEL"; before a save, the name
    // the "Save image" dialog proposes in the folder it proposes ("default" without one).
    std::filesystem::path celFile() const;

private:
    void done();
    void saveBox();
    void loadBox();

    Context& ctx_;
    std::filesystem::path stackFile_;
};

// What the event panel draws on the stack view while it is open: a yellow circle of
// radius 20 around each event shown and the event box as a yellow rectangle.
std::vector<FrameMark> SigmaEventMarks(const ProcessingState& s, const Controls& c);

}  // namespace corvane
