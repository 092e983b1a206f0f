/*
 * Paints a tab bar in which any tab may have its own fill colour, kept in colours_ by tab index;
 * tabs without a valid colour are drawn wholly by the style.
 */
#include "StepTabBar.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace corvane {

void StepTabBar::setTabColour(int index, const QColor& colour) {
    if (index < 0) return;
    // The vector grows on demand; the tabs in between get an invalid QColor, which means no fill.
    if (static_cast<size_t>(index) >= colours_.size()) colours_.resize(index + 1);
    // An unchanged colour causes no repaint, and only the changed tab's rectangle is repainted.
    if (colours_[index] == colour) return;
    colours_[index] = colour;
    update(tabRect(index));
}

QColor StepTabBar::tabColour(int index) const {
    // A negative or out-of-range index gives an invalid colour, the no-fill case in paintEvent.
    return index >= 0 && static_cast<size_t>(index) < colours_.size() ? colours_[index] : QColor();
}

void StepTabBar::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        const QColor fill = tabColour(i);
        if (!fill.isValid()) {
            painter.drawControl(QStyle::CE_TabBarTab, option);
            continue;
        }
        // A filled, framed tab; the label is drawn by the style on top (text, enabled state).
        const QRect r = option.rect.adjusted(1, i == currentIndex() ? 0 : 2, -1, 0);
        painter.fillRect(r, fill);
        painter.setPen(fill.darker(150));
        // The frame is drawn 1 px inside the fill in a darker shade, with the style's label drawn
        // over it.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.drawControl(QStyle::CE_TabBarTabLabel, option);
    }
}

}  // namespace corvane
