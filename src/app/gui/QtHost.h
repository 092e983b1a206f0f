#pragma once
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "state/Controls.h"
#include "state/Host.h"

class QEventLoop;

namespace corvane {

// A hint banner: a semi-transparent label over the top-left corner of the widget it is
// made for (its parent), text length × 8 + 20 pixels wide. It hides itself after the
// given seconds (0: it stays until the next text); an empty text hides it at once.
// Mouse events pass through it to the image below.
class BannerLabel : public QLabel {
    Q_OBJECT
public:
    explicit BannerLabel(QWidget* over);
    void showText(const QString& text, double seconds);
    bool timing() const { return timer_.isActive(); }

private:
    QTimer timer_;
};

// The Host of the main window: Qt message boxes, banners over the panels, the status
// bar's progress bar and texts, event pumping and the wait for a click on the frame view.
class QtHost : public QObject, public Host {
    Q_OBJECT
public:
    using Answerer = std::function<Answer(const Question&)>;
    using MessageSink = std::function<void(const std::string& title, const std::string& text)>;

    // window: the parent of the message boxes (may be nullptr).
    explicit QtHost(QWidget* window);
    ~QtHost() override;

    // A modal information box with this title and an OK button (or the sink, if set).
    void message(const std::string& title, const std::string& text) override;
    // A modal question box with the question's buttons (kYes, kNo, kOk, kCancel,
    // kIgnore and kAll, the last captioned "All"; no buttons means OK) and, when
    // checkBoxCaption is not empty, a check box starting in checkBoxInitial. Returns the
    // button pressed and the check box state (checkBoxInitial when there is no box).
    // A box closed without a button answers Cancel, else No, else the fallback.
    // The answerer, if set, answers instead.
    Answer ask(const Question& question) override;
    // Keeps the text as the panel's last overlay, shows it on the panel's banner (if one
    // is attached) and emits overlayRequested.
    void overlay(Panel panel, const std::string& text, double seconds) override;
    // Drives the attached progress bar (max 0 hides it) and emits progressChanged.
    void progress(int pos, int max) override;
    // Copies the status texts of the status model (if set), then
    // QCoreApplication::processEvents().
    void pumpEvents() override;
    // Runs a local event loop until deliverClick (true, x and y set) or cancelClick
    // (false). Returns false at once, with x and y untouched, when no event loop can run:
    // no application object, the application closing down, or a wait already running.
    bool waitForClick(int& x, int& y) override;

    // Replace the dialogs (tests, and scripted runs of the window): an empty function
    // brings the dialog back.
    void setAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }
    void setMessageSink(MessageSink sink) { sink_ = std::move(sink); }

    QString overlayText(Panel panel) const;
    // The banner that shows the panel's overlays (nullptr detaches).
    void attachBanner(Panel panel, BannerLabel* banner);
    BannerLabel* banner(Panel panel) const;

    void attachProgressBar(QProgressBar* bar) { progressBar_ = bar; }

    // Ends a running waitForClick with a click at (x, y) in frame pixels / without one.
    // Nothing happens when no wait is running.
    void deliverClick(int x, int y);
    void cancelClick();
    bool waitingForClick() const { return loop_ != nullptr; }

    // Status bar: the labels showing StatusBartext2, Statusbartext3 and Statusbartext4
    // (any may be nullptr). showStatus copies the three captions; while the remaining
    // time counts down the third label shows that instead.
    void attachStatus(QLabel* text2, QLabel* text3, QLabel* text4);
    void showStatus(const Controls& model);
    // The model pumpEvents copies the status texts from while an operation runs
    // (nullptr: none).
    void setStatusModel(const Controls* model) { statusModel_ = model; }

    // The remaining time of a long operation: counts down by one second each second
    // (not below 0) and shows "Time left: hh:mm:ss" in the third status label; it stops
    // at 0 or with stopRemainingTime().
    void startRemainingTime(qint64 milliseconds);
    void stopRemainingTime();
    qint64 remainingTime() const { return remainingMs_; }
    static QString RemainingText(qint64 milliseconds);

signals:
    void overlayRequested(int panel, QString text, double seconds);
    void progressChanged(int pos, int max);
    // A waitForClick started (true) or ended (false): the frame view may change its cursor.
    void clickWaitChanged(bool waiting);
    void remainingTimeChanged(QString text);

private:
    void tickRemainingTime();

    QPointer<QWidget> window_;
    Answerer answerer_;
    MessageSink sink_;
    std::array<QString, 5> overlays_;
    std::array<QPointer<BannerLabel>, 5> banners_;
    QPointer<QProgressBar> progressBar_;
    QPointer<QLabel> status_[3];
    const Controls* statusModel_ = nullptr;
    QEventLoop* loop_ = nullptr;
    bool clicked_ = false;
    int clickX_ = 0, clickY_ = 0;
    QTimer timer1_;
    qint64 remainingMs_ = 0;
};

}  // namespace corvane
