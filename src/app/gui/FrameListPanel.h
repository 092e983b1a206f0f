#pragma once
#include <QWidget>
#include <functional>
#include <utility>

#include "FileDialogs.h"

class QListWidget;

namespace corvane {

class ControlBinder;
struct Context;

// The "Frame List" panel of the Align tab: the frames with their check marks (in or out
// of the stack), Check all / Check none / Sort, and the frame list files (Save, Load,
// Add, Empty List). Keys on the list: B, G, R, L tag the frame's file as a colour
// channel, X clears the tag; a double click toggles the selected rows. Keys on the
// preview slider: the space bar takes the shown frame in or out, Alt+R shows the best
// frame of the last scan.
class FrameListPanel : public QWidget {
    Q_OBJECT
public:
    using FileChooser = std::function<std::pair<QString, int>(const FileRequest& request)>;

    FrameListPanel(Context& ctx, ControlBinder& binder, QWidget* parent);

    // The file dialogs (tests put their own here).
    FileChooser chooseFile;
    // "Load": the chosen list opened as a new selection.
    std::function<void(const QString& file)> openList;
    // After a change: the window shows the new state.
    std::function<void()> changed;

    // The preview slider's keys go through here once the window made it.
    void watchPreviewSlider(QWidget* slider);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save();
    void load();
    void add();
    void done();
    QString listFolder() const;

    Context& ctx_;
    QListWidget* list_ = nullptr;
    QWidget* slider_ = nullptr;
};

}  // namespace corvane
