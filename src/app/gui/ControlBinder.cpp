/*
 * Provides a two-handle range slider and a binder that keeps Qt widgets and form-model records in
 * step. RangeSliderWidget maps values to pixels on a track inset by a handle half-width, and
 * reports only mouse drags through positionsChanged. ControlBinder classifies each widget/record
 * pair into a Kind. connectUserPaths wires the widget's user signals so they write the record, run
 * the handler registered under the record's upper-cased name, and then refresh. push writes record
 * state back into the widget under a QSignalBlocker while updating_ is raised. Bindings are held
 * as unique_ptrs so their addresses stay fixed, and each is dropped when its widget is destroyed
 * or rebound.
 */
#include "ControlBinder.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "state/TextUtil.h"

namespace corvane {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Half a handle's width in pixels. The track is inset by this on both sides so that handles at
// either end are drawn whole.
constexpr int kHandleHalf = 4;

}  // namespace

// ---------------------------------------------------------------- RangeSliderWidget

RangeSliderWidget::RangeSliderWidget(QWidget* parent) : QWidget(parent) {
    // The width follows the layout while the height stays at the size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

// A reversed range collapses to a single value: setRange(10, 5) gives 10..10. The current handles
// are then re-clamped into the new range.
void RangeSliderWidget::setRange(int minimum, int maximum) {
    min_ = minimum;
    max_ = std::max(minimum, maximum);
    setPositions(lo_, hi_);
}

// Setter path: it repaints but never emits positionsChanged. For example, setPositions(80, -5) on
// 0..100 clamps to 80 and 0, then swaps them to 0 and 80.
void RangeSliderWidget::setPositions(int lo, int hi) {
    lo = std::clamp(lo, min_, max_);
    hi = std::clamp(hi, min_, max_);
    if (lo > hi) std::swap(lo, hi);
    // Skipping an unchanged pair avoids a repaint on every refresh.
    if (lo == lo_ && hi == hi_) return;
    lo_ = lo;
    hi_ = hi;
    update();
}

// A linear map from min_..max_ onto the inset track. With width 108 and range 0..100 the span is
// 100, so value 50 gives 4 + 50 = 54.
int RangeSliderWidget::xOf(int value) const {
    // Kept at least 1 so that a widget narrower than both margins never divides by zero in
    // valueAt.
    const int span = std::max(1, width() - 2 * kHandleHalf);
    // A one-value range puts every value at the left edge of the track.
    if (max_ == min_) return kHandleHalf;
    return kHandleHalf + static_cast<int>(std::lround(double(value - min_) * span / (max_ - min_)));
}

// The inverse of xOf, rounded and clamped. With width 108 and range 0..100, x = 54 gives 50, and
// any x left of the track clamps to min_.
int RangeSliderWidget::valueAt(int x) const {
    const int span = std::max(1, width() - 2 * kHandleHalf);
    const double v = min_ + double(x - kHandleHalf) * (max_ - min_) / span;
    return std::clamp(static_cast<int>(std::lround(v)), min_, max_);
}

QSize RangeSliderWidget::sizeHint() const { return {160, 20}; }
QSize RangeSliderWidget::minimumSizeHint() const { return {40, 20}; }

// Draws a 4-pixel groove across the track, then the part between the handles in the highlight
// colour (Dark while disabled), then both handles as outlined boxes.
void RangeSliderWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int mid = height() / 2;
    const QPalette& pal = palette();
    p.fillRect(QRect(kHandleHalf, mid - 2, width() - 2 * kHandleHalf, 4), pal.color(QPalette::Mid));
    const int xl = xOf(lo_), xh = xOf(hi_);
    // The filled width is zero when both handles sit on the same value.
    p.fillRect(QRect(xl, mid - 2, xh - xl, 4), pal.color(isEnabled() ? QPalette::Highlight : QPalette::Dark));
    for (int x : {xl, xh}) {
        const QRect handle(x - kHandleHalf, 2, 2 * kHandleHalf, height() - 4);
        p.fillRect(handle, pal.color(QPalette::Button));
        p.setPen(pal.color(QPalette::Shadow));
        p.drawRect(handle.adjusted(0, 0, -1, -1));
    }
}

