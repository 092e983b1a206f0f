// Cost of the optimiser's per-frame search on a 128 box: microseconds per frame (median
// of several runs) for the diamond search (range 25) and the exhaustive search (ranges 2
// and 5), filling of both buffers from 24-bit frames included, and the search alone.
// The frame is a smooth random texture moved by (2, −2) from its start shift.
//
//   optimiser_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "MedianTime.h"
#include "registration/OptimiserSearch.h"
#include "registration/PreFilter.h"

namespace {

using namespace corvane;

constexpr int kBox = 128;
constexpr int kImage = 400;
constexpr int kFeature = 200;
constexpr int kRuns = 9;
constexpr double kMinSecondsPerRun = 0.2;

// Median over kRuns of the time per call, each run lasting at least kMinSecondsPerRun.
template <typename F>
double MeasureUs(F&& call) {
    return bench::MedianUsPerCall(std::forward<F>(call), kRuns, kMinSecondsPerRun);
}

// Noise under two 5 × 5 box means, stretched to 0 .. 255; `moved` shifts the content.
Bitmap24 Texture(int dx, int dy) {
    std::mt19937 rng(7);
    std::vector<float> a(static_cast<size_t>(kImage) * kImage), b(a.size());
    for (float& v : a) v = static_cast<float>(rng() % 256);
    const auto at = [](int x, int y) { return static_cast<size_t>((y + kImage) % kImage) * kImage + (x + kImage) % kImage; };
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < kImage; ++y)
            for (int x = 0; x < kImage; ++x) {
                float s = 0;
                for (int j = -2; j <= 2; ++j)
                    for (int i = -2; i <= 2; ++i) s += a[at(x + i, y + j)];
                b[at(x, y)] = s / 25;
            }
        a.swap(b);
    }
    const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
    const float l = *lo, scale = 255.0f / (*hi - *lo);
    Bitmap24 out(kImage, kImage);
    for (int y = 0; y < kImage; ++y)
        for (int x = 0; x < kImage; ++x) {
            const auto g = static_cast<uint8_t>((a[at(x - dx, y - dy)] - l) * scale + 0.5f);
            out.setPixel(x, y, g, g, g);
        }
    return out;
}

struct Case {
    const char* name;
    bool fast;
    int s;
    int mode;
};

}  // namespace

int main() {
    const Bitmap24 ref = Texture(0, 0);
    const Bitmap24 frame = Texture(12, -12);
    const int startX = 10, startY = -10;  // the true shift is 2, −2 further
    const float previous = 10000000.0f;

    std::printf("box %d, frame moved by (2, -2) from its start shift\n", kBox);
    std::printf("%-30s %12s %12s %6s %8s\n", "search", "us/frame", "search us", "evals", "offset");
    const Case cases[] = {
        {"diamond, range 25, squared", true, kFastSearchRange, 0},
        {"diamond, range 25, absolute", true, kFastSearchRange, 1},
        {"exhaustive, range 2, squared", false, 2, 0},
        {"exhaustive, range 5, squared", false, 5, 0},
        {"exhaustive, range 5, absolute", false, 5, 1},
    };
    OptimiserBuffers buffers;
    for (const Case& c : cases) {
        const auto fill = [&] {
            buffers.Prepare(kBox, c.s);
            FillOptimiserBuffer(buffers.OptRefBuffer, kBox, c.s, kFeature, kFeature, kImage, kImage, BitmapLuminance{ref});
            FillOptimiserBuffer(buffers.OptFrameBuffer, kBox, c.s, kFeature + startX, kFeature + startY, kImage, kImage,
                                BitmapLuminance{frame});
        };
        const auto search = [&] {
            return c.fast ? DiamondSearch(buffers, kBox, previous, c.mode)
                          : ExhaustiveSearch(buffers, kBox, c.s, previous, c.mode, false);
        };
        fill();
        const SearchResult r = search();
        const double perFrame = MeasureUs([&] {
            fill();
            return static_cast<double>(search().best);
        });
        const double searchOnly = MeasureUs([&] { return static_cast<double>(search().best); });
        std::printf("%-30s %12.1f %12.1f %6d %4d,%3d\n", c.name, perFrame, searchOnly, r.evaluations, r.u, r.v);
    }

    // The pre-filter over the square the fast search reads (side 2·(64 + 25) + 1).
    const Kernel3x3 kernel = *PreFilterPresetKernel("lowpass3");
    std::vector<float> scratch;
    Bitmap24 work = frame;
    const double filterUs = MeasureUs([&] {
        ApplyPreFilter(work, kernel, false, SquareAround(kFeature + startX, kFeature + startY, kBox / 2 + kFastSearchRange),
                       scratch);
        return static_cast<double>(work.pixel(kFeature, kFeature)[1]);
    });
    std::printf("%-30s %12.1f\n", "pre-filter, square of 179", filterUs);
    return 0;
}
