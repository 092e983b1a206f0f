#pragma once
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ConsoleHost.h"

namespace corvane {

// A console host that shows the progress of each long stage on stderr: its name, a bar,
// frames done / total, frames per second and "Time left". On a terminal the line is
// redrawn in place; otherwise only each stage's closing line is printed. Quiet: nothing
// but messages. Keeps the time of every stage for the summary.
class ProgressHost : public ConsoleHost {
public:
    struct StageTime {
        std::string name;
        double seconds = 0;
        int frames = 0;
    };

    ProgressHost(std::FILE* err, bool quiet);

    void stage(const std::string& name);
    // Ends the running stage (frames: how many it handled, 0 when it does not count frames).
    void endStage(int frames = 0);
    const std::vector<StageTime>& times() const { return times_; }

    void message(const std::string& title, const std::string& text) override;
    void overlay(Panel panel, const std::string& text, double seconds) override;
    void progress(int pos, int max) override;

private:
    using Clock = std::chrono::steady_clock;
    void clearLine();
    std::FILE* err_;
    bool quiet_;
    bool terminal_;
    bool lineShown_ = false;
    std::string name_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    int lastMax_ = 0;
    std::vector<StageTime> times_;
};

}  // namespace corvane