void RangeSliderWidget::mousePressEvent(QMouseEvent* e) {
    // Other buttons go to the base class, and no drag starts.
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const int x = e->position().toPoint().x();
    const int dl = std::abs(x - xOf(lo_)), dh = std::abs(x - xOf(hi_));
    // On a tie (handles on top of each other) the side of the press decides, so that
    // the handles can be pulled apart.
    if (dl < dh) dragging_ = 1;
    else if (dh < dl) dragging_ = 2;
    else dragging_ = x < xOf(lo_) ? 1 : 2;
    // Moving at once lets a press on the track jump the chosen handle to the pointer.
    dragTo(x);
}

void RangeSliderWidget::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) dragTo(e->position().toPoint().x());
}

void RangeSliderWidget::mouseReleaseEvent(QMouseEvent* e) {
    // The release position is applied before the drag ends, so the last movement is not lost.
    if (dragging_) dragTo(e->position().toPoint().x());
    dragging_ = 0;
}

// Each handle stops at the other one instead of crossing it. With lo_ 20 and hi_ 60, dragging the
// low handle to 75 leaves lo_ at 60. The signal is emitted only when a position actually moves.
void RangeSliderWidget::dragTo(int x) {
    int lo = lo_, hi = hi_;
    const int v = valueAt(x);
    if (dragging_ == 1) lo = std::min(v, hi_);
    else hi = std::max(v, lo_);
    if (lo == lo_ && hi == hi_) return;
    lo_ = lo;
    hi_ = hi;
    update();
    // This is the only place positionsChanged is emitted, so the setters never look like user
    // input.
    emit positionsChanged(lo_, hi_);
}

// ---------------------------------------------------------------- ControlBinder

namespace {

// One entry per record/widget pairing. Both connectUserPaths and push switch on it.
enum class Kind { Check, Spin, DoubleSpin, Slider, Range, Combo, Line, Label, GroupTitle, Indicator, Button, Progress, List, Grid };

// The first record type whose dynamic_cast succeeds decides the outcome. If the widget's class
// does not fit that type, the result is nullopt and later record types are not tried. Check and
// Button accept any QAbstractButton, and Label also accepts a QGroupBox for its title.
std::optional<Kind> KindOf(const QWidget* w, const Control& r) {
    if (!w) return std::nullopt;
    if (dynamic_cast<const CheckBox*>(&r)) {
        if (qobject_cast<const QAbstractButton*>(w)) return Kind::Check;
    } else if (dynamic_cast<const SpinEdit*>(&r)) {
        if (qobject_cast<const QSpinBox*>(w)) return Kind::Spin;
        if (qobject_cast<const QDoubleSpinBox*>(w)) return Kind::DoubleSpin;
    } else if (dynamic_cast<const Slider*>(&r)) {
        if (qobject_cast<const QAbstractSlider*>(w)) return Kind::Slider;
    } else if (dynamic_cast<const RangeSlider*>(&r)) {
        if (qobject_cast<const RangeSliderWidget*>(w)) return Kind::Range;
    } else if (dynamic_cast<const ChoiceBox*>(&r)) {
        if (qobject_cast<const QComboBox*>(w)) return Kind::Combo;
    } else if (dynamic_cast<const TextEdit*>(&r)) {
        if (qobject_cast<const QLineEdit*>(w)) return Kind::Line;
    } else if (dynamic_cast<const Label*>(&r)) {
        if (qobject_cast<const QLabel*>(w)) return Kind::Label;
        if (qobject_cast<const QGroupBox*>(w)) return Kind::GroupTitle;
    } else if (dynamic_cast<const Indicator*>(&r)) {
        if (qobject_cast<const QLabel*>(w)) return Kind::Indicator;
    } else if (dynamic_cast<const Button*>(&r)) {
        if (qobject_cast<const QAbstractButton*>(w)) return Kind::Button;
    } else if (dynamic_cast<const ProgressBar*>(&r)) {
        if (qobject_cast<const QProgressBar*>(w)) return Kind::Progress;
    } else if (dynamic_cast<const CheckList*>(&r)) {
        if (qobject_cast<const QListWidget*>(w)) return Kind::List;
    } else if (dynamic_cast<const StringGrid*>(&r)) {
        if (qobject_cast<const QTableWidget*>(w)) return Kind::Grid;
    }
    return std::nullopt;
}

// Both limits at zero means no limits: push then uses the full int range, or ±1e9 for doubles.
bool Unbounded(const SpinEdit& s) { return s.minValue == 0 && s.maxValue == 0; }

// Lines differing only in other fields count as equal. The four-iterator std::equal also returns
// false when the lengths differ.
bool SameLines(const std::vector<CheckList::Line>& a, const std::vector<CheckList::Line>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.checked == y.checked && x.text == y.text; });
}

