#pragma once
#include <QWidget>
#include <functional>

class QSlider;

namespace corvane {

class ChartPanel;
class ControlBinder;
struct Context;

// Which frames each alignment point stacks, on the Optimize tab (multipoint mode, after an
// align run with two points or more): the point shown, its graph (quality at the point,
// best first, on the left axis; difference on the right) with the two cut-offs its
// sliders set, how many frames it keeps, the selection mode, resetting the points'
// shifts and "Optimize to Wavelet".
//   Space in the quality slider   shows the frame at the slider's position
class PointSelectionPanel : public QWidget {
    Q_OBJECT
public:
    PointSelectionPanel(Context& ctx, ControlBinder& binder, QWidget* parent);

    // After a command that changed more than the panel shows: the window shows the new state.
    std::function<void()> changed;

    // Whether the panel belongs on screen: the points have results in the frame table.
    bool applies() const;
    // Builds the graph of the point shown again, its spin ranging over the points. The
    // window calls it each time the panel comes into view.
    void rebuild();
    // Draws the graph and its two cut-off lines as the form model holds them.
    void refresh();

    ChartPanel* chart() const { return chart_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int shownPoint() const;
    void showFrameAtSlider();

    Context& ctx_;
    ChartPanel* chart_ = nullptr;
    QSlider* quality_ = nullptr;
};

}  // namespace corvane
