/*
 * Tests a binder that ties the control records of a Controls model to Qt widgets. Small helpers
 * deliver synthetic key and mouse events so that widgets react as they would to a person, and the
 * fixture gives each test a model, a binder over it and a parent widget. Widgets made by create or
 * found by bindTree start from their record; a user's edit writes the record back and runs the
 * handler registered under that name, while refresh copies the model out to the widgets with
 * signals blocked and no handler run. A handler's own writes show once it returns, and a range
 * slider's two handles are dragged without crossing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <climits>
#include <map>
#include <string>

#include "ControlBinder.h"
#include "app/gui/QtApp.h"

namespace corvane {
namespace {

// What a person does, as the events Qt delivers to the widget.
void Key(QWidget* w, int key, const QString& text = {}) {
    // Press and release are sent straight to the widget, so it has reacted by the time Key
    // returns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}
void Type(QWidget* w, const QString& text) {
    // Digits map to Key_0 + n and other characters to their upper-case code, which for letters and
    // '.' equals Qt's key value; the event text carries the character itself.
    for (QChar c : text) Key(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : c.toUpper().unicode(), QString(c));
}
void Mouse(QWidget* w, QEvent::Type type, QPoint at) {
    // Only a release reports no buttons held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // A move names no button of its own; press and release name the left one.
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void Click(QWidget* w) {
    // Clicks at the centre, so the widget's size decides where the click lands.
    const QPoint c = w->rect().center();
    Mouse(w, QEvent::MouseButtonPress, c);
    Mouse(w, QEvent::MouseButtonRelease, c);
}

class ControlBinderTest : public ::testing::Test {
protected:
    // The form model once frames are open: Align can be pressed.
    ControlBinderTest() { model.AlignallButton.enabled = true; }

    QApplication& app = test::TestApp();  // before the widgets below

    // Registers a counting handler for each name.
    void countCalls(std::initializer_list<const char*> names) {
        // n points at a string literal, which outlives the handler.
        for (const char* n : names) binder.onUserChange(n, [this, n] { ++calls[n]; });
    }
    // Sums every handler count, to prove that no other control ran.
    int totalCalls() const {
        int n = 0;
        for (const auto& [_, c] : calls) n += c;
        return n;
    }

    // model is declared before binder, which is built on it.
    Controls model;
    ControlBinder binder{model};
    // Parent of every widget the tests create; destroying it deletes them.
    QWidget root;
    std::map<std::string, int> calls;
};

// Fields left unset show the records' defaults, for example Trackobject checked, BlurSpin at 1 in
// 0..20, and the cut slider at its maximum of 1000.
TEST_F(ControlBinderTest, CreateMakesTheWidgetOfEachKindNamedAndSetFromItsRecord) {
    model.Selected_FramesChecklist.lines = {{"frame 0", true}, {"frame 1", false}};
    model.Selected_FramesChecklist.itemIndex = 1;
    model.FFT_Group.itemIndex = 2;
    model.Objectnameedit.text = "Jupiter";
    model.StatusBar_ProgressBar.position = 30;
    model.StatusBar_ProgressBar.maxValue = 60;
    model.UseFramesign.colour = "red";
    model.mkRangeSlider1.minPos = 100;
    model.mkRangeSlider1.maxPos = 900;
    model.AlignallButton.hint = "Align all frames";
    model.Colourstack.enabled = false;
    model.PreBlur.visible = false;

    auto* check = qobject_cast<QCheckBox*>(binder.create(model.Trackobject, &root));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->objectName(), "Trackobject");
    EXPECT_EQ(check->text(), "Track object");
    EXPECT_TRUE(check->isChecked());
    auto* disabled = binder.create(model.Colourstack, &root);
    EXPECT_FALSE(disabled->isEnabled());
    auto* hidden = binder.create(model.PreBlur, &root);
    EXPECT_TRUE(hidden->isHidden());

    auto* spin = qobject_cast<QSpinBox*>(binder.create(model.BlurSpin, &root));
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->value(), 1);
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), 20);
    auto* dspin = qobject_cast<QDoubleSpinBox*>(binder.create(model.Previewgamma, &root));
    ASSERT_TRUE(dspin);
    EXPECT_EQ(dspin->decimals(), 3);
    EXPECT_DOUBLE_EQ(dspin->value(), 1.0);
    EXPECT_DOUBLE_EQ(dspin->minimum(), 0.001);
    EXPECT_DOUBLE_EQ(dspin->singleStep(), 0.1);

    auto* slider = qobject_cast<QSlider*>(binder.create(model.differencecutslider, &root));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->maximum(), 1000);
    EXPECT_EQ(slider->value(), 1000);
    auto* range = qobject_cast<RangeSliderWidget*>(binder.create(model.mkRangeSlider1, &root));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->maximum(), 1024);
    EXPECT_EQ(range->minPos(), 100);
    EXPECT_EQ(range->maxPos(), 900);

    auto* combo = qobject_cast<QComboBox*>(binder.create(model.FFT_Group, &root));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->count(), 5);
    // Index 2 of the five FFT sizes reads 128.
    EXPECT_EQ(combo->currentText(), "128");
    auto* none = qobject_cast<QComboBox*>(binder.create(model.CAPlist, &root));
    // CAPlist starts with no item chosen.
    EXPECT_EQ(none->currentIndex(), -1);

    auto* edit = qobject_cast<QLineEdit*>(binder.create(model.Objectnameedit, &root));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), "Jupiter");
    auto* label = qobject_cast<QLabel*>(binder.create(model.CAPlistLabel, &root));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Alignpointfiles:0");
    auto* button = qobject_cast<QPushButton*>(binder.create(model.AlignallButton, &root));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Align");
    EXPECT_EQ(button->toolTip(), "Align all frames");
    auto* bar = qobject_cast<QProgressBar*>(binder.create(model.StatusBar_ProgressBar, &root));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->maximum(), 60);
    EXPECT_EQ(bar->value(), 30);
    auto* sign = qobject_cast<QLabel*>(binder.create(model.UseFramesign, &root));
    ASSERT_TRUE(sign);
    // The sign's colour goes into its style sheet.
    EXPECT_TRUE(sign->styleSheet().contains("red"));
    auto* list = qobject_cast<QListWidget*>(binder.create(model.Selected_FramesChecklist, &root));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "frame 1");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->currentRow(), 1);

    // RegistrationGraph is a chart record, for which create makes no widget.
    EXPECT_EQ(binder.create(model.RegistrationGraph, &root), nullptr);
    // widgetFor finds a bound widget by name regardless of case.
    EXPECT_EQ(binder.widgetFor("fft_group"), combo);
}

TEST_F(ControlBinderTest, UserEditsWriteTheRecordAndRunItsHandlerOnce) {
    model.Selected_FramesChecklist.lines = {{"a", true}, {"b", true}};
    countCalls({"Colourstack", "BlurSpin", "Previewgamma", "differencecutslider", "FFT_Group", "Objectnameedit",
                "Selected_FramesChecklist", "AlignallButton"});

    auto* check = static_cast<QCheckBox*>(binder.create(model.Colourstack, &root));
    // Sized to its hint before the click, which presses the centre of the widget's rect.
    check->resize(check->sizeHint());
    Click(check);
    EXPECT_TRUE(model.Colourstack.checked);
    EXPECT_EQ(calls["Colourstack"], 1);

    // Up steps the value from 1 to 2.
    Key(binder.create(model.BlurSpin, &root), Qt::Key_Up);
    EXPECT_EQ(model.BlurSpin.value, 2);
    EXPECT_EQ(calls["BlurSpin"], 1);

    // A typed number counts once, when it is entered, not per key.
    auto* dspin = static_cast<QDoubleSpinBox*>(binder.create(model.Previewgamma, &root));
    // All text is selected so that the typed 2.5 replaces it.
    dspin->selectAll();
    Type(dspin, "2.5");
    // No call while typing: the value is committed by Return.
    EXPECT_EQ(calls["Previewgamma"], 0);
    Key(dspin, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(model.Previewgamma.value, 2.5);
    EXPECT_EQ(calls["Previewgamma"], 1);

    // Left steps the cut slider down by one, from 1000 to 999.
    Key(binder.create(model.differencecutslider, &root), Qt::Key_Left);
    EXPECT_EQ(model.differencecutslider.position, 999);
    EXPECT_EQ(calls["differencecutslider"], 1);

    // Down selects the next item, index 1.
    Key(binder.create(model.FFT_Group, &root), Qt::Key_Down);
    EXPECT_EQ(model.FFT_Group.itemIndex, 1);
    EXPECT_EQ(calls["FFT_Group"], 1);

    Type(binder.create(model.Objectnameedit, &root), "M42");
    EXPECT_EQ(model.Objectnameedit.text, "M42");
    // A line edit reports every keystroke: M, 4 and 2 make three calls.
    EXPECT_EQ(calls["Objectnameedit"], 3);

    // The list's delegate sets the check state when the person ticks a line.
    auto* list = static_cast<QListWidget*>(binder.create(model.Selected_FramesChecklist, &root));
    list->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(model.Selected_FramesChecklist.lines[1].checked);
    EXPECT_TRUE(model.Selected_FramesChecklist.lines[0].checked);
    EXPECT_EQ(calls["Selected_FramesChecklist"], 1);
    // Changing the current row is a second change of the same list.
    list->setCurrentRow(0);
    EXPECT_EQ(model.Selected_FramesChecklist.itemIndex, 0);
    EXPECT_EQ(calls["Selected_FramesChecklist"], 2);

    auto* button = binder.create(model.AlignallButton, &root);
    button->resize(button->sizeHint());
    Click(button);
    EXPECT_EQ(calls["AlignallButton"], 1);
    // 1 + 1 + 1 + 1 + 1 + 3 + 2 + 1 = 11, so nothing ran twice.
    EXPECT_EQ(totalCalls(), 11);
}

TEST_F(ControlBinderTest, RefreshShowsModelChangesWithoutRunningHandlers) {
    model.Selected_FramesChecklist.lines = {{"a", true}};
    countCalls({"Colourstack", "BlurSpin", "Previewgamma", "differencecutslider", "mkRangeSlider1", "FFT_Group",
                "Objectnameedit", "Selected_FramesChecklist"});
    auto* check = static_cast<QCheckBox*>(binder.create(model.Colourstack, &root));
    auto* spin = static_cast<QSpinBox*>(binder.create(model.BlurSpin, &root));
    auto* dspin = static_cast<QDoubleSpinBox*>(binder.create(model.Previewgamma, &root));
    auto* slider = static_cast<QSlider*>(binder.create(model.differencecutslider, &root));
    auto* range = static_cast<RangeSliderWidget*>(binder.create(model.mkRangeSlider1, &root));
    auto* combo = static_cast<QComboBox*>(binder.create(model.FFT_Group, &root));
    auto* edit = static_cast<QLineEdit*>(binder.create(model.Objectnameedit, &root));
    auto* list = static_cast<QListWidget*>(binder.create(model.Selected_FramesChecklist, &root));
    auto* bar = static_cast<QProgressBar*>(binder.create(model.StatusBar_ProgressBar, &root));

    model.Colourstack.checked = true;
    model.Colourstack.caption = "Farbe";
    model.BlurSpin.minValue = model.BlurSpin.maxValue = 0;  // unbounded
    model.BlurSpin.value = 500;
    model.Previewgamma.value = 0.25;
    model.differencecutslider.maxValue = 2000;
    model.differencecutslider.position = 1500;
    model.mkRangeSlider1.minPos = 10;
    model.mkRangeSlider1.maxPos = 20;
    model.FFT_Group.items = {"a", "b"};
    model.FFT_Group.itemIndex = 1;
    model.Objectnameedit.text = "Saturn";
    model.Selected_FramesChecklist.lines = {{"x", false}, {"y", true}, {"z", true}};
    model.Selected_FramesChecklist.itemIndex = 2;
    model.StatusBar_ProgressBar.position = 7;
    model.Previewgamma.enabled = false;
    model.Objectnameedit.visible = false;
    model.differencecutslider.hint = "cut";
    bool sawUpdating = false;
    // If valueChanged reached this slot during refresh, updating() would be true here.
    QObject::connect(spin, &QSpinBox::valueChanged, [&] { sawUpdating = binder.updating(); });
    binder.refresh();

    EXPECT_EQ(totalCalls(), 0);
    EXPECT_FALSE(sawUpdating);  // Qt's signals are blocked too
    EXPECT_FALSE(binder.updating());
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(check->text(), "Farbe");
    // Both limits at 0 give an unbounded box reaching INT_MAX, so 500 is kept.
    EXPECT_EQ(spin->maximum(), INT_MAX);
    EXPECT_EQ(spin->value(), 500);
    EXPECT_DOUBLE_EQ(dspin->value(), 0.25);
    EXPECT_FALSE(dspin->isEnabled());
    EXPECT_EQ(slider->maximum(), 2000);
    EXPECT_EQ(slider->value(), 1500);
    EXPECT_EQ(slider->toolTip(), "cut");
    EXPECT_EQ(range->minPos(), 10);
    EXPECT_EQ(range->maxPos(), 20);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "b");
    EXPECT_EQ(edit->text(), "Saturn");
    EXPECT_TRUE(edit->isHidden());
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    // Three lines now, with the current row at index 2.
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(bar->value(), 7);

    // Same length, other marks: the lines are updated in place.
    model.Selected_FramesChecklist.lines[0].checked = true;
    model.Selected_FramesChecklist.lines[2].text = "w";
    binder.refresh();
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(2)->text(), "w");
    EXPECT_EQ(totalCalls(), 0);
}

TEST_F(ControlBinderTest, WhatAHandlerWritesIsShownWhenItReturns) {
    auto* status = static_cast<QLabel*>(binder.create(model.StatusBartext2, &root));
    auto* colour = binder.create(model.Colourstack, &root);
    auto* button = binder.create(model.AlignallButton, &root);
    button->resize(button->sizeHint());
    QString shownDuringHandler;
    // Registered under a lower-case name; the click still finds it.
    binder.onClick("alignallbutton", [&] {
        model.StatusBartext2.caption = "Aligning";
        model.Colourstack.enabled = false;
        shownDuringHandler = status->text();
    });
    Click(button);
    // While the handler runs, the label still shows the old caption; the new one is pushed after
    // it returns.
    EXPECT_EQ(shownDuringHandler, "");
    EXPECT_EQ(status->text(), "Aligning");
    EXPECT_FALSE(colour->isEnabled());

    // A removed handler no longer runs.
    binder.onClick("AlignallButton", nullptr);
    model.StatusBartext2.caption = "";
    Click(button);
    // The label takes the cleared caption, so the click still refreshes the widgets with no
    // handler left.
    EXPECT_EQ(status->text(), "");
}

TEST_F(ControlBinderTest, BindTreeBindsDescendantsByNameAndKind) {
    auto* panel = new QWidget(&root);
    auto* check = new QCheckBox(panel);
    check->setObjectName("COLOURSTACK");  // names match case-insensitively
    auto* spin = new QSpinBox(new QWidget(panel));  // deeper down
    spin->setObjectName("BlurSpin");
    // A group box bound to a label record shows the caption as its title.
    auto* group = new QGroupBox(&root);
    group->setObjectName("CAPlistLabel");
    // A line edit named after a combo record is the wrong kind and stays unbound.
    auto* wrongKind = new QLineEdit(&root);
    wrongKind->setObjectName("FFT_Group");
    auto* unknown = new QLineEdit(&root);
    unknown->setObjectName("NoSuchControl");
    model.Colourstack.checked = true;
    model.BlurSpin.value = 7;

    // Three widgets are bound: the check box, the nested spin box and the group box.
    EXPECT_EQ(binder.bindTree(&root), 3);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(spin->value(), 7);
    EXPECT_EQ(group->title(), "Alignpointfiles:0");
    EXPECT_EQ(wrongKind->text(), "");

    int calls = 0;
    binder.onUserChange("BlurSpin", [&] { ++calls; });
    Key(spin, Qt::Key_Up);
    // Up steps the value from 7 to 8, and the handler runs once.
    EXPECT_EQ(model.BlurSpin.value, 8);
    EXPECT_EQ(calls, 1);

    // Binding again replaces the binding (the handler still runs once); a destroyed
    // widget drops out.
    EXPECT_EQ(binder.bindTree(&root), 3);
    EXPECT_EQ(binder.boundCount(), 3);
    Key(spin, Qt::Key_Up);
    EXPECT_EQ(calls, 2);
    delete panel;
    // Deleting panel destroys the check box and the spin box with it, leaving only the group box.
    EXPECT_EQ(binder.boundCount(), 1);
    // refresh then touches only the widgets that are still alive.
    binder.refresh();
}

TEST_F(ControlBinderTest, RangeSliderHandlesAreDraggedAndNeverCross) {
    model.mkRangeSlider1.minValue = 0;
    model.mkRangeSlider1.maxValue = 200;
    model.mkRangeSlider1.minPos = 0;
    model.mkRangeSlider1.maxPos = 200;
    int calls = 0;
    binder.onUserChange("mkRangeSlider1", [&] { ++calls; });
    auto* range = static_cast<RangeSliderWidget*>(binder.create(model.mkRangeSlider1, &root));
    range->resize(208, 20);  // one pixel per step
    const int y = 10;

    // Low handle from the left end to 50.
    Mouse(range, QEvent::MouseButtonPress, {range->xOf(0), y});
    Mouse(range, QEvent::MouseMove, {range->xOf(30), y});
    Mouse(range, QEvent::MouseMove, {range->xOf(50), y});
    Mouse(range, QEvent::MouseButtonRelease, {range->xOf(50), y});
    EXPECT_EQ(model.mkRangeSlider1.minPos, 50);
    EXPECT_EQ(model.mkRangeSlider1.maxPos, 200);
    // Four events give two calls, matching the two moves that change the value.
    EXPECT_EQ(calls, 2);

    // High handle dragged past the low one stops on it.
    Mouse(range, QEvent::MouseButtonPress, {range->xOf(199), y});
    // Dragged down to 10, the high handle stops at the low one's 50.
    Mouse(range, QEvent::MouseMove, {range->xOf(10), y});
    Mouse(range, QEvent::MouseButtonRelease, {range->xOf(10), y});
    EXPECT_EQ(model.mkRangeSlider1.minPos, 50);
    EXPECT_EQ(model.mkRangeSlider1.maxPos, 50);

    // On top of each other, a press right of them pulls the high handle out again.
    Mouse(range, QEvent::MouseButtonPress, {range->xOf(50) + 2, y});
    // With both handles at 50, a press 2 px to the right takes the high handle.
    Mouse(range, QEvent::MouseMove, {range->xOf(120), y});
    Mouse(range, QEvent::MouseButtonRelease, {range->xOf(120), y});
    EXPECT_EQ(model.mkRangeSlider1.minPos, 50);
    EXPECT_EQ(model.mkRangeSlider1.maxPos, 120);

    // Moving without a press does nothing.
    const int before = calls;
    Mouse(range, QEvent::MouseMove, {range->xOf(150), y});
    EXPECT_EQ(calls, before);
}

}  // namespace
}  // namespace corvane
