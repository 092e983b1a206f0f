// What dark and flat correction cost while stacking: 200 generated 640 × 480 grey PNG
// frames stacked without and with a dark and a flat, decoding included, and the
// accumulation of one decoded frame alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "MedianTime.h"
#include "ShiftedStack.h"
#include "engine/Engine.h"
#include "input/DecodeFrame.h"
#include "stacking/Stacking.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

constexpr int kFrames = bench::ShiftedStackEngine::kFrames, kWidth = bench::ShiftedStackEngine::kWidth,
              kHeight = bench::ShiftedStackEngine::kHeight;

// A dark of a few levels with hot pixels and a flat with vignetting, as the loaders
// leave them (dark × 128, flat as factors).
void LoadCalibration(Engine& engine) {
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    for (int ch = 0; ch < 3; ++ch) {
        s.DarkFrame[ch].resize(kWidth, kHeight);
        s.FlatField[ch].resize(kWidth, kHeight);
        for (int x = 0; x < kWidth; ++x)
            for (int y = 0; y < kHeight; ++y) {
                s.DarkFrame[ch][x][y] = 128.0f * (3 + ((x * 7 + y * 13) % 97 == 0 ? 60 : 0));
                const double r2 = (std::pow(x - kWidth / 2.0, 2) + std::pow(y - kHeight / 2.0, 2)) / (kWidth * kWidth / 4.0);
                s.FlatField[ch][x][y] = static_cast<float>(1 / (1 - 0.3 * r2));
            }
    }
    s.darkFile = "dark.fit";
    s.flatFile = "flat.fit";
    c.UseDarkframe.checked = c.UseFlatfield.checked = true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    std::printf("calibration while stacking %d grey 640x480 PNG frames (Release, %u cores)\n", kFrames,
                std::thread::hardware_concurrency());
    bench::ShiftedStackEngine prepared;
    Engine& engine = prepared.engine();
    Context& ctx = engine.context();
    Controls& c = engine.controls();

    LoadCalibration(engine);
    // Plain and calibrated runs in turn, the cost taken per pair, so that a load that
    // comes and goes on a shared machine weighs on both alike.
    auto use = [&](bool on) { c.UseDarkframe.checked = c.UseFlatfield.checked = on; };
    auto seconds = [&](bool calibrated) {
        use(calibrated);
        const double t = bench::MedianMs(1, [&] { if (!Stacking(ctx)) std::exit(1); }) / 1e3;
        if (calibrated && !(c.UseDarkframe.checked && c.UseFlatfield.checked)) std::exit(1);  // switched off
        return t;
    };
    seconds(false);  // the files into the page cache
    std::vector<double> plain, calibrated, costs;
    for (int i = 0; i < 7; ++i) {
        plain.push_back(seconds(false));
        calibrated.push_back(seconds(true));
        costs.push_back(calibrated.back() / plain.back() - 1);
    }
    constexpr int kRepeats = 1000;
    auto perFrame = [&](bool calibrated) {
        use(calibrated);
        return bench::MedianMs(5, [&] {
            for (int i = 0; i < kRepeats; ++i) AddFrameToStack(ctx, i % 7 - 3, i % 5 - 2, 0);
        }) / kRepeats;
    };
    DecodeFrame(ctx, 3);
    const double plainAdd = perFrame(false), calAdd = perFrame(true);
    std::printf("  run (decode included): plain %.3f s, dark + flat %.3f s: calibration costs %.1f %% "
                "(median of the pairs; target 15 %%)\n",
                Median(plain), Median(calibrated), 100 * Median(costs));
    std::printf("  accumulation of a decoded frame: plain %.2f ms, dark + flat %.2f ms (%.2f x)\n", plainAdd,
                calAdd, calAdd / plainAdd);
    return 0;
}
