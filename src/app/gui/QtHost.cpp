/*
 * Connects the core's host calls to Qt: message boxes, questions, per-panel overlay banners, a
 * progress bar, status-bar texts, a countdown of the time left, and a wait for a click on the
 * frame. The hooks sink_ and answerer_, when set, take messages and questions instead of dialogs.
 * Overlay, progress and countdown changes are also emitted as signals. waitForClick runs a nested
 * event loop that deliverClick or cancelClick ends, and only one wait runs at a time.
 */
#include "QtHost.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "input/FrameProgress.h"

namespace corvane {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Panels map to slots 0 to 4. A value outside that range clamps to the nearest end, so such panels
// share the end slot.
int PanelIndex(Panel p) { return std::clamp(static_cast<int>(p), 0, 4); }

struct ButtonMap {
    DialogButton ours;
    QMessageBox::StandardButton qt;
};
// kAll has no standard button of its own: YesToAll, captioned "All".
constexpr ButtonMap kButtons[] = {
    {kYes, QMessageBox::Yes},       {kNo, QMessageBox::No},         {kOk, QMessageBox::Ok},
    {kCancel, QMessageBox::Cancel}, {kIgnore, QMessageBox::Ignore}, {kAll, QMessageBox::YesToAll},
};

// This is the answer used when no button is pressed: Cancel if offered, else No, else the
// question's fallback.
DialogButton Closed(const Question& q) {
    if (q.buttons & kCancel) return kCancel;
    if (q.buttons & kNo) return kNo;
    return q.fallback;
}

}  // namespace

// ---------------------------------------------------------------- BannerLabel

BannerLabel::BannerLabel(QWidget* over) : QLabel(over) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral(
        "QLabel { background-color: rgba(255, 255, 225, 170); color: black; padding: 2px 6px; }"));
    hide();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
}

void BannerLabel::showText(const QString& text, double seconds) {
    // Stopping first means an older timer cannot hide the new text early.
    timer_.stop();
    if (text.isEmpty()) {
        hide();
        return;
    }
    setText(text);
    move(0, 0);
    // The width is estimated at 8 pixels per character plus 20, so a 30-character text gets 260
    // pixels. The height is the size hint, but at least 20.
    resize(static_cast<int>(text.size()) * 8 + 20, std::max(sizeHint().height(), 20));
    raise();
    show();
    // A zero or negative duration keeps the banner until the next showText. The milliseconds are
    // capped at 2e9 to stay within int range.
    if (seconds > 0) timer_.start(static_cast<int>(std::min(seconds * 1000.0, 2e9)));
}

// ---------------------------------------------------------------- QtHost

QtHost::QtHost(QWidget* window) : window_(window) {
    timer1_.setInterval(1000);
    connect(&timer1_, &QTimer::timeout, this, &QtHost::tickRemainingTime);
}

QtHost::~QtHost() {
    // A click wait still running is told to exit, so its nested loop can return.
    if (loop_) loop_->exit(0);
}

void QtHost::message(const std::string& title, const std::string& text) {
    // With a sink set, no dialog opens.
    if (sink_) return sink_(title, text);
    QMessageBox box(QMessageBox::Information, Q(title), Q(text), QMessageBox::Ok, window_);
    box.exec();
}

Answer QtHost::ask(const Question& q) {
    if (answerer_) return answerer_(q);
    QMessageBox box(QMessageBox::Question, Q(q.title), Q(q.text), QMessageBox::NoButton, window_);
    for (const auto& m : kButtons)
        if (q.buttons & m.ours) box.addButton(m.qt);
    if (q.buttons & kAll) box.button(QMessageBox::YesToAll)->setText(QStringLiteral("All"));
    // A question with no known buttons still gets OK, so the box can be dismissed; pressing it
    // maps back to kOk.
    if (box.buttons().isEmpty()) box.addButton(QMessageBox::Ok);
    QCheckBox* check = nullptr;
    if (!q.checkBoxCaption.empty()) {
        check = new QCheckBox(Q(q.checkBoxCaption));
        check->setChecked(q.checkBoxInitial);
        box.setCheckBox(check);  // the box owns it
    }
    box.exec();
    // The checkbox is read after exec while the box still owns it. When clickedButton is null, the
    // Closed answer stands.
    Answer a{Closed(q), check ? check->isChecked() : q.checkBoxInitial};
    if (QAbstractButton* pressed = box.clickedButton()) {
        const auto sb = box.standardButton(pressed);
        // The pressed standard button is mapped back through the same table, with YesToAll giving
        // kAll.
        for (const auto& m : kButtons)
            if (m.qt == sb) a.button = m.ours;
    }
    return a;
}

