// drizzle_resolution: does the 2× drizzle stack resolve detail that the 1× stack,
// enlarged afterwards, does not? On an undersampled generated sequence (frames averaged
// over their pixels from a finer drawing of the scene, seeing FWHM about 1.5 px, noise),
// aligned and stacked through the engine as `corvane-cli stack --feature X,Y --subpixel`
// does (a 128 box at the frame's centre; or --gravity), every stack is compared with the
// truth on the 2× drizzle grid (make-sample's truth-2x.png): the cross-spectrum MTF after
// registration and a gain/offset fit, the frequencies where it falls to 50, 20 and 10 %,
// and PSNR. Model rows give what the pixel area, the seeing and the drizzle drop alone
// pass, so that a stack falling short of its model points at registration or geometry.
//
//   drizzle_resolution [--frames N] [--width W] [--height H] [--seed S] [--scene planet|moon]
//                      [--align feature|gravity] [--seeing-min S] [--seeing-max S] [--noise N]
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuietHost.h"
#include "engine/Engine.h"
#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "quality/Mtf.h"
#include "quality/Resample.h"
#include "quality/Scoring.h"
#include "registration/Alignment.h"
#include "registration/Ranking.h"
#include "stacking/DrizzleStack.h"
#include "stacking/Resample.h"
#include "stacking/Stacking.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kScale = 2;        // the truth's and the drizzle stack's cells per frame pixel
constexpr int kBorder = 32;      // truth cells left out on every side when measuring
constexpr double kFwhmPerSigma = 2.3548;

struct Options {
    int frames = 200;
    int width = 320;
    int height = 240;
    unsigned long long seed = 1;
    sample::SceneKind scene = sample::SceneKind::Planet;
    bool gravity = false;  // align by the centre of gravity instead of a feature box
    double seeingMin = 0.55, seeingMax = 0.75;  // blur sigma, frame px: FWHM 1.3 .. 1.8 px
    double noise = 3.0;
};

template <class T>
T Number(const std::string& option, const char* text) {
    T v{};
    const std::string s = text;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) throw std::runtime_error(option + " needs a number");
    return v;
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) throw std::runtime_error("usage: drizzle_resolution [--frames N] [--width W] [--height H] "
                                                    "[--seed S] [--scene planet|moon] [--align feature|gravity] "
                                                    "[--seeing-min S] [--seeing-max S] [--noise N]");
        const char* v = argv[++i];
        if (a == "--frames") o.frames = Number<int>(a, v);
        else if (a == "--width") o.width = Number<int>(a, v);
        else if (a == "--height") o.height = Number<int>(a, v);
        else if (a == "--seed") o.seed = Number<unsigned long long>(a, v);
        else if (a == "--seeing-min") o.seeingMin = Number<double>(a, v);
        else if (a == "--seeing-max") o.seeingMax = Number<double>(a, v);
        else if (a == "--noise") o.noise = Number<double>(a, v);
        else if (a == "--align") o.gravity = std::string(v) == "gravity";
        else if (a == "--scene") o.scene = std::string(v) == "moon" ? sample::SceneKind::Moon : sample::SceneKind::Planet;
        else throw std::runtime_error("unknown option " + a);
    }
    if (o.frames < 2 || o.width < 128 || o.height < 128 || o.width * o.height > 1024 * 1024)
        throw std::runtime_error("2 frames or more, of 128 x 128 up to 1024 x 1024 pixels");
    if (o.seeingMin < 0 || o.seeingMin > o.seeingMax || o.seeingMax > 5 || o.noise < 0 || o.noise > 100)
        throw std::runtime_error("seeing 0 <= min <= max <= 5, noise 0 .. 100");
    return o;
}

Plane GreyOf(const sample::RgbImage& img) {
    Plane p(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const float* v = img.pixel(x, y);
            p.at(x, y) = (v[0] + v[1] + v[2]) / 3.0;
        }
    return p;
}

