#pragma once
// The median time of a piece of work, the figure every benchmark here prints.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace corvane::bench {

// Median milliseconds of `runs` timed calls of `body`, after `warmUp` untimed ones;
// `prepare` (when given) runs before every call, outside the timing.
inline double MedianMs(int runs, const std::function<void()>& body, int warmUp = 0,
                       const std::function<void()>& prepare = {}) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    for (int run = 0; run < warmUp + runs; ++run) {
        if (prepare) prepare();
        const auto t0 = Clock::now();
        body();
        const auto t1 = Clock::now();
        if (run >= warmUp) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[ms.size() / 2];
}

// Median over `runs` of the time per call in microseconds, each run repeating `call`
// (which returns a number, kept from the optimiser) for at least `minSeconds`; one
// untimed call first.
template <typename F>
double MedianUsPerCall(F&& call, int runs = 9, double minSeconds = 0.2) {
    using Clock = std::chrono::steady_clock;
    volatile double sink = call();
    long iterations = 1;
    for (;;) {  // calibrate
        const auto start = Clock::now();
        for (long i = 0; i < iterations; ++i) sink = call();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds >= minSeconds) break;
        iterations = seconds > 0.01 ? static_cast<long>(iterations * 1.2 * minSeconds / seconds) + 1 : iterations * 10;
    }
    std::vector<double> us;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        for (long i = 0; i < iterations; ++i) sink = call();
        us.push_back(std::chrono::duration<double>(Clock::now() - start).count() * 1e6 / static_cast<double>(iterations));
    }
    (void)sink;
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

}  // namespace corvane::bench
