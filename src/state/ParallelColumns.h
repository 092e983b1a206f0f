#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane {

// Runs a loop over a range split in two halves, the first on the calling thread and the
// second on one persistent helper thread. Each index is handled by exactly one thread,
// so per-cell sums keep their order and results are the same with one or two threads.
class ParallelColumns {
public:
    explicit ParallelColumns(bool useHelper = std::thread::hardware_concurrency() > 1);
    ~ParallelColumns();
    ParallelColumns(const ParallelColumns&) = delete;
    ParallelColumns& operator=(const ParallelColumns&) = delete;

    // Calls body(first, last) over [begin, end) in up to two parts; returns when both are done.
    void run(int begin, int end, const std::function<void(int, int)>& body);

    // Runs `there` on the helper thread while `here` runs on this one; returns when both
    // are done (both on this thread, `there` first, without a helper). Neither may throw.
    void runBoth(const std::function<void()>& here, const std::function<void()>& there);

    bool hasHelper() const { return useHelper_; }

private:
    void helperLoop();
    // Hands the helper body(begin, end); waits until it has done the job last posted.
    void post(const std::function<void(int, int)>* body, int begin, int end, bool repeats);
    void waitForHelper();

    bool useHelper_;
    std::thread helper_;
    // A thread waiting for the other looks at the counters for a while, then sleeps on
    // the condition variables; the sleeping flags tell the other side to wake it.
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)>* job_ = nullptr;
    int jobBegin_ = 0, jobEnd_ = 0;
    bool jobRepeats_ = false;  // another job follows soon (runBoth): the helper waits awake
    std::atomic<uint64_t> posted_{0}, finished_{0};
    std::atomic<bool> helperSleeping_{false}, callerSleeping_{false}, stop_{false};
};

// Runs body over [begin, end) on `parallel` when there is one, otherwise on this thread.
void RunSplit(ParallelColumns* parallel, int begin, int end, const std::function<void(int, int)>& body);

}  // namespace corvane
