/*
 * Draws one Chart record with Qt Charts and keeps extra marker and horizontal lines beside it.
 * refresh does the work: it turns the record's series into points, gathers x, left and right
 * ranges from the data and the extra lines, reuses or creates one QLineSeries per record series by
 * name, places the extra lines, then sets the axis ranges and tick labels. Every setter changes
 * panel state (log mode, right-axis names, pair mode, extra lines) and then calls refresh. Both
 * left axes stay in the chart and makeValueAxis moves the lines between them. The foot is
 * rewrapped on show and on resize, since where it breaks depends on the view's width.
 */
#include "ChartPanel.h"

#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QVBoxLayout>
#include <QCategoryAxis>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "AxisLabels.h"

namespace corvane {

namespace {

// Markers and cut lines are explained by the chart's foot, not listed as data.
void HideFromLegend(QChart* chart, QLineSeries* series) {
    // Only the markers are hidden; the series stays in the chart.
    for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(false);
}

// Starts empty (lo = +inf, hi = -inf), so empty() is true until the first add. add(-2) then add(5)
// gives lo -2, hi 5 and minPositive 5; minPositive sets the log floor.
struct Range {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    double minPositive = std::numeric_limits<double>::infinity();
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        if (v > 0) minPositive = std::min(minPositive, v);
    }
    bool empty() const { return lo > hi; }
};

// NaN and infinities become 0 so that a range or a point is never infinite.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

// Labels at round values between lo and hi, as short as they can be.
static void PlaceTicks(QCategoryAxis* axis, double lo, double hi, bool wholeNumbers) {
    // A category axis keeps its labels, so the old ones are removed before new ones are placed.
    for (const QString& label : axis->categoriesLabels()) axis->remove(label);
    const std::vector<double> ticks = NiceTicks(lo, hi, wholeNumbers);
    if (ticks.empty()) return;
    // Example: ticks 0, 5, 10 give step 5 and a start value of -0.005; a single tick uses a step
    // of 1.
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1;
    axis->setStartValue(ticks.front() - step * 1e-3);
    // TickLabel gets the step and the larger magnitude of the two ends.
    const double largest = std::max(std::abs(lo), std::abs(hi));
    for (double v : ticks) axis->append(TickLabel(v, step, largest), v);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
}

// The text under the x axis, on two lines where one would be cut in a narrow chart.
QString ChartPanel::FootText(const QString& foot) const {
    // A chart not yet on screen has no width to go by; it is broken when it is shown.
    if (!view_ || !isVisible()) return foot;
    const QFontMetrics metrics(xAxis_->titleFont());
    // At least 120 pixels, otherwise the view's width minus 40.
    const int room = std::max(120, view_->width() - 40);
    if (metrics.horizontalAdvance(foot) <= room) return foot;
    // The break nearest the middle, preferring the wide gap between two readings.
    int at = foot.indexOf(QStringLiteral("  "));
    if (at < 0) {
        const int middle = foot.size() / 2;
        for (int d = 0; d < middle && at < 0; ++d) {
            if (middle + d < foot.size() && foot[middle + d] == ' ') at = middle + d;
            else if (foot[middle - d] == ' ') at = middle - d;
        }
    }
    if (at < 0) return foot;
    // Both parts are escaped because the <br> makes the title rich text.
    return foot.left(at).toHtmlEscaped() + QStringLiteral("<br>") + foot.mid(at).trimmed().toHtmlEscaped();
}

void ChartPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width has changed, so the foot is broken again from the record.
    xAxis_->setTitleText(FootText(QString::fromStdString(record_.foot)));
}

void ChartPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A hidden panel returns the foot unbroken, so it is broken here once the view has a width.
    xAxis_->setTitleText(FootText(QString::fromStdString(record_.foot)));
}