// Skipping an equal text avoids needless relayout on each refresh.
void SetText(QLabel* w, const QString& t) {
    if (w->text() != t) w->setText(t);
}

}  // namespace

// The widget is a QPointer, so it reads as null once the widget is gone. The record is a raw
// pointer dereferenced on every push and user signal, so it must stay valid while bound.
struct ControlBinder::Binding {
    QPointer<QWidget> widget;
    Control* record;
    Kind kind;
    // What the widget was last given, so that a refresh rebuilds long lists only when
    // the model changed them.
    std::optional<std::vector<std::string>> shownItems;
    std::optional<std::vector<CheckList::Line>> shownLines;
    std::optional<std::vector<std::vector<std::string>>> shownRows;
};

ControlBinder::ControlBinder(Controls& model, QObject* parent) : QObject(parent), model_(model) {}

ControlBinder::~ControlBinder() = default;

bool ControlBinder::canBind(const QWidget* widget, const Control& record) {
    return KindOf(widget, record).has_value();
}

namespace {

// A spin box or a drop-down list takes the wheel only when it has the focus: a panel
// scrolled with the pointer over one must not change its value unnoticed. The wheel goes
// to the panel instead.
class WheelOnlyWithFocus : public QObject {
public:
    using QObject::QObject;

protected:
    // Non-wheel events pass through. A focused box handles the wheel itself. Otherwise the wheel
    // goes to the parent and is swallowed, and with no parent it is simply dropped.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        // The filter is installed only on widgets, by create().
        auto* w = static_cast<QWidget*>(watched);
        if (w->hasFocus()) return false;
        if (QWidget* panel = w->parentWidget()) QCoreApplication::sendEvent(panel, event);
        return true;
    }
};

}  // namespace

