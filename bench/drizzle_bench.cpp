// What stacking on an enlarged grid costs against the plain stack: 200 generated
// 640 × 480 grey PNG frames stacked plain, drizzled 2× and resampled 2×, decoding
// included, timed in turn (the ratio per pair), and the memory the enlarged planes add.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "MedianTime.h"
#include "ShiftedStack.h"
#include "engine/Engine.h"
#include "stacking/Stacking.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

constexpr int kFrames = bench::ShiftedStackEngine::kFrames, kWidth = bench::ShiftedStackEngine::kWidth,
              kHeight = bench::ShiftedStackEngine::kHeight;
constexpr double kTarget = 4.0;  // drizzle 2× time over plain stack time

long PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    std::printf("drizzle and resampled stacking of %d grey 640x480 PNG frames (Release, %u cores)\n", kFrames,
                std::thread::hardware_concurrency());
    bench::ShiftedStackEngine prepared;
    Engine& engine = prepared.engine();
    Context& ctx = engine.context();
    Controls& c = engine.controls();

    auto run = [&](bool drizzle, bool resample) {
        c.Drizzle2.checked = drizzle;
        c.Resampled.checked = resample;
        return bench::MedianMs(1, [&] { if (!Stacking(ctx)) std::exit(1); }) / 1e3;
    };
    run(false, false);  // the files into the page cache
    const long plainRss = PeakRssMb();
    std::vector<double> plain, drizzle, resample, drizzleRatio, resampleRatio;
    for (int i = 0; i < 5; ++i) {
        plain.push_back(run(false, false));
        drizzle.push_back(run(true, false));
        resample.push_back(run(false, true));
        drizzleRatio.push_back(drizzle.back() / plain.back());
        resampleRatio.push_back(resample.back() / plain.back());
    }
    const double ratio = Median(drizzleRatio);
    std::printf("  plain %.3f s, drizzle 2x %.3f s: %.2f x (median of the pairs' ratios; target %.1f x) %s\n",
                Median(plain), Median(drizzle), ratio, kTarget, ratio <= kTarget ? "met" : "MISSED");
    std::printf("  resample 2x %.3f s: %.2f x the plain stack\n", Median(resample), Median(resampleRatio));
    std::printf("  peak RSS: %ld MB after the plain stacks, %ld MB with the enlarged ones (planes of %dx%d)\n",
                plainRss, PeakRssMb(), 2 * kWidth - 1, 2 * kHeight - 1);
    return 0;
}
