#include "state/ParallelColumns.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corvane {

namespace {

// How long a thread waiting for the other keeps looking before it sleeps. A frame loop
// hands the helper a job every few hundred microseconds; waking a sleeping thread costs
// a system call on each side and, on the virtual machines we measured, tens of
// microseconds before it runs. The helper waits so for the next job only after a job of
// runBoth (a frame loop's); after a split loop it sleeps at once, leaving the core to
// other threads (a stage's reader).
constexpr auto kSpin = std::chrono::microseconds(200);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Looks at `ready` for a while; true once it holds.
template <class Ready>
bool SpinUntil(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int k = 0;; ++k) {
        if (ready()) return true;
        Pause();
        if (k % 64 == 63 && std::chrono::steady_clock::now() >= until) return ready();
    }
}

}  // namespace

ParallelColumns::ParallelColumns(bool useHelper) : useHelper_(useHelper) {
    if (useHelper_) helper_ = std::thread([this] { helperLoop(); });
}

ParallelColumns::~ParallelColumns() {
    if (!useHelper_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    helper_.join();
}

void ParallelColumns::helperLoop() {
    uint64_t seen = 0;
    bool expectMore = false;  // the last job came from a frame loop that posts one per frame
    while (true) {
        auto posted = [&] { return posted_.load() > seen || stop_.load(); };
        if (!(expectMore ? SpinUntil(posted) : posted())) {
            std::unique_lock<std::mutex> lock(mutex_);
            helperSleeping_ = true;
            wake_.wait(lock, posted);
            helperSleeping_ = false;
        }
        if (stop_) return;
        seen = posted_.load();
        expectMore = jobRepeats_;
        (*job_)(jobBegin_, jobEnd_);
        finished_.store(seen);
        if (callerSleeping_) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

void ParallelColumns::post(const std::function<void(int, int)>* job, int begin, int end, bool repeats) {
    job_ = job;
    jobRepeats_ = repeats;
    jobBegin_ = begin;
    jobEnd_ = end;
    posted_.store(posted_.load() + 1);
    if (helperSleeping_) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_one();
    }
}

void ParallelColumns::waitForHelper() {
    const uint64_t target = posted_.load();
    auto finished = [&] { return finished_.load() >= target; };
    if (SpinUntil(finished)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    callerSleeping_ = true;
    done_.wait(lock, finished);
    callerSleeping_ = false;
}

void ParallelColumns::run(int begin, int end, const std::function<void(int, int)>& body) {
    if (end <= begin) return;
    // Small ranges are not worth waking the helper.
    if (!useHelper_ || end - begin < 64) {
        body(begin, end);
        return;
    }
    const int mid = begin + (end - begin) / 2;
    post(&body, mid, end, false);
    body(begin, mid);
    waitForHelper();
}

void ParallelColumns::runBoth(const std::function<void()>& here, const std::function<void()>& there) {
    if (!useHelper_) {
        there();
        here();
        return;
    }
    const std::function<void(int, int)> job = [&](int, int) { there(); };
    post(&job, 0, 1, true);
    here();
    waitForHelper();
}

void RunSplit(ParallelColumns* parallel, int begin, int end, const std::function<void(int, int)>& body) {
    if (parallel)
        parallel->run(begin, end, body);
    else if (begin < end)
        body(begin, end);
}

}  // namespace corvane
