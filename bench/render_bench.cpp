// Rendering of a recombined 1024 x 1024 region into the display and the 16-bit result,
// in milliseconds (median of several runs): grey, colour, colour with LRGB and colour
// to B/W, on one thread and on two. The planes hold a smooth picture with some noise,
// like a sharpened planetary image.
//
//   render_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "MedianTime.h"
#include "final/Render.h"

namespace {

using namespace corvane;
constexpr int kRuns = 9;
constexpr int kSide = 1024;

double MedianMs(const RenderInput& in, const RenderSettings& s, Bitmap24& display, Image48& result16,
                ParallelColumns& parallel) {
    RenderHistograms h;
    return bench::MedianMs(kRuns, [&] { RenderRegion(in, s, display, result16, h, &parallel); }, 1);
}

}  // namespace

int main() {
    std::array<T2d_Varray, 3> result, stack;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-600.0f, 600.0f);
    auto picture = [&](int c, int x, int y) {
        return static_cast<float>(30000 + 25000 * std::sin(x / (90.0 + 7 * c)) * std::cos(y / 83.0)) + noise(rng);
    };
    for (int c = 0; c < 3; ++c) {
        result[c].resize(kSide + 5, kSide + 5);
        stack[c].resize(kSide, kSide);
        for (int x = 0; x < kSide + 5; ++x)
            for (int y = 0; y < kSide + 5; ++y) result[c][x][y] = picture(c, x, y);
        for (int x = 0; x < kSide; ++x)
            for (int y = 0; y < kSide; ++y) stack[c][x][y] = picture(c, x, y);
    }
    std::vector<float> curve(65001);
    for (int k = 0; k <= 65000; ++k) curve[k] = static_cast<float>(std::pow(k / 65000.0 + 0.000001, 0.7));

    RenderInput in;
    for (int c = 0; c < 3; ++c) {
        in.result[c] = &result[c];
        in.stack[c] = &stack[c];
    }
    in.region = {0, kSide - 1, 0, kSide - 1};
    in.smin = 0;
    in.smax = 65535;
    in.toneCurve = curve;
    in.width = in.height = kSide;
    Bitmap24 display(kSide, kSide);
    Image48 result16(kSide + 1, kSide + 1);

    ParallelColumns one(false), two(true);
    std::printf("render of a %d x %d region, median of %d runs (ms)\n", kSide, kSide, kRuns);
    std::printf("%-14s %10s %10s\n", "stack", "1 thread", "2 threads");
    struct Kind {
        const char* name;
        bool colour, lrgb, bw;
    };
    for (const Kind& k : {Kind{"grey", false, false, false}, Kind{"colour", true, false, false},
                          Kind{"colour LRGB", true, true, false}, Kind{"colour B/W", true, false, true}}) {
        RenderSettings s;
        s.colour = k.colour;
        s.lrgb = k.lrgb;
        s.createBW = k.bw;
        s.contrast = 1.2;
        s.brightness = 3;
        s.lo = 5;
        s.hi = 250;
        const double a = MedianMs(in, s, display, result16, one);
        const double b = MedianMs(in, s, display, result16, two);
        std::printf("%-14s %10.2f %10.2f\n", k.name, a, b);
    }
    // The fixed cost of a render: the per-index tables, seen on a region of one pixel.
    in.region = {0, 0, 0, 0};
    RenderSettings colour;
    colour.colour = true;
    std::printf("%-14s %10.2f %10.2f\n", "colour, 1 px", MedianMs(in, colour, display, result16, one),
                MedianMs(in, colour, display, result16, two));
    return 0;
}