void QtHost::overlay(Panel panel, const std::string& text, double seconds) {
    const int i = PanelIndex(panel);
    // The text is stored even without an attached banner, so overlayText can still return it.
    overlays_[i] = Q(text);
    if (banners_[i]) banners_[i]->showText(overlays_[i], seconds);
    emit overlayRequested(i, overlays_[i], seconds);
}

QString QtHost::overlayText(Panel panel) const { return overlays_[PanelIndex(panel)]; }

void QtHost::attachBanner(Panel panel, BannerLabel* banner) { banners_[PanelIndex(panel)] = banner; }

BannerLabel* QtHost::banner(Panel panel) const { return banners_[PanelIndex(panel)]; }

void QtHost::progress(int pos, int max) {
    if (progressBar_) {
        // A max of zero or less hides the bar; otherwise pos is clamped into 0..max. The signal is
        // emitted either way, with or without a bar.
        if (max <= 0) {
            progressBar_->hide();
        } else {
            progressBar_->setRange(0, max);
            progressBar_->setValue(std::clamp(pos, 0, max));
            progressBar_->show();
        }
    }
    emit progressChanged(pos, max);
}

void QtHost::pumpEvents() {
    // Status labels are refreshed from the model before events are processed, so a long operation
    // that calls pumpEvents shows its latest texts.
    if (statusModel_) showStatus(*statusModel_);
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

bool QtHost::waitForClick(int& x, int& y) {
    // Returns false at once without an application, while it is closing down, or when a wait is
    // already running.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown() || loop_) return false;
    QEventLoop loop;
    loop_ = &loop;
    clicked_ = false;
    emit clickWaitChanged(true);
    loop.exec();
    loop_ = nullptr;
    emit clickWaitChanged(false);
    // An exit through cancelClick or the destructor leaves clicked_ false, and x and y are
    // untouched.
    if (!clicked_) return false;
    x = clickX_;
    y = clickY_;
    return true;
}

void QtHost::deliverClick(int x, int y) {
    // Clicks that arrive outside a wait are ignored.
    if (!loop_) return;
    clicked_ = true;
    clickX_ = x;
    clickY_ = y;
    loop_->quit();
}

void QtHost::cancelClick() {
    if (!loop_) return;
    clicked_ = false;
    loop_->quit();
}

void QtHost::attachStatus(QLabel* text2, QLabel* text3, QLabel* text4) {
    status_[0] = text2;
    status_[1] = text3;
    status_[2] = text4;
}

void QtHost::showStatus(const Controls& model) {
    const Label* texts[3] = {&model.StatusBartext2, &model.Statusbartext3, &model.Statusbartext4};
    for (int i = 0; i < 3; ++i) {
        // The third label is skipped while the countdown runs, because it is showing the time
        // left.
        if (!status_[i] || (i == 2 && timer1_.isActive())) continue;
        const QString t = Q(texts[i]->caption);
        if (status_[i]->text() != t) status_[i]->setText(t);
    }
}

QString QtHost::RemainingText(qint64 milliseconds) {
    // A negative time is shown as zero.
    return Q("Time left: " + FrameProgress::TimeText(std::max<qint64>(0, milliseconds) / 1000.0));
}

void QtHost::startRemainingTime(qint64 milliseconds) {
    remainingMs_ = std::max<qint64>(0, milliseconds);
    const QString t = RemainingText(remainingMs_);
    if (status_[2]) status_[2]->setText(t);
    emit remainingTimeChanged(t);
    // A zero duration shows the text once and stops the timer.
    if (remainingMs_ > 0) timer1_.start();
    else timer1_.stop();
}

void QtHost::stopRemainingTime() { timer1_.stop(); }

void QtHost::tickRemainingTime() {
    // Each tick subtracts the 1000 ms interval: from 2500 ms the remaining time goes 1500, 500,
    // then 0, where the timer stops.
    remainingMs_ = std::max<qint64>(0, remainingMs_ - timer1_.interval());
    const QString t = RemainingText(remainingMs_);
    if (status_[2]) status_[2]->setText(t);
    emit remainingTimeChanged(t);
    if (remainingMs_ == 0) timer1_.stop();
}

}  // namespace corvane
