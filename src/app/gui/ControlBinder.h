#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "state/Controls.h"

namespace corvane {

// A slider with two handles: minPos..maxPos inside minimum..maximum. Either handle is
// dragged with the mouse (a press picks the nearer handle); the handles never cross.
// positionsChanged is emitted only for the user's drags, never by the setters.
class RangeSliderWidget : public QWidget {
    Q_OBJECT
public:
    explicit RangeSliderWidget(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    // Clamped into the range, lo ≤ hi.
    void setPositions(int lo, int hi);
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    int minPos() const { return lo_; }
    int maxPos() const { return hi_; }

    // The widget x of a value and the value at a widget x (used by the tests too).
    int xOf(int value) const;
    int valueAt(int x) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void positionsChanged(int minPos, int maxPos);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void dragTo(int x);
    int min_ = 0, max_ = 100, lo_ = 0, hi_ = 100;
    int dragging_ = 0;  // 0 none, 1 low handle, 2 high handle
};

// Binds the form model to real widgets. Each bound widget shows its record's state;
// a user edit writes the record and then runs the handler registered for the record's
// name; refresh() pushes the model to the widgets without running any handler.
//
// Record kind → widget (what create() makes; bind() accepts the listed base classes):
//   CheckBox    QCheckBox (any QAbstractButton, made checkable)       checked, caption
//   SpinEdit    QSpinBox (decimals 0) / QDoubleSpinBox                 value, min, max, step
//   Slider      QSlider, horizontal (any QAbstractSlider)              position, min, max
//   RangeSlider RangeSliderWidget                                      minPos, maxPos, min, max
//   ChoiceBox   QComboBox                                              items, itemIndex (−1 none)
//   TextEdit    QLineEdit                                              text
//   Label       QLabel (bind() also takes a QGroupBox: its title)      caption
//   Button      QPushButton (any QAbstractButton)                      caption; clicks
//   ProgressBar QProgressBar                                           position of maxValue
//   Indicator   QLabel, background in `colour`                         caption, colour
//   CheckList   QListWidget with a check box per line                  lines, check marks, itemIndex
//   StringGrid  QTableWidget, whole rows selected; column 0 is the      rows, selectedRow
//               fixed one, shown as the row headers, row 0 the column
//               headers (grid row r is table row r − 1)
// Every kind: hint → toolTip, enabled, visible (visibility is left alone for top-level
// widgets so that a refresh never opens a window). Chart records have no widget here
// (create() returns nullptr; the chart panels draw them).
//
// User paths (the signals Qt emits for the person, or that are ignored while refresh()
// writes): check boxes and buttons `clicked`, spin boxes and sliders `valueChanged`,
// combo boxes `activated`, line edits `textEdited`, lists `itemChanged` and
// `currentRowChanged`, RangeSliderWidget `positionsChanged`, tables `currentCellChanged`
// (selectedRow) and `itemChanged` (an edited cell: see onCellEdit). Spin boxes made by
// create() report a typed value on Enter or when they lose focus, not per key.
//
// After a handler returns (and after a user edit without a handler) every bound widget
// is refreshed, so captions, hints and status texts the handler wrote appear at once.
// Change bound widgets through the model and refresh(), not directly: a direct
// setValue() on a spin box or slider would count as the user's.
class ControlBinder : public QObject {
    Q_OBJECT
public:
    explicit ControlBinder(Controls& model, QObject* parent = nullptr);
    ~ControlBinder() override;

    // Makes the widget the record calls for, named and set up from the record, and
    // binds it. nullptr for a record without a widget kind (Chart).
    QWidget* create(Control& record, QWidget* parent);
    // Binds a widget to a record and shows the record's state on it. Nothing happens
    // when the widget's class does not fit the record (see canBind). Binding the same
    // widget again replaces the earlier binding; several widgets may show one record.
    void bind(QWidget* widget, Control& record);
    // Binds every descendant of root whose objectName names a record (case-insensitive)
    // and whose class fits that record; returns how many were bound.
    int bindTree(QWidget* root);
    static bool canBind(const QWidget* widget, const Control& record);

    // The handler run after the user changed the named record's widget (one per name;
    // a new one replaces the old, an empty function removes it).
    void onUserChange(const std::string& name, std::function<void()> handler);
    // The same for buttons: run after a click.
    void onClick(const std::string& name, std::function<void()> handler);
    // For grids: run after the user edited a cell, with its grid row and column (both
    // ≥ 1) and the new text, which the record's rows already hold.
    using CellHandler = std::function<void(int row, int column, const std::string& text)>;
    void onCellEdit(const std::string& name, CellHandler handler);

    // Pushes every bound record's state to its widgets, without running handlers.
    void refresh();
    // True while refresh() writes to widgets.
    bool updating() const { return updating_ > 0; }

    Controls& model() { return model_; }
    // The widgets bound to the named record (first one), or nullptr.
    QWidget* widgetFor(const std::string& name) const;
    int boundCount() const { return static_cast<int>(bindings_.size()); }

private:
    struct Binding;
    void connectUserPaths(Binding& b);
    void push(Binding& b);
    void userChanged(const Control& record);
    void unbind(QWidget* widget);

    Controls& model_;
    std::vector<std::unique_ptr<Binding>> bindings_;
    std::map<std::string, std::function<void()>> handlers_;  // upper-cased name → handler
    std::map<std::string, CellHandler> cellHandlers_;       // the same for grid cells
    int updating_ = 0;
};

}  // namespace corvane
