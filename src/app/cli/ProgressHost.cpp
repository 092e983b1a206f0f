/*
 * Reports the progress of named stages on the error stream. On a terminal it redraws one status
 * line; as each stage ends it prints a closing line with frames, seconds and rate. stage() closes
 * any running stage before restarting the clock, so consecutive stages need no endStage call
 * between them. progress() draws only while a stage runs. message() and overlay() first erase the
 * drawn line so their text does not land on it.
 */
#include "ProgressHost.h"

#include <algorithm>
#include <unistd.h>

#include "input/FrameProgress.h"

namespace corvane {

ProgressHost::ProgressHost(std::FILE* err, bool quiet)
    : ConsoleHost(err), err_(err), quiet_(quiet), terminal_(isatty(fileno(err)) != 0) {}

void ProgressHost::stage(const std::string& name) {
    if (!name_.empty()) endStage();
    name_ = name;
    start_ = lastDraw_ = Clock::now();
    lastMax_ = 0;
}

void ProgressHost::endStage(int frames) {
    if (name_.empty()) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    times_.push_back({name_, seconds, frames});
    if (!quiet_) {
        clearLine();
        if (frames > 0)
            std::fprintf(err_, "%-12s %6d frames  %7.2f s  %8.1f fps\n", name_.c_str(), frames, seconds,
                         frames / std::max(seconds, 1e-9));
        else
            std::fprintf(err_, "%-12s %21.2f s\n", name_.c_str(), seconds);
    }
    name_.clear();
}

void ProgressHost::clearLine() {
    // Erases with carriage return and the ANSI erase-to-end-of-line sequence, and only after a
    // line was drawn, so piped output gets no escape codes.
    if (lineShown_) std::fputs("\r\033[K", err_);
    lineShown_ = false;
}

void ProgressHost::message(const std::string& title, const std::string& text) {
    clearLine();
    ConsoleHost::message(title, text);
}

void ProgressHost::overlay(Panel panel, const std::string& text, double seconds) {
    if (quiet_) return;
    clearLine();
    ConsoleHost::overlay(panel, text, seconds);
}

void ProgressHost::progress(int pos, int max) {
    if (max > 0) lastMax_ = max;
    if (quiet_ || !terminal_ || name_.empty() || max <= 0) return;
    const auto now = Clock::now();
    // Redraws at most every 100 ms, but a call with pos at or past max always draws, so the bar
    // ends full.
    if (pos < max && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // pos is zero-based and max the last index, so total is max+1: pos 49, max 99 after 5 s gives
    // 50/100 done, 12 of 24 cells filled, 10 fps and 5 s left.
    const int done = std::clamp(pos + 1, 0, max + 1), total = max + 1;
    const double fps = done / std::max(seconds, 1e-9);
    const int width = 24, filled = static_cast<int>(static_cast<double>(done) / total * width);
    const std::string bar = std::string(filled, '#') + std::string(width - filled, '-');
    const double left = fps > 0 ? (total - done) / fps : 0;
    std::fprintf(err_, "\r\033[K%-12s [%s] %6d/%-6d %7.1f fps  Time left %s", name_.c_str(), bar.c_str(), done, total,
                 fps, FrameProgress::TimeText(left).c_str());
    std::fflush(err_);
    lineShown_ = true;
}

}  // namespace corvane
