#pragma once
#include <cstdio>

#include "state/Host.h"

namespace corvane {

// The host of the command line: messages go to stderr with their titles, questions
// take their fallback answer (as batch mode answers them) and say so, banners are
// printed as notes.
class ConsoleHost : public Host {
public:
    explicit ConsoleHost(std::FILE* out = stderr) : out_(out) {}

    void message(const std::string& title, const std::string& text) override;
    Answer ask(const Question& q) override;
    void overlay(Panel panel, const std::string& text, double seconds) override;
    void progress(int, int) override {}
    void pumpEvents() override {}
    bool waitForClick(int&, int&) override { return false; }

    int messageCount() const { return messages_; }

private:
    std::FILE* out_;
    int messages_ = 0;
};

}  // namespace corvane
