/*
 * Lays out form-model records as two-column grid panels and provides small event helpers for them.
 * MakePanel asks the binder for each record's widget and gives labelled kinds a caption. A
 * FollowVisibility filter keeps that caption's visibility in step with the widget, and the panel
 * is capped at its preferred height. RightPressFilter backs OnRightPress, and OnSliderSettled
 * joins a slider's release and step signals. PanelScrollArea sizes itself to its content plus room
 * for a scroll bar.
 */
#include "PanelLayout.h"

#include <QScrollBar>
#include <algorithm>

#include <QAbstractSlider>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include "ControlBinder.h"

namespace corvane {

namespace {

class RightPressFilter : public QObject {
public:
    RightPressFilter(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}

protected:
    // Returning true swallows the right press, so the widget never sees it. All other events pass
    // on, including right releases.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            action_();
            return true;
        }
        return false;
    }

private:
    std::function<void()> action_;
};

// Shows and hides a caption with the control it names.
class FollowVisibility : public QObject {
public:
    // Because the filter's parent is the follower, the filter is deleted together with the
    // caption.
    FollowVisibility(QWidget* watched, QWidget* follower) : QObject(follower), follower_(follower) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter always returns false, so the control still receives the event. The caption
        // reads isHidden, the control's own hidden flag, so it follows setVisible on the control
        // alone.
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            follower_->setVisible(!static_cast<QWidget*>(watched)->isHidden());
        return false;
    }

private:
    QWidget* follower_;
};

}  // namespace

QWidget* MakePanel(ControlBinder& binder, const QList<Control*>& records, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(4, 4, 4, 4);
    int row = 0;
    for (Control* record : records) {
        QWidget* w = binder.create(*record, box);
        // A record for which the binder makes no widget is skipped without using up a row.
        if (!w) continue;
        const bool labelled = dynamic_cast<SpinEdit*>(record) || dynamic_cast<Slider*>(record) ||
                              dynamic_cast<ChoiceBox*>(record) || dynamic_cast<TextEdit*>(record) ||
                              dynamic_cast<RangeSlider*>(record);
        if (labelled && !record->caption.empty()) {
            auto* caption = new QLabel(QString::fromStdString(record->caption), box);
            new FollowVisibility(w, caption);
            // The caption starts in the record's visibility because FollowVisibility only reacts
            // to later show and hide events.
            caption->setVisible(record->visible);
            grid->addWidget(caption, row, 0);
            grid->addWidget(w, row, 1);
        } else {
            // Unlabelled kinds, and labelled ones with an empty caption, span both columns.
            grid->addWidget(w, row, 0, 1, 2);
        }
        ++row;
    }
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return box;
}

void OnRightPress(QWidget* widget, std::function<void()> action) {
    widget->installEventFilter(new RightPressFilter(widget, std::move(action)));
}

void OnSliderSettled(QAbstractSlider* slider, std::function<void()> action) {
    // The slider is the context object, so both connections end when the slider is destroyed.
    QObject::connect(slider, &QAbstractSlider::sliderReleased, slider, action);
    QObject::connect(slider, &QAbstractSlider::actionTriggered, slider, [slider, action](int kind) {
        // Key, wheel and page steps end at once; a drag ends with the release above.
        if (kind != QAbstractSlider::SliderMove && !slider->isSliderDown())
            QMetaObject::invokeMethod(slider, action, Qt::QueuedConnection);
    });
}

}  // namespace corvane

namespace corvane {

PanelScrollArea::PanelScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QSize PanelScrollArea::sizeHint() const {
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    // The width adds a vertical scroll bar's width even when none shows, so a scroll bar that
    // appears later does not squeeze the content. The height is the content's full hint.
    return {content.width() + verticalScrollBar()->sizeHint().width(), content.height()};
}

}  // namespace corvane
