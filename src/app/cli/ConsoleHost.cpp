/*
 * Answers the engine's host calls on a console: messages and banners are printed to the stream
 * given at construction, and questions are answered at once without reading input.
 */
#include "ConsoleHost.h"

#include "state/TextUtil.h"

namespace corvane {

namespace {
const char* ButtonName(DialogButton b) {
    switch (b) {
        case kYes: return "Yes";
        case kNo: return "No";
        case kOk: return "OK";
        case kCancel: return "Cancel";
        case kIgnore: return "Ignore";
        case kAll: return "All";
        default: return "none";
    }
}
}  // namespace

void ConsoleHost::message(const std::string& title, const std::string& text) {
    // Counted so messageCount tells how many messages a run produced.
    ++messages_;
    std::fprintf(out_, "%s: %s\n", Printable(title).c_str(), Printable(text).c_str());
}

Answer ConsoleHost::ask(const Question& q) {
    std::fprintf(out_, "%s: %s -> %s\n", Printable(q.title).c_str(), Printable(q.text).c_str(), ButtonName(q.fallback));
    // The fallback button and the checkbox's initial state are returned unchanged.
    return {q.fallback, q.checkBoxInitial};
}

void ConsoleHost::overlay(Panel, const std::string& text, double) { std::fprintf(out_, "note: %s\n", Printable(text).c_str()); }

}  // namespace corvane