// Picks the widget class from the record's type; an unknown type returns nullptr and binds
// nothing. Naming the widget after the record lets bindTree and the handler maps find it by name.
QWidget* ControlBinder::create(Control& record, QWidget* parent) {
    QWidget* w = nullptr;
    if (dynamic_cast<CheckBox*>(&record)) w = new QCheckBox(parent);
    else if (auto* s = dynamic_cast<SpinEdit*>(&record)) {
        // A SpinEdit with decimals 0 gets an integer box; any other decimals value gets a double
        // box.
        QAbstractSpinBox* box = s->decimals == 0 ? static_cast<QAbstractSpinBox*>(new QSpinBox(parent))
                                                 : new QDoubleSpinBox(parent);
        // With keyboard tracking off, valueChanged fires on Enter or focus loss instead of on each
        // typed digit, so a handler never sees a half-typed number.
        box->setKeyboardTracking(false);
        w = box;
    } else if (dynamic_cast<Slider*>(&record)) w = new QSlider(Qt::Horizontal, parent);
    else if (dynamic_cast<RangeSlider*>(&record)) w = new RangeSliderWidget(parent);
    else if (dynamic_cast<ChoiceBox*>(&record)) w = new QComboBox(parent);
    else if (dynamic_cast<TextEdit*>(&record)) w = new QLineEdit(parent);
    else if (dynamic_cast<Label*>(&record)) w = new QLabel(parent);
    else if (dynamic_cast<Button*>(&record)) w = new QPushButton(parent);
    else if (dynamic_cast<ProgressBar*>(&record)) w = new QProgressBar(parent);
    else if (dynamic_cast<Indicator*>(&record)) {
        auto* l = new QLabel(parent);
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(16);
        w = l;
    } else if (dynamic_cast<CheckList*>(&record)) w = new QListWidget(parent);
    else if (dynamic_cast<StringGrid*>(&record)) {
        auto* t = new QTableWidget(parent);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        // The row height is sized to the font plus a small margin.
        t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 4);
        w = t;
    }
    if (!w) return nullptr;
    if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)) {
        // StrongFocus leaves out wheel focus, so the wheel cannot first focus the box and then
        // change its value through the filter.
        w->setFocusPolicy(Qt::StrongFocus);
        // The filter is parented to the widget and is deleted with it.
        w->installEventFilter(new WheelOnlyWithFocus(w));
    }
    w->setObjectName(Q(record.name));
    bind(w, record);
    return w;
}

// Removes the first binding for the widget; bind keeps at most one per widget. The disconnect
// drops every widget-to-binder connection, both the destroyed handler and the user-path lambdas,
// before the Binding is destroyed.
void ControlBinder::unbind(QWidget* widget) {
    auto it = std::find_if(bindings_.begin(), bindings_.end(), [&](const auto& b) { return b->widget == widget; });
    if (it == bindings_.end()) return;
    disconnect(widget, nullptr, this, nullptr);
    bindings_.erase(it);
}

void ControlBinder::bind(QWidget* widget, Control& record) {
    const auto kind = KindOf(widget, record);
    // A widget that does not fit the record leaves any existing binding untouched.
    if (!kind) return;
    unbind(widget);
    // unique_ptr keeps the Binding's address fixed as the vector grows. The list and grid lambdas
    // rely on this because they capture that address.
    bindings_.push_back(std::make_unique<Binding>(Binding{widget, &record, *kind, {}, {}, {}}));
    Binding& b = *bindings_.back();
    // A QWidget emits destroyed before its QPointers are cleared: compare the address.
    connect(widget, &QObject::destroyed, this, [this, widget] {
        // Also sweeps out any other binding whose widget is already gone.
        std::erase_if(bindings_, [widget](const auto& x) { return x->widget.isNull() || x->widget.data() == widget; });
    });
    connectUserPaths(b);
    // A counter rather than a flag, so a push nested inside refresh leaves updating_ raised until
    // the outer call ends.
    ++updating_;
    push(b);
    --updating_;
}

// Walks every descendant but not root itself. Unnamed widgets, names without a record, and misfit
// classes are skipped, and only successful binds are counted.
int ControlBinder::bindTree(QWidget* root) {
    if (!root) return 0;
    int count = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty()) continue;
        Control* rec = model_.find(name.toStdString());
        if (!rec || !canBind(w, *rec)) continue;
        bind(w, *rec);
        ++count;
    }
    return count;
}

void ControlBinder::onUserChange(const std::string& name, std::function<void()> handler) {
    // Keys are upper-cased, so names match whatever their case.
    if (handler) handlers_[ToUpper(name)] = std::move(handler);
    else handlers_.erase(ToUpper(name));
}

void ControlBinder::onClick(const std::string& name, std::function<void()> handler) {
    // Clicks share the change-handler map, so a name has one handler for both.
    onUserChange(name, std::move(handler));
}

void ControlBinder::onCellEdit(const std::string& name, CellHandler handler) {
    // Cell handlers live in their own map, so a grid can have both a selection handler and a cell
    // handler.
    if (handler) cellHandlers_[ToUpper(name)] = std::move(handler);
    else cellHandlers_.erase(ToUpper(name));
}

