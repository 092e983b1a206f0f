#pragma once
#include <QString>
#include <QWidget>
#include <functional>

#include "FileDialogs.h"

namespace corvane {

class ControlBinder;
struct Context;

// The Stack tab's video outputs: "Save Registered" with "as BMP", "Image size", "Sort On
// Quality", the codec list and its quality, and "Save Integrated" with its "Method" and
// step. Both buttons ask for the file in the save dialog `SaveDialog6` ("AVI|*.avi").
class OutputPanel : public QWidget {
    Q_OBJECT
public:
    OutputPanel(Context& ctx, ControlBinder& binder, QWidget* parent);

    // Runs a long operation as the window does (busy cursor, tabs off, refresh after).
    std::function<void(const std::function<void()>&)> runLong;
    // After a run: the window shows the new state.
    std::function<void()> changed;
    // The save dialog → the file chosen, empty when cancelled. Tests put their own here.
    std::function<QString(const FileRequest&)> chooseFile;

private:
    void save(bool integrated);

    Context& ctx_;
};

}  // namespace corvane
