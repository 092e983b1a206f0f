#pragma once
#include <QWidget>
#include <functional>

namespace corvane {

class ControlBinder;
class FrameView;
struct Context;
struct RgbSearchArea;

// The "RGB Alignment" panel of the Wavelets tab: the red and blue shifts with their step
// buttons, "Reset", "Estimate" over the area around the last click (or the one drawn with
// "Define Area"), "Move Area", "Show Area" and "Sub-pixel".
class RgbAlignPanel : public QWidget {
    Q_OBJECT
public:
    RgbAlignPanel(Context& ctx, ControlBinder& binder, FrameView& view, QWidget* parent = nullptr);

    // The wavelet view's mouse, offered here first: true when the panel took it (drawing
    // the area's corners). A press that is not taken is remembered as the last click.
    bool viewPressed(int x, int y);
    bool viewReleased(int x, int y);
    // The area "Estimate" searches now.
    RgbSearchArea searchArea() const;
    // Draws or clears the outlines of "Show Area" on the view.
    void showArea();

    std::function<void(const std::function<void()>&)> runLong = [](const std::function<void()>& f) { f(); };
    std::function<void()> changed = [] {};

private:
    Context& ctx_;
    FrameView& view_;
    int clickX_ = -1, clickY_ = -1;     // the last point clicked on the image
    int corner0X_ = -1, corner0Y_ = -1;  // the area drawn with "Define Area"
    int corner1X_ = -1, corner1Y_ = -1;
    bool drawing_ = false;
};

}  // namespace corvane
