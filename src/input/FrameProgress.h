#pragma once
#include <chrono>
#include <string>

namespace corvane {

struct Context;

// Progress of a frame loop, shared by every stage that walks the frames: every p frames
// (p = clamp((frames − 1) / 50, 1, 50)) it updates the progress bar, the status texts
// ("Processing bitmap: i Fps r", "Time used: hh:mm:ss Time left: hh:mm:ss"), lets the
// front end process events and reports whether the user cancelled.
class FrameProgress {
public:
    FrameProgress(Context& ctx, int lastIndex, std::string label = "Processing bitmap: ");

    // Call before frame i; returns false when the run must stop (cancelled).
    bool step(int i);
    // Lets events through and tests the cancel flag (between frames).
    bool stillRunning();
    int period() const { return period_; }
    double elapsedSeconds() const;

    // Seconds as a time of day "hh:mm:ss".
    static std::string TimeText(double seconds);

private:
    using Clock = std::chrono::steady_clock;
    Context& ctx_;
    int last_;
    int period_;
    std::string label_;
    Clock::time_point start_;
    Clock::time_point lastUpdate_;
    int counter_ = 0;
};

}  // namespace corvane