// Returns the first live widget in bind order. Names are compared without regard to case.
QWidget* ControlBinder::widgetFor(const std::string& name) const {
    for (const auto& b : bindings_)
        if (b->widget && EqualsNoCase(b->record->name, name)) return b->widget;
    return nullptr;
}

// Called after a lambda has already written the record. The refresh runs even when no handler is
// registered, so other widgets showing the same record catch up.
void ControlBinder::userChanged(const Control& record) {
    if (updating_) return;
    const auto it = handlers_.find(ToUpper(record.name));
    if (it != handlers_.end()) {
        const auto handler = it->second;  // a copy: the handler may replace itself
        handler();
    }
    refresh();
}

// Each lambda captures the record pointer, and for lists and grids also the Binding address. Each
// lambda checks updating_ so that any signal arriving while refresh or bind writes widgets is
// dropped.
void ControlBinder::connectUserPaths(Binding& b) {
    QWidget* w = b.widget;
    Control* rec = b.record;
    Binding* bp = &b;
    switch (b.kind) {
    case Kind::Check: {
        auto* btn = static_cast<QAbstractButton*>(w);
        // This makes any bound button toggle, so clicked carries a real checked state.
        btn->setCheckable(true);
        connect(btn, &QAbstractButton::clicked, this, [this, rec](bool on) {
            if (updating_) return;
            static_cast<CheckBox*>(rec)->checked = on;
            userChanged(*rec);
        });
        break;
    }
    case Kind::Button:
        connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, this, [this, rec] {
            if (!updating_) userChanged(*rec);
        });
        break;
    case Kind::Spin:
        connect(static_cast<QSpinBox*>(w), &QSpinBox::valueChanged, this, [this, rec](int v) {
            if (updating_) return;
            // The value goes in through the record's own setter, not by direct assignment.
            static_cast<SpinEdit*>(rec)->setValue(v);
            userChanged(*rec);
        });
        break;
    case Kind::DoubleSpin:
        connect(static_cast<QDoubleSpinBox*>(w), &QDoubleSpinBox::valueChanged, this, [this, rec](double v) {
            if (updating_) return;
            static_cast<SpinEdit*>(rec)->setValue(v);
            userChanged(*rec);
        });
        break;
    case Kind::Slider:
        connect(static_cast<QAbstractSlider*>(w), &QAbstractSlider::valueChanged, this, [this, rec](int v) {
            if (updating_) return;
            static_cast<Slider*>(rec)->setPosition(v);
            userChanged(*rec);
        });
        break;
    case Kind::Range:
        connect(static_cast<RangeSliderWidget*>(w), &RangeSliderWidget::positionsChanged, this,
                [this, rec](int lo, int hi) {
                    if (updating_) return;
                    auto* r = static_cast<RangeSlider*>(rec);
                    r->minPos = lo;
                    r->maxPos = hi;
                    userChanged(*rec);
                });
        break;
    case Kind::Combo:
        // activated fires only for the person's picks, never for setCurrentIndex in push.
        connect(static_cast<QComboBox*>(w), &QComboBox::activated, this, [this, rec](int i) {
            if (updating_) return;
            static_cast<ChoiceBox*>(rec)->itemIndex = i;
            userChanged(*rec);
        });
        break;
    case Kind::Line:
        // textEdited, unlike textChanged, ignores the setText calls made by push.
        connect(static_cast<QLineEdit*>(w), &QLineEdit::textEdited, this, [this, rec](const QString& t) {
            if (updating_) return;
            static_cast<TextEdit*>(rec)->text = t.toStdString();
            userChanged(*rec);
        });
        break;
    case Kind::List: {
        auto* list = static_cast<QListWidget*>(w);
        // itemChanged fires for text changes as well as check marks. Comparing the check state
        // with the record tells the two apart.
        connect(list, &QListWidget::itemChanged, this, [this, rec, bp, list](QListWidgetItem* item) {
            if (updating_) return;
            auto& lines = static_cast<CheckList*>(rec)->lines;
            const int row = list->row(item);
            if (row < 0 || row >= static_cast<int>(lines.size())) return;
            const bool on = item->checkState() == Qt::Checked;
            if (lines[row].checked == on) return;  // a text edit, not a check mark
            lines[row].checked = on;
            // Keeping the cache in step lets the next push see equal lines and skip a rebuild.
            if (bp->shownLines && row < static_cast<int>(bp->shownLines->size())) (*bp->shownLines)[row].checked = on;
            userChanged(*rec);
        });
        // The row is -1 when the list has no current item.
        connect(list, &QListWidget::currentRowChanged, this, [this, rec](int row) {
            if (updating_) return;
            static_cast<CheckList*>(rec)->itemIndex = row;
            userChanged(*rec);
        });
        break;
    }
    case Kind::Grid: {
        auto* table = static_cast<QTableWidget*>(w);
        // Grid rows are 1-based because row 0 holds the headers: table row 0 becomes selectedRow
        // 1, and no row becomes -1. Moving within the same row is ignored.
        connect(table, &QTableWidget::currentCellChanged, this, [this, rec](int row, int, int previousRow, int) {
            if (updating_ || row == previousRow) return;
            static_cast<StringGrid*>(rec)->selectedRow = row >= 0 ? row + 1 : -1;
            userChanged(*rec);
        });
        connect(table, &QTableWidget::itemChanged, this, [this, rec, bp](QTableWidgetItem* item) {
            if (updating_) return;
            auto& rows = static_cast<StringGrid*>(rec)->rows;
            // Table cell (0, 0) is grid cell rows[1][1], since row 0 and column 0 hold the
            // headers.
            const int row = item->row() + 1, column = item->column() + 1;
            // A cell the record has no slot for is left unrecorded.
            if (row >= static_cast<int>(rows.size()) || column >= static_cast<int>(rows[row].size())) return;
            const std::string text = item->text().toStdString();
            if (rows[row][column] == text) return;
            rows[row][column] = text;
            // The whole rows are copied so the following refresh finds no difference and keeps the
            // table as it is.
            if (bp->shownRows) *bp->shownRows = rows;
            const auto it = cellHandlers_.find(ToUpper(rec->name));
            if (it != cellHandlers_.end()) {
                const auto handler = it->second;
                handler(row, column, text);
            }
            // The refresh runs even without a cell handler, so other widgets showing the grid are
            // updated.
            refresh();
        });
        break;
    }
    // Display-only kinds have no user path.
    case Kind::Label:
    case Kind::GroupTitle:
    case Kind::Indicator:
    case Kind::Progress:
        break;
    }
}

