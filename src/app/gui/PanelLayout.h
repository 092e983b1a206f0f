#pragma once
#include <QList>
#include <QScrollArea>
#include <functional>

class QAbstractSlider;
class QWidget;

namespace corvane {

struct Control;
class ControlBinder;

// A panel of form-model records, one row each: spin edits, sliders, choice and text boxes
// get their caption as a label on the left, the others span the row. The panel takes the
// height it needs.
QWidget* MakePanel(ControlBinder& binder, const QList<Control*>& records, QWidget* parent);

// A scroll box for a panel of controls that asks for the panel's whole height, so that
// the panels of one side share the height by what they hold; it scrolls only when the
// window is too low for all of them.
class PanelScrollArea : public QScrollArea {
public:
    explicit PanelScrollArea(QWidget* content, QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

// Runs `action` when the right mouse button is pressed on the widget (the sliders' reset).
void OnRightPress(QWidget* widget, std::function<void()> action);

// Runs `action` when the user lets go of the slider (mouse up, or a key or wheel step,
// which has no release): where the Wavelets tab renders.
void OnSliderSettled(QAbstractSlider* slider, std::function<void()> action);

}  // namespace corvane
