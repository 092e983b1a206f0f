#pragma once
#include <QList>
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

// Runs `action` when the right mouse button is pressed on the widget (the sliders' reset).
void OnRightPress(QWidget* widget, std::function<void()> action);

// Runs `action` when the user lets go of the slider (mouse up, or a key or wheel step,
// which has no release): where the Wavelets tab renders.
void OnSliderSettled(QAbstractSlider* slider, std::function<void()> action);

}  // namespace corvane
