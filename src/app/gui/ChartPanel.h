#pragma once
#include <QCategoryAxis>
#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

#include "state/ControlRecords.h"

QT_BEGIN_NAMESPACE
class QAbstractAxis;
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace corvane {

// Draws one Chart record of the core (registration graph, optimiser graph, movements,
// histograms, stack graphs): one line per named series with x = index, the record's
// title as the chart title and its foot under the x axis. The record must outlive the
// panel; the panel reads it in refresh(), which the setters below also run.
//
// Extra lines that are not in the record: vertical markers (the band marker
// "Filteredge") and horizontal cut lines, kept across refreshes.
class ChartPanel : public QWidget {
    Q_OBJECT
public:
    explicit ChartPanel(const Chart& record, QWidget* parent = nullptr);
    ~ChartPanel() override;

    // Rebuilds the lines from the record. Series objects are reused while the names
    // match, their points replaced at once; axes are ranged to the data, markers and lines.
    void refresh();

    // A logarithmic value axis; values ≤ 0 are then drawn at the bottom of the axis,
    // a tenth of the smallest positive value.
    void setLogarithmic(bool on);
    bool logarithmic() const { return logarithmic_; }
    // Draws the named series against a second value axis on the right, ranged on its own
    // from 0 (the difference curve beside the quality).
    void setRightAxis(const QString& seriesName, bool on = true);
    // Reads every series as (x, y) pairs in turn instead of values at x = index (the
    // movements plot).
    void setXYPairs(bool on);

    // A vertical marker line at x across the whole value range, or with width > 0 a band
    // outline from x to x + width. Setting an existing name moves it.
    void setMarker(const QString& name, double x, double width = 0);
    // A horizontal line at y across the whole x range, against the right axis when asked.
    void setHorizontalLine(const QString& name, double y, QColor color, bool rightAxis = false);
    // Removes a marker or horizontal line; unknown names are ignored.
    void removeLine(const QString& name);

    QChartView* view() const { return view_; }
    QChart* chart() const { return chart_; }
    // The number of lines drawn from the record (markers and cut lines not counted).
    int seriesCount() const { return static_cast<int>(data_.size()); }
    // The line of a record series, nullptr when there is none.
    QLineSeries* series(const QString& name) const;
    QAbstractAxis* valueAxis() const { return yAxis_; }
    QValueAxis* rightAxis() const { return yRight_; }
    QValueAxis* indexAxis() const { return xAxis_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString FootText(const QString& foot) const;
    struct Line {
        QString name;
        QLineSeries* series = nullptr;
        bool vertical = false;  // a marker; else a horizontal line
        double at = 0;          // x of a marker, y of a horizontal line
        double width = 0;       // a marker's band width
        bool right = false;     // against the right axis
    };

    void makeValueAxis();
    void attach(QLineSeries* s, bool right);
    bool onRight(const QString& name) const;
    Line* findLine(const QString& name);

    const Chart& record_;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QCategoryAxis* xAxis_ = nullptr;
    QAbstractAxis* yAxis_ = nullptr;  // the left axis in use: yLinear_ or yLog_
    QAbstractAxis* yLinear_ = nullptr;
    QAbstractAxis* yLog_ = nullptr;
    QCategoryAxis* yRight_ = nullptr;
    std::vector<QLineSeries*> data_;  // in the record's order
    std::vector<Line> lines_;
    std::vector<QString> rightSeries_;
    bool logarithmic_ = false;
    bool pairs_ = false;
};

}  // namespace corvane
