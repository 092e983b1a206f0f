#pragma once
#include <deque>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "state/Host.h"

namespace corvane::test {

// A Host for tests: records what operations show and answers questions from a
// prepared queue (the question's fallback when the queue is empty).
class ScriptedHost : public Host {
public:
    struct Shown {
        std::string title;
        std::string text;
    };

    std::vector<Shown> messages;
    std::vector<Question> questions;
    std::vector<Shown> overlays;
    std::deque<Answer> answers;
    int pumps = 0;
    int clickWaits = 0;
    std::deque<std::pair<int, int>> clicks;  // prepared clicks; none left means cancel
    int lastProgress = -1;
    std::function<void()> onPump;  // runs at every pumpEvents (a person pressing Cancel, say)

    void message(const std::string& title, const std::string& text) override {
        messages.push_back({title, text});
    }
    Answer ask(const Question& q) override {
        questions.push_back(q);
        if (answers.empty()) return {q.fallback, q.checkBoxInitial};
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void overlay(Panel, const std::string& text, double) override { overlays.push_back({"", text}); }
    void progress(int pos, int) override { lastProgress = pos; }
    void pumpEvents() override {
        ++pumps;
        if (onPump) onPump();
    }
    bool waitForClick(int& x, int& y) override {
        ++clickWaits;
        if (clicks.empty()) return false;
        x = clicks.front().first;
        y = clicks.front().second;
        clicks.pop_front();
        return true;
    }

    // Prepares the next answer.
    void willAnswer(DialogButton b, bool checkBox = false) { answers.push_back({b, checkBox}); }
    size_t countTitled(const std::string& title) const {
        size_t n = 0;
        for (const auto& m : messages) n += m.title == title;
        return n;
    }
};

}  // namespace corvane::test
