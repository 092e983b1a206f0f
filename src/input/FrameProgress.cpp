/*
 * Throttles the status updates of a frame loop. step counts its own calls and only on every
 * period_-th call refreshes the status texts, the progress bar and the host's progress, then pumps
 * events and reads the cancel flag. All times come from a steady clock started at construction.
 */
#include "input/FrameProgress.h"

#include <algorithm>
#include <cstdio>

#include "state/Context.h"

namespace corvane {

// The period is lastIndex / 50 clamped to 1..50: lastIndex 1000 gives 20, 30 gives 1 and 5000
// gives 50.
FrameProgress::FrameProgress(Context& ctx, int lastIndex, std::string label)
    : ctx_(ctx), last_(lastIndex), period_(std::clamp(lastIndex / 50, 1, 50)), label_(std::move(label)),
      start_(Clock::now()), lastUpdate_(start_) {}

double FrameProgress::elapsedSeconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

std::string FrameProgress::TimeText(double seconds) {
    // The value is rounded to whole seconds and negatives become 0; hours wrap at 24, so 90000 s
    // shows "01:00:00".
    const long total = std::max(0L, static_cast<long>(seconds + 0.5));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", (total / 3600) % 24, (total / 60) % 60, total % 60);
    return buf;
}

bool FrameProgress::step(int i) {
    // The count is of calls, not of i, so the first call always updates; skipped calls return true
    // without pumping events.
    if (counter_++ % period_ != 0) return true;
    const auto now = Clock::now();
    const double sinceLast = std::chrono::duration<double>(now - lastUpdate_).count();
    lastUpdate_ = now;
    const double elapsed = elapsedSeconds();
    char fps[32];
    // The rate assumes period_ frames passed since the last update, and shows 0 when no time has
    // passed.
    std::snprintf(fps, sizeof fps, "%.2f", sinceLast > 0 ? period_ / sinceLast : 0.0);
    Controls& c = ctx_.controls;
    c.StatusBartext2.caption = label_ + std::to_string(i) + " Fps " + fps;
    c.Statusbartext3.caption = "Time used: " + TimeText(elapsed) + " Time left: " +
                               TimeText(elapsed / (i + 1) * std::max(0, last_ - i));
    c.StatusBar_ProgressBar.maxValue = last_;
    c.StatusBar_ProgressBar.position = i;
    ctx_.host.progress(i, last_);
    return stillRunning();
}

bool FrameProgress::stillRunning() {
    ctx_.host.pumpEvents();
    return !ctx_.state.cancelRequested;
}

}  // namespace corvane
