// Six-level wavelet decomposition of a square grey processing area, in milliseconds
// (median of several runs), with the default 5 x 5 kernel and with the Gaussian kernels,
// on one thread and on two. The image is the area plus a 64-pixel margin, so the
// widest taps read real pixels; planes are allocated once, as in the program.
//
//   wavelet_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "MedianTime.h"
#include "wavelets/Decomposition.h"

namespace {

using namespace corvane;
constexpr int kRuns = 7;
constexpr int kMargin = 64;

double MedianMs(const T2d_Varray& input, const AreaRect& area, const WaveletFilter& filter,
                const std::array<int, kWaveletLevels>& spacing, ParallelColumns& parallel) {
    T2d_Varray src, tmp(input.columns(), input.rows());
    std::array<T2d_Varray, kWaveletLevels> layers;
    for (T2d_Varray& l : layers) l.resize(area.width + 5, area.height + 5);
    // The prepared input is restored before each run, outside the timing.
    return bench::MedianMs(
        kRuns, [&] { DecomposeInPlace(src, tmp, layers, area, filter, spacing, &parallel); }, 1,
        [&] { src = input; });
}

}  // namespace

int main() {
    ParallelColumns one(false), two(true);
    WaveletFilter def;
    def.kind = WaveletFilterKind::Default;
    WaveletFilter gauss;
    gauss.kind = WaveletFilterKind::Gaussian;
    GaussianParameters gp;
    gp.layerWidth.fill(0.5);  // half-width 8 at every level
    gauss.gaussian = MakeGaussianKernels(gp);
    const auto dyadic = LayerSpacings(SpacingScheme::Dyadic, 1, 0);

    std::printf("six levels, dyadic spacing, median of %d runs (ms)\n", kRuns);
    std::printf("%-6s %-22s %10s %10s\n", "area", "kernel", "1 thread", "2 threads");
    for (int side : {512, 1024, 2048}) {
        const int n = side + 2 * kMargin;
        T2d_Varray input(n, n);
        std::mt19937 rng(side);
        std::uniform_real_distribution<float> d(0.0f, 65535.0f);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) input[x][y] = d(rng);
        const AreaRect area{kMargin, kMargin, side, side};
        std::printf("%-6d %-22s %10.1f %10.1f\n", side, "default 5x5",
                    MedianMs(input, area, def, dyadic, one), MedianMs(input, area, def, dyadic, two));
        std::printf("%-6d %-22s %10.1f %10.1f\n", side, "gaussian (h = 8)",
                    MedianMs(input, area, gauss, dyadic, one), MedianMs(input, area, gauss, dyadic, two));
    }
    return 0;
}
