#include "state/ParallelColumns.h"

namespace corvane {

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
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return pending_ || stop_; });
        if (stop_) return;
        const auto* job = job_;
        const int b = jobBegin_, e = jobEnd_;
        lock.unlock();
        (*job)(b, e);
        lock.lock();
        pending_ = false;
        done_.notify_one();
    }
}

void ParallelColumns::run(int begin, int end, const std::function<void(int, int)>& body) {
    if (end <= begin) return;
    // Small ranges are not worth waking the helper.
    if (!useHelper_ || end - begin < 64) {
        body(begin, end);
        return;
    }
    const int mid = begin + (end - begin) / 2;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &body;
        jobBegin_ = mid;
        jobEnd_ = end;
        pending_ = true;
    }
    wake_.notify_one();
    body(begin, mid);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !pending_; });
}

void ParallelColumns::runBoth(const std::function<void()>& here, const std::function<void()>& there) {
    if (!useHelper_) {
        there();
        here();
        return;
    }
    const std::function<void(int, int)> job = [&](int, int) { there(); };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        jobBegin_ = 0;
        jobEnd_ = 1;
        pending_ = true;
    }
    wake_.notify_one();
    here();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !pending_; });
}

void RunSplit(ParallelColumns* parallel, int begin, int end, const std::function<void(int, int)>& body) {
    if (parallel)
        parallel->run(begin, end, body);
    else if (begin < end)
        body(begin, end);
}

}  // namespace corvane
