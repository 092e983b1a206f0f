// Forward + inverse 2-D transform of the align box: our kernel against FFTW (single
// precision, FFTW_MEASURE, in place). Prints ns per pair, the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "registration/FftKernel.h"

#ifdef CORVANE_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

constexpr int kRuns = 7;
constexpr double kMinSecondsPerRun = 0.3;

// Median over kRuns of the time per call of `pair`, each run long enough to last
// kMinSecondsPerRun.
template <typename F>
double MedianNsPerPair(F&& pair) {
    using Clock = std::chrono::steady_clock;
    long iterations = 1;
    for (;;) {  // calibrate
        const auto start = Clock::now();
        for (long i = 0; i < iterations; ++i) pair();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds >= kMinSecondsPerRun) break;
        iterations = seconds > 0.01
                         ? static_cast<long>(iterations * 1.2 * kMinSecondsPerRun / seconds) + 1
                         : iterations * 10;
    }
    std::vector<double> ns;
    for (int r = 0; r < kRuns; ++r) {
        const auto start = Clock::now();
        for (long i = 0; i < iterations; ++i) pair();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ns.push_back(seconds * 1e9 / static_cast<double>(iterations));
    }
    std::sort(ns.begin(), ns.end());
    return ns[kRuns / 2];
}

double OursNs(int n) {
    using corvane::FftKernel;
    corvane::FftKernel fft;
    fft.Init(n);
    corvane::T2d_Varray re(FftKernel::kPlaneCapacity, FftKernel::kPlaneCapacity);
    corvane::T2d_Varray im(FftKernel::kPlaneCapacity, FftKernel::kPlaneCapacity);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 255.0f);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) re.at(x, y) = u(rng);
    return MedianNsPerPair([&] {
        fft.Forward2D(re, im);
        fft.Inverse2D(re, im);
    });
}

#ifdef CORVANE_HAVE_FFTW
double FftwNs(int n) {
    fftwf_complex* data = fftwf_alloc_complex(static_cast<size_t>(n) * n);
    fftwf_plan forward = fftwf_plan_dft_2d(n, n, data, data, FFTW_FORWARD, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_2d(n, n, data, data, FFTW_BACKWARD, FFTW_MEASURE);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 255.0f);
    for (int i = 0; i < n * n; ++i) data[i][0] = u(rng), data[i][1] = 0.0f;
    // Timed as FFTW runs it: without the 1/N² of our inverse (the values overflow to
    // inf and NaN after a few pairs, which costs SSE/AVX arithmetic nothing extra).
    const double ns = MedianNsPerPair([&] {
        fftwf_execute(forward);
        fftwf_execute(backward);
    });
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(data);
    return ns;
}
#endif

}  // namespace

int main() {
    std::printf("2-D forward + inverse, ns per pair (median of %d runs)\n", kRuns);
#ifdef CORVANE_HAVE_FFTW
    std::printf("%6s %12s %12s %8s\n", "N", "Corvane", "FFTW", "ratio");
#else
    std::printf("%6s %12s   (built without FFTW)\n", "N", "Corvane");
#endif
    for (int n : {128, 256}) {
        const double ours = OursNs(n);
#ifdef CORVANE_HAVE_FFTW
        const double fftw = FftwNs(n);
        std::printf("%6d %12.0f %12.0f %8.2f\n", n, ours, fftw, ours / fftw);
#else
        std::printf("%6d %12.0f\n", n, ours);
#endif
    }
    return 0;
}
