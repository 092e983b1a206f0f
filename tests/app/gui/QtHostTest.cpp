/*
 * Tests for QtHost, the layer between the program and its Qt widgets: answer and message hooks
 * that stand in for dialogs, real modal question boxes, per-panel overlay banners, waiting for a
 * click, the progress bar, status texts and the remaining-time count-down. Every test runs on the
 * offscreen QApplication from TestApp. A modal box blocks inside ask() or message(), so
 * WhenBoxShows arms a timer before the call, and the timer acts on the box from within that nested
 * loop. WaitFor pumps events for results that arrive later, such as a banner hiding itself.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <bit>
#include <functional>
#include <tuple>
#include <vector>

#include "QtHost.h"
#include "app/gui/QtApp.h"

namespace corvane {
namespace {

// Processes events until pred holds or ms have passed; returns pred().
bool WaitFor(const std::function<bool()>& pred, int ms) {
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired()) {
        // Each pass handles pending events for at most 20 ms, so the deadline is checked often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Plain processEvents leaves deleteLater requests pending, so they are sent here
        // explicitly; otherwise objects such as WhenBoxShows' poll timer would stay alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // pred is asked once more, so the result shows the final state even when the deadline ended
    // the loop.
    return pred();
}

// Once the modal box is up, acts on it as a person would.
void WhenBoxShows(std::function<void(QMessageBox&)> act) {
    // The timer has no parent and removes itself with deleteLater once a box is found. It fires
    // inside the modal loop that ask() or message() runs, which is why it is started before those
    // calls.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopping before act runs keeps a click that opens a further loop from firing this
            // handler again on the same box.
            poll->stop();
            poll->deleteLater();
            act(*box);
        }
    });
    poll->start(10);
}

// Button texts may carry '&' mnemonic markers, so they are removed before comparing; nullptr comes
// back when no button matches.
QAbstractButton* ButtonTexted(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons())
        if (b->text().remove('&') == text) return b;
    return nullptr;
}

class QtHostTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the QApplication exists before the QWidget and
    // the QtHost that uses it.
    QApplication& app = test::TestApp();  // before the widgets below
    QWidget window;
    QtHost host{&window};
};

TEST_F(QtHostTest, AnswererAndMessageSinkReplaceTheDialogs) {
    std::vector<std::string> shown;
    host.setMessageSink([&](const std::string& t, const std::string& x) { shown.push_back(t + "|" + x); });
    std::vector<Question> asked;
    host.setAnswerer([&](const Question& q) {
        asked.push_back(q);
        return Answer{kNo, true};
    });
    host.message("Error", "No frames");
    // The fields are title, text, button mask, check-box caption and the box's initial state. The
    // answerer replaces the dialog, so no box is shown and its fixed Answer comes back.
    const Answer a = host.ask({"Cancelling ...", "Do you want to cancel ?", kYes | kNo, "Restart Corvane V5 ", true});
    EXPECT_EQ(shown, std::vector<std::string>{"Error|No frames"});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].checkBoxCaption, "Restart Corvane V5 ");
    EXPECT_EQ(a.button, kNo);
    EXPECT_TRUE(a.checkBox);
}

TEST_F(QtHostTest, QuestionBoxOffersTheButtonsAndReturnsTheCheckBoxState) {
    struct Case {
        unsigned buttons;
        std::string checkCaption;
        bool checkInitial;
        QString press;
        bool toggle;
        DialogButton wantButton;
        bool wantCheck;
    };
    // toggle flips the initial state: the first case goes from checked to unchecked and the second
    // from unchecked to checked. The last case has no caption, so no box exists and its initial
    // true is returned.
    const Case cases[] = {
        {kYes | kNo, "Restart Corvane V5 ", true, "No", true, kNo, false},
        {kYes | kNo | kCancel, "Do not show this message again", false, "Yes", true, kYes, true},
        {kOk | kAll | kIgnore, "", false, "All", false, kAll, false},
        {kOk | kIgnore, "", true, "Ignore", false, kIgnore, true},  // no box: the initial state comes back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press.toStdString());
        QString title;
        bool hasCheck = false;
        int buttonCount = 0;
        WhenBoxShows([&](QMessageBox& box) {
            title = box.windowTitle();
            buttonCount = static_cast<int>(box.buttons().size());
            if ((hasCheck = box.checkBox() != nullptr)) {
                EXPECT_EQ(box.checkBox()->text().toStdString(), c.checkCaption);
                EXPECT_EQ(box.checkBox()->isChecked(), c.checkInitial);
                if (c.toggle) box.checkBox()->click();
            }
            QAbstractButton* b = ButtonTexted(box, c.press);
            ASSERT_TRUE(b);
            b->click();
        });
        const Answer a = host.ask({"Title", "Text", c.buttons, c.checkCaption, c.checkInitial});
        EXPECT_EQ(title, "Title");
        EXPECT_EQ(hasCheck, !c.checkCaption.empty());
        // One button per set bit of the mask is expected, e.g. kYes | kNo gives 2.
        EXPECT_EQ(buttonCount, std::popcount(c.buttons));
        EXPECT_EQ(a.button, c.wantButton);
        EXPECT_EQ(a.checkBox, c.wantCheck);
    }

    QString messageTitle;
    WhenBoxShows([&](QMessageBox& box) {
        messageTitle = box.windowTitle();
        box.accept();
    });
    host.message("Illegal tabpage", "single image: optimizer not available");
    EXPECT_EQ(messageTitle, "Illegal tabpage");
}

TEST_F(QtHostTest, OverlayIsSignalledKeptPerPanelAndShownOnItsBanner) {
    std::vector<std::tuple<int, QString, double>> signalled;
    QObject::connect(&host, &QtHost::overlayRequested,
                     [&](int p, const QString& t, double s) { signalled.emplace_back(p, t, s); });
    auto* image = new QWidget(&window);
    auto* banner = new BannerLabel(image);
    host.attachBanner(Panel::Stack, banner);
    window.show();

    host.overlay(Panel::Wavelet, "Calculating layers", 0);
    host.overlay(Panel::Stack, "Stacking done", 0.05);
    ASSERT_EQ(signalled.size(), 2u);
    EXPECT_EQ(signalled[1], std::make_tuple(int(Panel::Stack), QString("Stacking done"), 0.05));
    EXPECT_EQ(host.overlayText(Panel::Wavelet), "Calculating layers");
    EXPECT_EQ(host.overlayText(Panel::Stack), "Stacking done");
    EXPECT_EQ(host.overlayText(Panel::Align), "");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), "Stacking done");
    EXPECT_EQ(banner->pos(), QPoint(0, 0));
    // "Stacking done" has 13 characters; at 8 pixels each plus 20 the banner is 124 pixels wide.
    EXPECT_EQ(banner->width(), 13 * 8 + 20);
    // The 0.05 s time given at 314 hides the banner by itself; up to 2000 ms are allowed for that.
    EXPECT_TRUE(WaitFor([&] { return !banner->isVisible(); }, 2000));

    // 0 seconds: stays until replaced.
    host.overlay(Panel::Stack, "Saved", 0);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(banner->timing());
}

TEST_F(QtHostTest, WaitForClickEndsWithTheDeliveredClickOrACancel) {
    std::vector<bool> waits;
    QObject::connect(&host, &QtHost::clickWaitChanged, [&](bool w) { waits.push_back(w); });
    int x = -1, y = -1;
    bool nested = true;
    // This single shot runs inside the outer waitForClick's event loop; deliverClick then ends
    // that outer wait with 12, 34.
    QTimer::singleShot(10, [&] {
        int nx = -1, ny = -1;
        nested = host.waitForClick(nx, ny);  // a second wait while one runs answers at once
        host.deliverClick(12, 34);
    });
    EXPECT_TRUE(host.waitForClick(x, y));
    EXPECT_FALSE(nested);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    // Only the outer wait signals its start and end; the nested call, answered at once, adds
    // nothing.
    EXPECT_EQ(waits, (std::vector<bool>{true, false}));
    EXPECT_FALSE(host.waitingForClick());

    QTimer::singleShot(10, [&] { host.cancelClick(); });
    x = y = -1;
    EXPECT_FALSE(host.waitForClick(x, y));
    EXPECT_EQ(x, -1);
    host.deliverClick(1, 1);  // no wait running: ignored
    EXPECT_FALSE(host.waitingForClick());
}

TEST_F(QtHostTest, ProgressDrivesTheAttachedBar) {
    std::vector<std::pair<int, int>> signalled;
    QObject::connect(&host, &QtHost::progressChanged, [&](int p, int m) { signalled.emplace_back(p, m); });
    auto* bar = new QProgressBar(&window);
    host.attachProgressBar(bar);
    window.show();
    host.progress(25, 50);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 50);
    EXPECT_EQ(bar->value(), 25);
    host.progress(80, 50);  // clamped
    EXPECT_EQ(bar->value(), 50);
    // A maximum of 0 hides the bar.
    host.progress(0, 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(signalled.size(), 3u);
    delete bar;
    // The signal is still emitted, so the count grows to 4 although the bar is gone.
    host.progress(1, 2);  // a destroyed bar is not touched
    EXPECT_EQ(signalled.size(), 4u);
}

TEST_F(QtHostTest, StatusTextsAndRemainingTime) {
    Controls model;
    auto *t2 = new QLabel(&window), *t3 = new QLabel(&window), *t4 = new QLabel(&window);
    host.attachStatus(t2, t3, t4);
    model.StatusBartext2.caption = "Processing bitmap: 5 Fps 20.00";
    model.Statusbartext3.caption = "Time used: 00:00:01";
    model.Statusbartext4.caption = "ready";
    host.showStatus(model);
    EXPECT_EQ(t2->text(), "Processing bitmap: 5 Fps 20.00");
    EXPECT_EQ(t3->text(), "Time used: 00:00:01");
    EXPECT_EQ(t4->text(), "ready");

    // pumpEvents copies the texts of the status model while an operation runs.
    host.setStatusModel(&model);
    model.StatusBartext2.caption = "Processing bitmap: 6 Fps 20.00";
    host.pumpEvents();
    EXPECT_EQ(t2->text(), "Processing bitmap: 6 Fps 20.00");

    // 3723000 ms is 3723 s, which is 1 h 2 min 3 s.
    EXPECT_EQ(QtHost::RemainingText(3723000), "Time left: 01:02:03");
    // The count-down writes its first text at once, before any tick.
    host.startRemainingTime(1000);
    EXPECT_EQ(t4->text(), "Time left: 00:00:01");
    host.showStatus(model);  // the count-down owns the third text
    EXPECT_EQ(t4->text(), "Time left: 00:00:01");
    ASSERT_TRUE(WaitFor([&] { return host.remainingTime() == 0; }, 3000));
    EXPECT_EQ(t4->text(), "Time left: 00:00:00");
    // Once the count-down has reached 0, showStatus writes the model's third text again.
    host.showStatus(model);
    EXPECT_EQ(t4->text(), "ready");
}

}  // namespace
}  // namespace corvane
