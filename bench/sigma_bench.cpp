// What two-pass sigma stacking costs against the plain stack: 200 generated 640 × 480
// grey PNG frames stacked both ways, decoding included (each sigma pass reads the files
// again), and the event search on top.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include <filesystem>
#include <thread>

#include "MedianTime.h"
#include "ShiftedStack.h"
#include "engine/Engine.h"
#include "input/DecodeFrame.h"
#include "stacking/SigmaStack.h"
#include "stacking/Stacking.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

constexpr int kFrames = bench::ShiftedStackEngine::kFrames, kWidth = bench::ShiftedStackEngine::kWidth,
              kHeight = bench::ShiftedStackEngine::kHeight;
constexpr double kTarget = 2.2;  // sigma stack time over plain stack time

}  // namespace

int main() {
    std::printf("sigma stacking of %d grey 640x480 PNG frames (Release, %u cores)\n", kFrames,
                std::thread::hardware_concurrency());
    bench::ShiftedStackEngine prepared;
    Engine& engine = prepared.engine();
    Context& ctx = engine.context();

    // Seconds, medians of 7 runs after one that brings the files into the page cache. The
    // two are timed in turn and the ratio taken per pair, so that a load that comes and
    // goes on a shared machine weighs on both alike.
    auto seconds = [](const std::function<void()>& body) { return bench::MedianMs(1, body) / 1e3; };
    auto plainRun = [&] { if (!Stacking(ctx)) std::exit(1); };
    auto sigmaRun = [&] { if (!StackStatistical(ctx)) std::exit(1); };
    plainRun();
    sigmaRun();
    std::vector<double> plains, sigmas, ratios;
    for (int i = 0; i < 7; ++i) {
        plains.push_back(seconds(plainRun));
        sigmas.push_back(seconds(sigmaRun));
        ratios.push_back(sigmas.back() / plains.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double plain = median(plains), sigma = median(sigmas), ratio = median(ratios);
    const double search = bench::MedianMs(3, [&] { if (!StartClick(ctx, {})) std::exit(1); }, 1) / 1e3;
    // Milliseconds to add one decoded frame: plain, and in each sigma pass.
    constexpr int kRepeats = 200;
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    DecodeFrame(ctx, 3);
    auto add = [&](bool statistical, bool second) {
        c.Statistical.checked = statistical;
        s.secondSigmaPass = second;
        const double ms = bench::MedianMs(5, [&] {
            for (int i = 0; i < kRepeats; ++i) AddFrameToStack(ctx, i % 7 - 3, i % 5 - 2, 0);
        }) / kRepeats;
        c.Statistical.checked = s.secondSigmaPass = false;
        return ms;
    };
    const double addPlain = add(false, false), addFirst = add(true, false), addSecond = add(true, true);
    std::printf("  plain stack %.3f s, sigma stack %.3f s: %.2f x (median of the pairs' ratios; target %.1f x) %s\n",
                plain, sigma, ratio, kTarget, ratio <= kTarget ? "ok" : "ABOVE TARGET");
    std::printf("  adding a decoded frame: plain %.2f ms, first sigma pass %.2f ms, second %.2f ms\n", addPlain, addFirst,
                addSecond);
    std::printf("  event search %.3f s (%.2f x the plain stack), %zu events\n", search, search / plain,
                engine.state().sigmaEvents.size());
    return 0;
}