// The x axis and the right axis exist before makeValueAxis, and refresh runs last, after the view
// holds the chart.
ChartPanel::ChartPanel(const Chart& record, QWidget* parent) : QWidget(parent), record_(record) {
    chart_ = new QChart;
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->setAlignment(Qt::AlignTop);
    // Value axes are labelled at ticks of their own choosing (AxisLabels): Qt's labels of
    // a narrow chart came out as "3.68..." and frame numbers as 2.75.
    xAxis_ = new QCategoryAxis;
    chart_->addAxis(xAxis_, Qt::AlignBottom);
    yRight_ = new QCategoryAxis;
    // Hidden until refresh finds a line against it.
    yRight_->setVisible(false);
    chart_->addAxis(yRight_, Qt::AlignRight);
    makeValueAxis();

    view_ = new QChartView(chart_, this);  // owns the chart
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    refresh();
}

ChartPanel::~ChartPanel() = default;

// The first call creates both left axes. Later calls switch yAxis_ and move each left line from
// the old axis to the new one. At construction data_ and lines_ are still empty.
void ChartPanel::makeValueAxis() {
    // Both left axes stay in the chart and the lines move between them: replacing an axis
    // of a hidden chart left the old one's labels drawn.
    if (!yLinear_) {
        auto* linear = new QCategoryAxis;
        auto* log = new QLogValueAxis;
        log->setBase(10);
        log->setLabelFormat(QStringLiteral("%.4g"));
        yLinear_ = linear;
        yLog_ = log;
        chart_->addAxis(yLinear_, Qt::AlignLeft);
        chart_->addAxis(yLog_, Qt::AlignLeft);
    }
    QAbstractAxis* old = yAxis_;
    yAxis_ = logarithmic_ ? yLog_ : yLinear_;
    auto move = [&](QLineSeries* s) {
        if (old && s->attachedAxes().contains(old)) s->detachAxis(old);
        if (!s->attachedAxes().contains(yAxis_)) s->attachAxis(yAxis_);
    };
    // Record lines on the right axis stay there.
    for (QLineSeries* s : data_)
        if (!s->attachedAxes().contains(yRight_)) move(s);
    for (const Line& l : lines_)
        if (!l.right) move(l.series);
    yLinear_->setVisible(!logarithmic_);
    yLog_->setVisible(logarithmic_);
}

// Every axis but x is detached, x is attached when missing, then the right axis or the left one in
// use.
void ChartPanel::attach(QLineSeries* s, bool right) {
    for (QAbstractAxis* a : s->attachedAxes())
        if (a != xAxis_) s->detachAxis(a);
    if (!s->attachedAxes().contains(xAxis_)) s->attachAxis(xAxis_);
    s->attachAxis(right ? yRight_ : yAxis_);
}

bool ChartPanel::onRight(const QString& name) const {
    return std::find(rightSeries_.begin(), rightSeries_.end(), name) != rightSeries_.end();
}

ChartPanel::Line* ChartPanel::findLine(const QString& name) {
    for (Line& l : lines_)
        if (l.name == name) return &l;
    return nullptr;
}

QLineSeries* ChartPanel::series(const QString& name) const {
    for (QLineSeries* s : data_)
        if (s->name() == name) return s;
    return nullptr;
}