// The engine's stack as a grey plane on the 0..255 scale.
Plane StackPlane(const ProcessingState& s) {
    Plane p(s.workWidth, s.workHeight);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint16_t* v = s.stackImage16.pixel(x, y);
            p.at(x, y) = (v[0] + v[1] + v[2]) / (3.0 * 257.0);
        }
    return p;
}

// The 1× stack enlarged 2× by our image resampler onto the drizzle grid: resampled to
// 2W × 2H (output cell X at source (X + 0.5) / 2 − 0.5, pixel centres, which is where the
// drizzle cell X lies) and cut to its (2W − 1) × (2H − 1).
Plane Enlarged(const Plane& p, ResampleFilter filter) {
    std::vector<float> src(p.values.begin(), p.values.end()), out;
    const int w = kScale * p.width, h = kScale * p.height;
    ResamplePixels(src.data(), p.width, p.height, 1, w, h, filter, ResampleWindow{0, 0, w, h}, out);
    Plane e(EnlargedSide(p.width, kScale), EnlargedSide(p.height, kScale));
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x) e.at(x, y) = out[static_cast<size_t>(y) * w + x];
    return e;
}

struct Row {
    std::string name;
    ImageScore score;
    MtfCurve mtf;
    double mtf50 = 0.0, mtf20 = 0.0, mtf10 = 0.0;
    double stretch = 0.0;  // x registration of the right third less the left third's, cells
};

Row Measure(const std::string& name, const Plane& image, const Plane& truth, const Rect& region) {
    if (image.width != truth.width || image.height != truth.height)
        throw std::runtime_error(name + ": " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                                 " against a truth of " + std::to_string(truth.width) + "x" + std::to_string(truth.height));
    Row r;
    r.name = name;
    r.score = ScoreAgainstTruth(image, truth, region);
    r.mtf = CrossSpectrumMtf(image, truth, region, r.score.shift, r.score.fit.gain);
    // A stack on a slightly different scale than the truth registers differently at its
    // two sides.
    const int third = region.width() / 3;
    const Rect left{region.x0, region.y0, region.x0 + third, region.y1};
    const Rect right{region.x1 - third, region.y0, region.x1, region.y1};
    r.stretch = RegisterToTruth(image, truth, right).x - RegisterToTruth(image, truth, left).x;
    r.mtf50 = FrequencyAtMtf(r.mtf, 0.5);
    r.mtf20 = FrequencyAtMtf(r.mtf, 0.2);
    r.mtf10 = FrequencyAtMtf(r.mtf, 0.1);
    return r;
}

// What the optics alone pass, against the truth, at the measured bands: the frame pixel's
// area over the truth cell's (cos πf along each axis, f in cycles per cell: a 2-cell box
// over a 1-cell box), the seeing averaged over the frames, and with drizzling the drop,
// a box of pixfrac × 2 cells (0: none). The drizzle cells' own area cancels against the
// truth's. Separable terms are averaged over the directions of each radial band.
MtfCurve ModelMtf(const sample::SampleSequence& sequence, const MtfCurve& bands, double pixfrac) {
    auto sinc = [](double x) { return std::abs(x) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); };
    MtfCurve m;
    m.frequency = bands.frequency;
    constexpr int kDirections = 90;
    for (double f : bands.frequency) {
        double seeing = 0.0;
        for (const sample::FrameTruth& t : sequence.truths()) {
            const double sigma = kScale * t.seeing;  // cells
            seeing += std::exp(-2.0 * std::numbers::pi * std::numbers::pi * sigma * sigma * f * f);
        }
        seeing /= sequence.frameCount();
        double sum = 0.0;
        for (int d = 0; d < kDirections; ++d) {
            const double a = 0.5 * std::numbers::pi * (d + 0.5) / kDirections;
            const double fx = f * std::cos(a), fy = f * std::sin(a);
            sum += std::cos(std::numbers::pi * fx) * std::cos(std::numbers::pi * fy) * sinc(kScale * pixfrac * fx) *
                   sinc(kScale * pixfrac * fy);
        }
        m.value.push_back(seeing * sum / kDirections);
    }
    return m;
}

