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

}  // namespace corvane::bench
