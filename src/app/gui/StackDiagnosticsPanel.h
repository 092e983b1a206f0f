#pragma once
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QDockWidget;
class QListWidget;

namespace corvane {

class ChartPanel;
class ControlBinder;
class FrameView;
struct Chart;
struct Context;

// The stack diagnostics of the Stack tab: the switches "Show Stacklist", "Calculate
// StackSlice" and "Create StackSlice"; the "Stack Frames" list (a check list of the ranked
// frames, `StackFramesList`, with "Allow multiple-selected"); the "Stack Slice" panel (the
// slice slider and its label); the per-point graph under the stack graph in multipoint
// mode; and, on the stack view, the stack-size view ("View Stacksize") or, while a stack
// is made with "Show Stacking", the frame being added.
class StackDiagnosticsPanel : public QWidget {
    Q_OBJECT
public:
    StackDiagnosticsPanel(Context& ctx, ControlBinder& binder, FrameView& stackView, QWidget* parent);

    // Runs a long operation as the window does (busy cursor, tabs off, refresh after).
    std::function<void(const std::function<void()>&)> runLong;
    // After a change: the window shows the new state.
    std::function<void()> changed;
    // Opens the Wavelets tab (after "Create StackSlice" made its stack).
    std::function<void()> openWavelets;

    // The content of the "Stack Frames" panel and of the "Stack Slice" panel.
    QWidget* stackListPanel() const { return listPanel_; }
    QWidget* slicePanel() const { return slicePanel_; }
    // The stack graph with the per-point graph below it (shown in multipoint mode).
    QWidget* graphPanel(ChartPanel* global);
    void setDocks(QDockWidget* list, QDockWidget* slice, QDockWidget* graph);

    // A tab was entered: the panels follow their switches.
    void tabShown(int tab, int stackTab, int waveletTab);
    // "Show Stackgraph" changed by the person.
    void showstackgraphClick();
    // The stack view shows the frame being stacked or the stack-size view instead of the
    // stack: true when it did (the window then leaves the view alone).
    bool showOnStackView();
    // Rebuilds the list from the form model.
    void refresh();

    QListWidget* list() const { return list_; }

private:
    void listChanged();
    void checkPressed();
    void showLive();

    Context& ctx_;
    FrameView& view_;
    QWidget* listPanel_ = nullptr;
    QWidget* slicePanel_ = nullptr;
    QListWidget* list_ = nullptr;
    ChartPanel* pointChart_ = nullptr;
    ChartPanel* globalChart_ = nullptr;
    QDockWidget* listDock_ = nullptr;
    QDockWidget* sliceDock_ = nullptr;
    QDockWidget* graphDock_ = nullptr;
    QTimer live_;
    QTimer sliceTimer_;
    int liveShown_ = 0;
    bool filling_ = false;
    bool boxChanged_ = false;  // the last change was a box: the click that follows is not a row choice
};

}  // namespace corvane