// The measurement on pictures whose answer is known: the truth against itself passes
// everything; the truth moved by half a cell and blurred by a Gaussian of sigma 1 cell
// has the MTF exp(−2π²σ²f²), MTF50 = √(ln 2 / 2) / (π σ) = 0.187 cycles per cell.
bool SelfCheck(const sample::SampleSequence& sequence, const Plane& truth, const Rect& region) {
    const Row same = Measure("truth", truth, truth, region);
    double worst = 0.0;
    for (double v : same.mtf.value) worst = std::max(worst, std::abs(v - 1.0));
    // Half a cell is one point of the fine grid (two per cell).
    const sample::SampleOptions& o = sequence.options();
    const int points = sample::FineGridStep(o) / kScale;
    sample::RgbImage fine, moved;
    sequence.scene().RenderWindow(1.0, 0.0, 0, 0, truth.width * points, truth.height * points, fine);
    sample::BoxAverage(fine, 0, points, truth.width, truth.height, moved);
    sample::GaussianBlur(moved, 1.0);
    const Row blurred = Measure("truth moved by 1/2 cell, blurred", GreyOf(moved), truth, region);
    const double want = std::sqrt(std::log(2.0) / 2.0) / std::numbers::pi;
    const bool ok = worst < 1e-6 && std::abs(blurred.mtf50 - want) < 0.01 && std::abs(blurred.score.shift.x - 0.5) < 0.02;
    std::printf("self-check: truth vs itself MTF within %.1e of 1; truth moved by 1/2 cell and blurred (sigma 1 cell): "
                "registered %+.3f,%+.3f, MTF50 %.4f (want %.4f) %s\n",
                worst, blurred.score.shift.x, blurred.score.shift.y, blurred.mtf50, want, ok ? "ok" : "FAILED");
    return ok;
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
    using namespace corvane;
    using namespace corvane::bench;
    Options o;
    try {
        o = Parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drizzle_resolution: %s\n", e.what());
        return 2;
    }

    // 1. The undersampled sequence as 8-bit grey PNG files, and the truth on the 2× grid.
    sample::SampleOptions so;
    so.scene = o.scene;
    so.width = o.width;
    so.height = o.height;
    so.colour = false;
    so.seed = o.seed;
    so.seeingMin = o.seeingMin;
    so.seeingMax = o.seeingMax;
    so.noise = o.noise;
    so.truthScale = kScale;
    const sample::SampleSequence sequence(so, o.frames);
    const fs::path dir = fs::temp_directory_path() / "corvane-drizzle-resolution";
    fs::remove_all(dir);
    fs::create_directories(dir / "frames");
    std::vector<std::string> files(static_cast<size_t>(o.frames));
    auto write = [&](int first) {
        sample::RgbImage img;
        Bitmap24 bmp;
        for (int k = first; k < o.frames; k += 2) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%04d.png", k);
            files[static_cast<size_t>(k)] = (dir / "frames" / name).string();
            sequence.MakeFrame(k, img);
            sample::ToBitmap24(img, bmp);
            WritePng8(files[static_cast<size_t>(k)], bmp, true, kPngFastCompression);
        }
    };
    std::thread other(write, 1);
    write(0);
    other.join();
    sample::RgbImage truthImage;
    sample::RenderTruthCells(sequence, kScale, EnlargedSide(o.width, kScale), EnlargedSide(o.height, kScale), truthImage);
    const Plane truth = GreyOf(truthImage);
    const Rect region = Inner(truth, kBorder);
    std::printf("drizzle_resolution: %d grey %s frames %dx%d, seed %llu, seeing sigma %.2f..%.2f px (FWHM %.2f..%.2f), "
                "noise %.1f; truth %dx%d cells of 1/%d px, measured over %dx%d; aligned %s\n",
                o.frames, o.scene == sample::SceneKind::Moon ? "moon" : "planet", o.width, o.height, o.seed, o.seeingMin,
                o.seeingMax, kFwhmPerSigma * o.seeingMin, kFwhmPerSigma * o.seeingMax, so.noise, truth.width, truth.height, kScale,
                region.width(), region.height(), o.gravity ? "by the centre of gravity" : "on a 128 box at the centre");
    if (!SelfCheck(sequence, truth, region)) return 1;

    // 2. Aligned as `corvane-cli stack SOURCE --feature W/2,H/2 --subpixel --keep-percent 100` (or --gravity).
    QuietHost host;
    Engine::Paths paths;
    paths.registryFile = dir / "registry.ini";
    paths.recentFile = dir / "mru.ini";
    paths.workingFolder = dir / "work";
    fs::create_directories(paths.workingFolder);
    Engine engine(host, paths);
    Context& ctx = engine.context();
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    s.batchMode = true;
    s.silentFiles = files;
    c.SubpixelAlign.checked = true;
    if (engine.Select(files) != SelectionOutcome::Sequence) return 1;
    Change_FFTGroup(ctx, BoxItem(128));
    if (o.gravity) {
        c.GravityCentre.checked = true;
        CalcGravityCentre(ctx);
    } else if (!ChooseFeature(ctx, o.width / 2, o.height / 2)) {
        return 1;
    }
    if (!AlignAll(ctx)) return 1;
    ChangePreviewSlider(ctx, o.frames - 1);
    Setlimit(ctx);
    c.StackSlider.position = c.StackSlider.tag = s.limitIndex;

    // How well the frames were registered: the engine's shift (dx + fraction) against the
    // true one, per axis after the best line (the engine's reference is its own).
    for (int axis = 0; axis < 2; ++axis) {
        double n = 0, st = 0, se = 0, stt = 0, ste = 0, sq = 0;
        std::vector<std::pair<double, double>> pairs;
        for (int f = 0; f < o.frames; ++f) {
            const PointResult& p = s.frames.point(f, 0);
            const double e = axis == 0 ? p.dx + s.frames[f].shiftX : p.dy + s.frames[f].shiftY;
            pairs.push_back({axis == 0 ? sequence.truth(f).dx : sequence.truth(f).dy, e});
        }
        for (auto [t, e] : pairs) {
            n += 1;
            st += t;
            se += e;
            stt += t * t;
            ste += t * e;
        }
        const double slope = (ste - st * se / n) / (stt - st * st / n), offset = (se - slope * st) / n;
        for (auto [t, e] : pairs) sq += (e - slope * t - offset) * (e - slope * t - offset);
        std::printf("registration %c: engine shift = %.4f x true shift %+.3f px, RMS error %.3f px\n", axis ? 'y' : 'x',
                    slope, offset, std::sqrt(sq / n));
    }
    std::printf("%d frames stacked\n", s.limitIndex + 1);

    // 3. The stacks.
    auto stack = [&](bool subpixel, bool drizzle, double pixfrac, bool resample, int method) {
        c.SubpixelStack.checked = subpixel;
        c.Drizzle2.checked = drizzle;
        c.Drizzlefact.setValue(kScale);
        c.Pixfrac.setValue(pixfrac);
        c.Resampled.checked = resample;
        c.ResampleSpin.setValue(kScale);
        c.ResampleMethod.itemIndex = method;
        if (!Start_Stacking(ctx)) {
            std::fprintf(stderr, "drizzle_resolution: stacking failed\n");
            std::exit(1);
        }
        return StackPlane(s);
    };
    std::vector<Row> rows;
    auto measure = [&](const std::string& name, const std::function<Plane()>& make) {
        try {
            rows.push_back(Measure(name, make(), truth, region));
        } catch (const std::exception& e) {
            std::printf("%s: not measured: %s\n", name.c_str(), e.what());
        }
    };
    const Plane plain = stack(false, false, 80, false, 3);
    const Plane subpixel = stack(true, false, 80, false, 3);
    measure("1x stack, Lanczos 2x", [&] { return Enlarged(plain, ResampleFilter::Lanczos); });
    measure("1x stack, Mitchell 2x", [&] { return Enlarged(plain, ResampleFilter::Mitchell); });
    measure("1x sub-pixel stack, Lanczos 2x", [&] { return Enlarged(subpixel, ResampleFilter::Lanczos); });
    measure("1x sub-pixel stack, Mitchell 2x", [&] { return Enlarged(subpixel, ResampleFilter::Mitchell); });
    for (double pixfrac : {80.0, 50.0, 100.0})
        measure("drizzle 2x, pixfrac " + std::to_string(static_cast<int>(pixfrac)) + "%",
                [&] { return stack(false, true, pixfrac, false, 3); });
    measure("resampled stack 2x, Lanczos", [&] { return stack(false, false, 80, true, 2); });
    measure("resampled stack 2x, Mitchell", [&] { return stack(false, false, 80, true, 3); });

    // The optics' own figures, for comparison.
    const MtfCurve& bands = rows.front().mtf;
    for (double pixfrac : {0.0, 0.8, 0.5, 1.0}) {
        Row r;
        r.name = pixfrac == 0 ? "model: pixel and seeing" : "model: drizzle drop " + std::to_string(static_cast<int>(pixfrac * 100)) + "%";
        r.mtf = ModelMtf(sequence, bands, pixfrac);
        r.mtf50 = FrequencyAtMtf(r.mtf, 0.5);
        r.mtf20 = FrequencyAtMtf(r.mtf, 0.2);
        r.mtf10 = FrequencyAtMtf(r.mtf, 0.1);
        r.score.psnr = std::nan("");
        rows.push_back(r);
    }
    std::printf("\n%-32s %7s %7s %7s %7s %6s %6s %6s %6s %6s %7s %13s %6s\n", "stack (against the 2x truth)", "MTF50",
                "MTF50", "MTF20", "MTF10", "MTF", "MTF", "MTF", "MTF", "MTF", "PSNR", "registered", "right-");
    std::printf("%-32s %7s %7s %7s %7s %6s %6s %6s %6s %6s %7s %13s %6s\n", "", "cy/cell", "cy/frpx", "cy/cell", "cy/cell",
                "@0.10", "@0.15", "@0.20", "@0.25", "@0.30", "dB", "cells", "left");
    for (const Row& r : rows)
        std::printf("%-32s %7.4f %7.4f %7.4f %7.4f %6.3f %6.3f %6.3f %6.3f %6.3f %7.2f %6.2f,%6.2f %6.2f\n", r.name.c_str(),
                    r.mtf50, r.mtf50 * kScale, r.mtf20, r.mtf10, MtfAt(r.mtf, 0.10), MtfAt(r.mtf, 0.15),
                    MtfAt(r.mtf, 0.20), MtfAt(r.mtf, 0.25), MtfAt(r.mtf, 0.30), r.score.psnr, r.score.shift.x,
                    r.score.shift.y, r.stretch);
    std::printf("\nMTF: |sum S.T*| / sum |T|^2 per radial band (50 bands to 0.5 cycles per truth cell) of the Hann-windowed\n"
                "common area, the stack registered onto the truth (phase correlation, then Gauss-Newton on the Lanczos-3\n"
                "moved stack with gain and offset) and moved by the whole cells of that shift and a phase ramp for the\n"
                "fraction; cy/cell = cycles per truth cell (the frames' Nyquist is 0.25), cy/frpx = cycles per frame pixel;\n"
                "MTFnn = the lowest frequency where the MTF falls below nn %%; @f = the MTF at f cycles per cell;\n"
                "right-left = the x registration over the right third less that over the left third, cells (a scale error).\n");
    fs::remove_all(dir);
    return 0;
}