void ControlBinder::refresh() {
    // With updating_ raised, the user-path lambdas ignore anything the pushes cause.
    ++updating_;
    // Index loop: a binding added while pushing (none today) must not invalidate it.
    for (size_t i = 0; i < bindings_.size(); ++i)
        if (bindings_[i]->widget) push(*bindings_[i]);
    --updating_;
}

// Every case writes only the properties that differ, so a refresh leaves cursors, scroll positions
// and open editors alone wherever nothing changed. Hint, enabled and visibility are then applied
// to every kind.
void ControlBinder::push(Binding& b) {
    QWidget* w = b.widget;
    const QSignalBlocker blocker(w);
    Control& rec = *b.record;
    switch (b.kind) {
    case Kind::Check: {
        auto* btn = static_cast<QAbstractButton*>(w);
        const auto& r = static_cast<CheckBox&>(rec);
        if (btn->text() != Q(r.caption)) btn->setText(Q(r.caption));
        if (btn->isChecked() != r.checked) btn->setChecked(r.checked);
        break;
    }
    case Kind::Button: {
        auto* btn = static_cast<QAbstractButton*>(w);
        if (btn->text() != Q(rec.caption)) btn->setText(Q(rec.caption));
        break;
    }
    case Kind::Spin: {
        auto* box = static_cast<QSpinBox*>(w);
        const auto& r = static_cast<SpinEdit&>(rec);
        if (Unbounded(r)) box->setRange(INT_MIN, INT_MAX);
        else box->setRange(static_cast<int>(std::lround(r.minValue)), static_cast<int>(std::lround(r.maxValue)));
        // The step is at least 1: an increment of 0.4 rounds to 0 and becomes 1.
        box->setSingleStep(std::max(1, static_cast<int>(std::lround(r.increment))));
        if (box->value() != r.intValue()) box->setValue(r.intValue());
        break;
    }
    case Kind::DoubleSpin: {
        auto* box = static_cast<QDoubleSpinBox*>(w);
        const auto& r = static_cast<SpinEdit&>(rec);
        // The decimals are kept within 0..12.
        box->setDecimals(std::clamp(r.decimals, 0, 12));
        if (Unbounded(r)) box->setRange(-1e9, 1e9);
        else box->setRange(r.minValue, r.maxValue);
        box->setSingleStep(r.increment);
        if (box->value() != r.value) box->setValue(r.value);
        break;
    }
    case Kind::Slider: {
        auto* s = static_cast<QAbstractSlider*>(w);
        const auto& r = static_cast<Slider&>(rec);
        // A reversed range collapses to minValue.
        s->setRange(r.minValue, std::max(r.minValue, r.maxValue));
        if (s->value() != r.position) s->setValue(r.position);
        break;
    }
    case Kind::Range: {
        auto* s = static_cast<RangeSliderWidget*>(w);
        const auto& r = static_cast<RangeSlider&>(rec);
        s->setRange(r.minValue, r.maxValue);
        s->setPositions(r.minPos, r.maxPos);
        break;
    }
    case Kind::Combo: {
        auto* c = static_cast<QComboBox*>(w);
        const auto& r = static_cast<ChoiceBox&>(rec);
        // Items are rebuilt only when they differ from what was last shown. Clearing drops the
        // selection, which is why the index is applied afterwards.
        if (!b.shownItems || *b.shownItems != r.items) {
            c->clear();
            for (const auto& item : r.items) c->addItem(Q(item));
            b.shownItems = r.items;
        }
        // An out-of-range index shows nothing: itemIndex 5 with three items becomes -1.
        const int index = r.itemIndex >= 0 && r.itemIndex < c->count() ? r.itemIndex : -1;
        if (c->currentIndex() != index) c->setCurrentIndex(index);
        break;
    }
    case Kind::Line: {
        auto* e = static_cast<QLineEdit*>(w);
        const QString t = Q(static_cast<TextEdit&>(rec).text);
        if (e->text() != t) e->setText(t);
        break;
    }
    case Kind::Label:
        SetText(static_cast<QLabel*>(w), Q(rec.caption));
        break;
    case Kind::GroupTitle: {
        auto* g = static_cast<QGroupBox*>(w);
        if (g->title() != Q(rec.caption)) g->setTitle(Q(rec.caption));
        break;
    }
    case Kind::Indicator: {
        auto* l = static_cast<QLabel*>(w);
        SetText(l, Q(rec.caption));
        const QString sheet = QStringLiteral("QLabel { background-color: %1; }").arg(Q(static_cast<Indicator&>(rec).colour));
        if (l->styleSheet() != sheet) l->setStyleSheet(sheet);
        break;
    }
    case Kind::Progress: {
        auto* p = static_cast<QProgressBar*>(w);
        const auto& r = static_cast<ProgressBar&>(rec);
        // A maximum of zero or below becomes 1: maxValue 0 with position 3 shows 1 of 0..1.
        const int max = std::max(1, r.maxValue);
        if (p->maximum() != max || p->minimum() != 0) p->setRange(0, max);
        const int pos = std::clamp(r.position, 0, max);
        if (p->value() != pos) p->setValue(pos);
        break;
    }
    case Kind::List: {
        auto* list = static_cast<QListWidget*>(w);
        const auto& r = static_cast<CheckList&>(rec);
        if (!b.shownLines || !SameLines(*b.shownLines, r.lines)) {
            const int n = static_cast<int>(r.lines.size());
            // A changed count rebuilds the list. The same count is updated item by item, which
            // keeps the current item and scroll position.
            if (list->count() != n) {
                list->clear();
                for (const auto& line : r.lines) {
                    auto* item = new QListWidgetItem(Q(line.text));
                    // Makes each line show a check box the person can toggle.
                    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                    item->setCheckState(line.checked ? Qt::Checked : Qt::Unchecked);
                    list->addItem(item);
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    QListWidgetItem* item = list->item(i);
                    const QString t = Q(r.lines[i].text);
                    if (item->text() != t) item->setText(t);
                    const auto state = r.lines[i].checked ? Qt::Checked : Qt::Unchecked;
                    if (item->checkState() != state) item->setCheckState(state);
                }
            }
            b.shownLines = r.lines;
        }
        const int row = r.itemIndex >= 0 && r.itemIndex < list->count() ? r.itemIndex : -1;
        if (list->currentRow() != row) list->setCurrentRow(row);
        break;
    }
    case Kind::Grid: {
        auto* table = static_cast<QTableWidget*>(w);
        const auto& r = static_cast<StringGrid&>(rec);
        // rows[0] holds the column headers and each row's cell 0 its row label. For example, {{"",
        // "A", "B"}, {"r1", "x", "y"}} gives two columns headed A and B, and one row labelled r1
        // holding x and y.
        if (!b.shownRows || *b.shownRows != r.rows) {
            const std::vector<std::string> noHeader;
            const auto& header = r.rows.empty() ? noHeader : r.rows[0];
            const int columns = std::max(0, static_cast<int>(header.size()) - 1);
            const int rows = std::max(0, static_cast<int>(r.rows.size()) - 1);
            table->setColumnCount(columns);
            table->setRowCount(rows);
            QStringList headerLabels, rowLabels;
            for (int c = 1; c <= columns; ++c) headerLabels << Q(header[c]);
            table->setHorizontalHeaderLabels(headerLabels);
            for (int gr = 1; gr <= rows; ++gr) {
                const auto& cells = r.rows[gr];
                rowLabels << (cells.empty() ? QString() : Q(cells[0]));
                for (int c = 1; c <= columns; ++c) {
                    // Rows shorter than the header are padded with empty cells.
                    const QString t = c < static_cast<int>(cells.size()) ? Q(cells[c]) : QString();
                    QTableWidgetItem* item = table->item(gr - 1, c - 1);
                    // Existing items are reused, so only changed texts are written.
                    if (!item) table->setItem(gr - 1, c - 1, new QTableWidgetItem(t));
                    else if (item->text() != t) item->setText(t);
                }
            }
            table->setVerticalHeaderLabels(rowLabels);
            b.shownRows = r.rows;
        }
        // A selectedRow outside 1..rowCount clears both the current cell and the selection.
        const int row = r.selectedRow >= 1 && r.selectedRow <= table->rowCount() ? r.selectedRow - 1 : -1;
        if (row < 0 && table->currentRow() >= 0) {
            table->setCurrentCell(-1, -1);
            table->clearSelection();
        } else if (row >= 0 && table->currentRow() != row) {
            // The current column is kept, or column 0 when there is none.
            table->setCurrentCell(row, std::max(0, table->currentColumn()));
            table->selectRow(row);
        }
        break;
    }
    }
    const QString tip = Q(rec.hint);
    if (w->toolTip() != tip) w->setToolTip(tip);
    // WA_ForceDisabled is the widget's own state, apart from a disabled parent.
    if (w->testAttribute(Qt::WA_ForceDisabled) == rec.enabled) w->setEnabled(rec.enabled);
    // isHidden equal to the wanted visibility means a change is due; top-level windows are never
    // shown or hidden here.
    if (!w->isWindow() && w->isHidden() == rec.visible) w->setVisible(rec.visible);
}

}  // namespace corvane
