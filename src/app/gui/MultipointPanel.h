#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "FrameView.h"

class QTableWidget;

namespace corvane {

class ControlBinder;
class QtHost;
struct Context;

// The alignment points of the Align tab (multipoint mode): the panel with the point grid,
// the point list, the placement commands and their settings; the marks that show the
// points over the frame; and the mouse gestures on the frame that edit them:
//   left click            a point at the feature clicked (the window's ChooseFeature)
//   Shift + left drag     moves the point whose box holds the press (the nearest one)
//   right double-click    removes the point nearest to the pointer
//   Delete in the grid    removes the selected point
class MultipointPanel : public QWidget {
    Q_OBJECT
public:
    MultipointPanel(Context& ctx, ControlBinder& binder, QtHost& host, QWidget* parent);

    // Runs a long operation as the window does (busy cursor, tabs off, refresh after).
    std::function<void(const std::function<void()>&)> runLong;
    // After an edit: the window shows the new state.
    std::function<void()> changed;
    // The file dialog of "Save Points" and "Load Points" (title, filter, save?, folder,
    // proposed name) → the file chosen, empty when cancelled. Tests put their own here.
    std::function<QString(const QString&, const QString&, bool, const QString&, const QString&)> chooseFile;

    // What the frame on screen shows of the points: each point's centre, box, number and
    // filter circle; the sections with "Show Alignmentzones"; after an align run, where
    // each point was found in the frame shown. Empty outside multipoint mode.
    std::vector<FrameMark> marks() const;

    // The frame view's mouse, in frame pixels. startDrag returns true when it took the
    // press (Shift held in multipoint mode), which then chooses no feature.
    bool startDrag(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void dragTo(int x, int y);
    void endDrag(int x, int y);
    bool dragging() const { return dragged_ > 0; }
    // A double-click; the right button removes the nearest point.
    void doubleClicked(int x, int y, Qt::MouseButton button);

    QTableWidget* grid() const { return grid_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool editable() const;
    void done();
    void savePoints();
    void loadPoints();

    Context& ctx_;
    QtHost& host_;
    QTableWidget* grid_ = nullptr;
    int dragged_ = 0;  // the point being moved (0: none)
};

}  // namespace corvane
