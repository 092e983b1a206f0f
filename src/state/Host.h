#pragma once
#include <string>

namespace corvane {

// Buttons of a question; combine with |.
enum DialogButton : unsigned {
    kNoButton = 0,
    kYes = 1u << 0,
    kNo = 1u << 1,
    kOk = 1u << 2,
    kCancel = 1u << 3,
    kIgnore = 1u << 4,
    kAll = 1u << 5,
};

// A question put to the person, with an optional check box ("Do not show this
// message again", …). `fallback` is the answer a front end without a person gives
// (console, batch); it must be one of `buttons`.
struct Question {
    std::string title;
    std::string text;
    unsigned buttons = kYes | kNo;
    std::string checkBoxCaption;  // empty: no check box
    bool checkBoxInitial = false;
    DialogButton fallback = kYes;
};

struct Answer {
    DialogButton button = kNoButton;
    bool checkBox = false;  // state of the check box when the dialog closed
};

// The image panels a timed banner can be shown on.
enum class Panel { Align, Optimize, Stack, Wavelet, Final };

// The narrow interface through which operations reach a person. The Qt window, the
// console and the tests implement it.
class Host {
public:
    virtual ~Host() = default;

    // A titled message that needs only acknowledging.
    virtual void message(const std::string& title, const std::string& text) = 0;
    // A titled question; returns the button pressed and the check box state.
    virtual Answer ask(const Question& question) = 0;
    // A notice that needs no answer, shown over a panel's image for `seconds`
    // (0: until replaced).
    virtual void overlay(Panel panel, const std::string& text, double seconds) = 0;
    // Progress of the running operation, pos of max (max 0 hides the bar).
    virtual void progress(int pos, int max) = 0;
    // Lets the front end process pending events; the operation tests the cancel
    // flag afterwards.
    virtual void pumpEvents() = 0;
    // Waits, processing events, until the person clicks on the frame view (true, with
    // the click in frame pixels) or cancels (false). Front ends without a person
    // answer false at once.
    virtual bool waitForClick(int& x, int& y) = 0;
};

}  // namespace corvane