void ChartPanel::refresh() {
    Range x, left, right;

    // Points of every record series, and the data ranges.
    std::vector<QList<QPointF>> points;
    points.reserve(record_.series.size());
    for (const Chart::Series& rs : record_.series) {
        const bool r = onRight(QString::fromStdString(rs.name));
        QList<QPointF> pts;
        // Values are read two at a time, so an odd last value is dropped: {1,2,3,4,5} gives (1,2)
        // and (3,4).
        if (pairs_) {
            pts.reserve(static_cast<qsizetype>(rs.values.size() / 2));
            for (size_t i = 0; i + 1 < rs.values.size(); i += 2)
                pts.append(QPointF(Finite(rs.values[i]), Finite(rs.values[i + 1])));
        } else {
            pts.reserve(static_cast<qsizetype>(rs.values.size()));
            for (size_t i = 0; i < rs.values.size(); ++i) pts.append(QPointF(double(i), Finite(rs.values[i])));
        }
        for (const QPointF& p : pts) {
            x.add(p.x());
            (r ? right : left).add(p.y());
        }
        points.push_back(std::move(pts));
    }
    // A marker widens the x range to cover its band; a horizontal line widens the value range of
    // its own axis.
    for (const Line& l : lines_) {
        if (l.vertical) {
            x.add(l.at);
            x.add(l.at + l.width);
        } else {
            (l.right ? right : left).add(Finite(l.at));
        }
    }

    // Axis ranges.
    double xlo = x.empty() ? 0 : x.lo, xhi = x.empty() ? 1 : x.hi;
    // A single point at x = 0 gives the range 0 to 1.
    if (xhi <= xlo) xhi = xlo + 1;
    double ylo, yhi, floor = 0;
    if (logarithmic_) {
        // A log axis cannot show values ≤ 0: they sit on a floor below the smallest positive one.
        floor = std::isfinite(left.minPositive) ? left.minPositive / 10 : 0.1;
        ylo = floor;
        yhi = std::max(left.empty() ? 0.0 : left.hi, floor * 10);
    } else {
        // The range always includes 0 and gets 5% padding, at the bottom only when it goes below
        // 0: data 10 to 50 gives 0 to 52.5.
        ylo = left.empty() ? 0 : std::min(0.0, left.lo);
        yhi = left.empty() ? 1 : std::max(0.0, left.hi);
        if (yhi <= ylo) yhi = ylo + 1;
        const double pad = (yhi - ylo) * 0.05;
        yhi += pad;
        if (ylo < 0) ylo -= pad;
    }
    // Ranged from 0 as well, with no padding; an empty or flat range becomes 0 to 0.1.
    const double rlo = right.empty() ? 0 : std::min(0.0, right.lo);
    double rhi = right.empty() ? 0 : std::max(0.0, right.hi);
    if (rhi <= rlo) rhi = rlo + 0.1;

    // Lines of the record: reuse the series of the same name, drop those no longer there.
    std::vector<QLineSeries*> old = std::move(data_);
    data_.clear();
    data_.reserve(record_.series.size());
    size_t i = 0;
    for (const Chart::Series& rs : record_.series) {
        const QString name = QString::fromStdString(rs.name);
        const bool r = onRight(name);
        QLineSeries* s = nullptr;
        auto found = std::find_if(old.begin(), old.end(), [&](QLineSeries* o) { return o && o->name() == name; });
        if (found != old.end()) {
            s = *found;
            *found = nullptr;
            // Re-attached only when the series has changed sides.
            if (s->attachedAxes().contains(yRight_) != r) attach(s, r);
        } else {
            s = new QLineSeries;
            s->setName(name);
            // Channel histograms in their own colours.
            const QString key = name.toLower();
            // Names are compared in lower case; any other name keeps the chart's default pen.
            if (key == "red") s->setPen(QPen(QColor(220, 40, 40), 1));
            else if (key == "green") s->setPen(QPen(QColor(40, 170, 40), 1));
            else if (key == "blue") s->setPen(QPen(QColor(40, 80, 230), 1));
            else if (key == "luminance") s->setPen(QPen(QColor(90, 90, 90), 1));
            chart_->addSeries(s);
            attach(s, r);
        }
        // points was filled by walking record_.series in the same order, so i pairs each series
        // with its points.
        QList<QPointF>& pts = points[i++];
        // Points on the log axis are raised to the floor, the same floor the axis starts at.
        if (logarithmic_ && !r)
            for (QPointF& p : pts) p.setY(std::max(p.y(), floor));
        s->replace(pts);
        data_.push_back(s);
    }
    for (QLineSeries* o : old) {
        if (!o) continue;
        // removeSeries hands the series back to the caller, so it is deleted here.
        chart_->removeSeries(o);
        delete o;
    }

    // Markers span the value range, horizontal lines the x range.
    for (Line& l : lines_) {
        // A band is drawn as one path up, across the top and down; a marker without width is one
        // vertical segment. Both span the left axis range.
        if (l.vertical) {
            if (l.width > 0)
                l.series->replace(
                    QList<QPointF>{{l.at, ylo}, {l.at, yhi}, {l.at + l.width, yhi}, {l.at + l.width, ylo}});
            else
                l.series->replace(QList<QPointF>{{l.at, ylo}, {l.at, yhi}});
        } else {
            double y = Finite(l.at);
            // A horizontal line on the log axis is raised to the floor like the data.
            if (logarithmic_ && !l.right) y = std::max(y, floor);
            l.series->replace(QList<QPointF>{{xlo, y}, {xhi, y}});
        }
    }

    xAxis_->setRange(xlo, xhi);
    yAxis_->setRange(ylo, yhi);
    yRight_->setRange(rlo, rhi);
    // Frame numbers are whole; the movements plot's x is a shift in pixels.
    PlaceTicks(xAxis_, xlo, xhi, !pairs_);
    // The log axis keeps its own labels in the %.4g format.
    if (!logarithmic_) PlaceTicks(static_cast<QCategoryAxis*>(yLinear_), ylo, yhi, false);
    PlaceTicks(yRight_, rlo, rhi, false);
    // The right axis is shown only while a record line or an extra line is drawn against it.
    bool anyRight = false;
    for (QLineSeries* s : data_) anyRight = anyRight || s->attachedAxes().contains(yRight_);
    for (const Line& l : lines_) anyRight = anyRight || l.right;
    yRight_->setVisible(anyRight);

    chart_->setTitle(QString::fromStdString(record_.title));
    xAxis_->setTitleText(FootText(QString::fromStdString(record_.foot)));
}

