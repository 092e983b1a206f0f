#pragma once
#include <QColor>
#include <QTabBar>
#include <vector>

namespace corvane {

// The tab strip of the work steps. Each tab is filled with its own background colour (the
// current step, the open steps and the closed ones differ), which a plain tab bar's style
// cannot do: it only colours the text.
class StepTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit StepTabBar(QWidget* parent = nullptr) : QTabBar(parent) {}

    void setTabColour(int index, const QColor& colour);
    QColor tabColour(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QColor> colours_;
};

}  // namespace corvane
