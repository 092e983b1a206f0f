// Cost of the frame-quality methods on one 128 × 128 aligned box: microseconds per call
// (median of several runs) and operator-new allocations per call once the scratch
// buffers have grown. Luminance is the green byte (the "Colour" box unchecked).
//
//   quality_bench [path of an estimator library]
//
// The "DLL" rows use the given library, else the test stand-in built beside this program
// (tests/libtest_quality_estimator.so), else they are skipped.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "MedianTime.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "registration/QualityMethods.h"

namespace {

using namespace corvane;
using namespace corvane::quality;
namespace fs = std::filesystem;

constexpr int kBox = 128;
constexpr int kRuns = 9;
constexpr double kMinSecondsPerRun = 0.2;

struct Figure {
    double us;
    double allocations;
};

// Median over kRuns of the time per call, each run lasting at least kMinSecondsPerRun,
// after one warm-up call that lets the scratch buffers grow.
template <typename F>
Figure Measure(F&& call) {
    volatile double sink = call();
    const long before = corvane::bench::Allocations();
    sink = call();
    (void)sink;
    const double allocations = static_cast<double>(corvane::bench::Allocations() - before);
    return {corvane::bench::MedianUsPerCall(call, kRuns, kMinSecondsPerRun), allocations};
}

void Row(const char* name, const Figure& f, const char* note = "") {
    std::printf("%-34s %10.3f %8.0f  %s\n", name, f.us, f.allocations, note);
}

// A smooth random colour texture: noise under two radius-2 box blurs.
Bitmap24 TexturedBox() {
    Bitmap24 noise(kBox, kBox), box;
    std::mt19937 rng(3);
    for (size_t i = 0; i < noise.byteSize(); ++i) noise.data()[i] = static_cast<uint8_t>(rng() % 256);
    BoxBlur(noise, box, 2);
    return box;
}

std::string EstimatorPath(int argc, char** argv) {
    if (argc > 1) return argv[1];
    std::error_code ec;
    const fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "tests" /
                            "libtest_quality_estimator.so";
    return !ec && fs::exists(beside, ec) ? beside.string() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const Bitmap24 box = TexturedBox();
    const Luma green{};
    const Luma weighted{.weighted = true};
    Scratch s;
    double meanC = 0;
    for (int y = 0; y < kBox; ++y)
        for (int x = 0; x < kBox; ++x) meanC += box.pixel(x, y)[1];
    meanC /= kBox * kBox;

    // The spectral methods need the radial profile of the box, which alignment computes
    // anyway; their own part is the band sum over at most 51 bins.
    static FftWorkspace w;
    InitFFT(w, kBox);
    const auto profile = [&] {
        for (int x = 0; x < kBox; ++x)
            for (int y = 0; y < kBox; ++y) {
                w.workRe[x][y] = static_cast<float>(box.pixel(x, y)[1] - meanC);
                w.workIm[x][y] = 0;
            }
        w.kernel.Forward2D(w.workRe, w.workIm);
        RadialSpectrum(w, 0, 4);
        return static_cast<double>(w.profile[1]);
    };
    profile();

    std::printf("frame quality on a %d x %d box (median of %d runs)\n", kBox, kBox, kRuns);
    std::printf("%-34s %10s %8s\n", "method", "us/call", "allocs");
    Row("Classic: band sum", Measure([&] { return SpectralBand(w.profile, 12, 5, false, false); }),
        "trivial; the profile is alignment's");
    Row("Human Visual: band sum", Measure([&] { return SpectralBand(w.profile, 12, 5, true, true); }), "trivial");
    Row("  (profile: FFT2D + RadialSpectrum)", Measure(profile), "for scale, not part of the method");
    Row("Compress (quality 60)", Measure([&] { return Compress(box, 60, s); }),
        "+ libjpeg's own mallocs, not counted");
    Row("Local contrast", Measure([&] { return LocalContrast(box, green, meanC, s); }));
    Row("Gradient (FOMspin 2)", Measure([&] { return Gradient(box, green, 2, 0, 1, 1, false, s); }));
    Row("Gradient (FOMspin 2, pre-blur)", Measure([&] { return Gradient(box, green, 2, 0, 1, 1, true, s); }));
    Row("Gradient2", Measure([&] { return Gradient2(box, green, false, s); }));
    Row("Gradient2 (pre-blur)", Measure([&] { return Gradient2(box, green, true, s); }));
    Row("Smooth gradient", Measure([&] { return SmoothGradient(box, green, s); }));
    Row("BlurDif (radius 4)", Measure([&] { return BlurDif(box, weighted, 4, s); }));
    Row("Deviation", Measure([&] { return Deviation(box, green, meanC); }));

    const std::string path = EstimatorPath(argc, argv);
    if (path.empty()) {
        std::printf("%-34s %10s %8s  %s\n", "DLL", "-", "-", "skipped: no estimator library");
        return 0;
    }
    EstimatorLibrary lib;
    std::string error;
    if (!lib.open(path, error)) {
        std::printf("%-34s %10s %8s  skipped: %s\n", "DLL", "-", "-", error.c_str());
        return 0;
    }
    Row("DLL: call (library kept loaded)", Measure([&] { return lib.estimate(box); }), path.c_str());
    lib.close();
    Row("DLL: load + call + unload", Measure([&] {
            EstimatorLibrary once;
            std::string e;
            once.open(path, e);
            return once.estimate(box);
        }));
    return 0;
}