void ChartPanel::setLogarithmic(bool on) {
    // Setting the current mode does nothing, not even a refresh.
    if (on == logarithmic_) return;
    logarithmic_ = on;
    // Emptied first: a log axis attached to lines through 0 complains about every point.
    for (QLineSeries* s : data_) s->clear();
    for (Line& l : lines_) l.series->clear();
    makeValueAxis();
    refresh();
}

void ChartPanel::setRightAxis(const QString& seriesName, bool on) {
    const auto it = std::find(rightSeries_.begin(), rightSeries_.end(), seriesName);
    // rightSeries_ holds each name at most once.
    if (on && it == rightSeries_.end()) rightSeries_.push_back(seriesName);
    if (!on && it != rightSeries_.end()) rightSeries_.erase(it);
    refresh();
}

void ChartPanel::setXYPairs(bool on) {
    pairs_ = on;
    refresh();
}

void ChartPanel::setMarker(const QString& name, double x, double width) {
    Line* l = findLine(name);
    if (!l) {
        // The aggregate sets name, series and vertical in that order.
        lines_.push_back({name, new QLineSeries, true});
        l = &lines_.back();
        l->series->setName(name);
        QPen pen(QColor(220, 140, 0));
        pen.setStyle(Qt::DashLine);
        l->series->setPen(pen);
        chart_->addSeries(l->series);
        attach(l->series, false);
        // Hidden after addSeries, since the legend makes its markers only then.
        HideFromLegend(chart_, l->series);
    }
    l->vertical = true;
    l->at = Finite(x);
    // A negative or non-finite width becomes 0, which draws a single line.
    l->width = std::max(0.0, Finite(width));
    // A marker is always drawn against the left axis; a name used before for a right-axis line is
    // moved.
    if (l->right) {
        l->right = false;
        attach(l->series, false);
    }
    refresh();
}

void ChartPanel::setHorizontalLine(const QString& name, double y, QColor color, bool rightAxis) {
    Line* l = findLine(name);
    if (!l) {
        lines_.push_back({name, new QLineSeries, false});
        l = &lines_.back();
        l->series->setName(name);
        chart_->addSeries(l->series);
        attach(l->series, rightAxis);
        HideFromLegend(chart_, l->series);
        l->right = rightAxis;
    }
    l->vertical = false;
    // The raw value is stored; refresh applies Finite and the log floor.
    l->at = y;
    l->width = 0;
    if (l->right != rightAxis) {
        l->right = rightAxis;
        attach(l->series, rightAxis);
    }
    // The colour is set on every call, so calling again with the same name can recolour the line.
    l->series->setPen(QPen(color, 1));
    refresh();
}

void ChartPanel::removeLine(const QString& name) {
    const auto it = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.name == name; });
    if (it == lines_.end()) return;
    chart_->removeSeries(it->series);
    // removeSeries hands ownership back to the caller, so the series is deleted here.
    delete it->series;
    lines_.erase(it);
    refresh();
}

}  // namespace corvane
