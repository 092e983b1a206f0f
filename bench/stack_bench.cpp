// Stacking throughput on generated 640 × 480 frames: grey and colour 8-bit PNG and 16-bit
// PNG, with decoding (a whole run) and without (accumulation of a decoded frame alone),
// and the peak memory of a 2000-frame stack. Each is also measured with sub-pixel
// stacking on the same frames (every frame with a fraction), beside the plain figures.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "QuietHost.h"
#include "engine/Engine.h"
#include "input/DecodeFrame.h"
#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::QuietHost;

// kFiles is both the number of PNG files written per kind and the frame count stacked in Measure,
// where the run's frames per second is kFiles divided by the run's seconds.
constexpr int kFiles = 200, kWidth = 640, kHeight = 480;

enum class Kind { Grey, Colour, Deep };

// Names are always frame_1000.png to frame_1199.png in a per-kind temp folder; the list is
// returned even when the files already exist.
std::vector<std::string> MakeFiles(Kind kind) {
    const char* tag = kind == Kind::Grey ? "grey" : kind == Kind::Colour ? "colour" : "deep";
    const fs::path dir = fs::temp_directory_path() / (std::string("corvane-bench-stack-") + tag);
    std::vector<std::string> names;
    for (int k = 0; k < kFiles; ++k) names.push_back((dir / ("frame_" + std::to_string(1000 + k) + ".png")).string());
    // The "complete" marker is written only after both writers have joined, so its presence means
    // the whole set exists; a generation cut short lacks it and is redone.
    if (fs::exists(dir / "complete")) return names;
    fs::create_directories(dir);
    sample::SampleOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.colour = kind != Kind::Grey;
    o.seed = 3;
    const sample::SampleSequence seq(o, kFiles);
    // work(first) writes every second frame from first on, so the two callers split even and odd
    // indices and no file is written twice; each call owns its own image buffers.
    auto work = [&](int first) {
        sample::RgbImage img;
        Bitmap24 b;
        Image48 w;
        for (int k = first; k < kFiles; k += 2) {
            seq.MakeFrame(k, img);
            if (kind == Kind::Deep) {
                sample::ToImage48(img, w);
                WritePng16(names[k], w, kWidth, kHeight, "bench", kPngFastCompression);
            } else {
                sample::ToBitmap24(img, b);
                WritePng8(names[k], b, kind == Kind::Grey, kPngFastCompression);
            }
        }
    };
    // The second thread takes the odd frames while this one takes the even; the join must come
    // before the marker is written.
    std::thread other(work, 1);
    work(0);
    other.join();
    std::ofstream(dir / "complete") << "ok\n";
    return names;
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// getrusage gives the process's highest resident size so far, not the current one; Linux reports
// ru_maxrss in kilobytes, so dividing by 1024 gives megabytes.
long PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Selects `count` frames cycling over the files, all used, shifts of a few pixels.
void Prepare(Engine& engine, const std::vector<std::string>& files, int count, bool colour) {
    std::vector<std::string> names;
    // Files are reused cyclically: with 2000 frames over 200 files each file appears 10 times, and
    // frame 250 is file 50.
    for (int i = 0; i < count; ++i) names.push_back(files[i % files.size()]);
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    s.batchMode = true;
    c.AutoDetectColour.checked = true;
    // Anything but a recognised sequence ends the process with status 1.
    if (engine.Select(names) != SelectionOutcome::Sequence) std::exit(1);
    c.Colourstack.checked = colour;
    for (int i = 0; i < count; ++i) {
        PointResult& p = s.frames.point(i, 0);
        // Shifts stay small: dx runs over -3..3 and dy over -2..2; frame 10 gets dx 0, dy -2.
        p.dx = i % 7 - 3;
        p.dy = i % 5 - 2;
        p.quality = 1;
        s.frames[i].shiftX = 0.1f * (i % 9) - 0.45f;  // never 0: every frame is resampled
        // shiftX runs from -0.45 to 0.35 and shiftY from 0.37 down to -0.19; frame 4 gets -0.05
        // and 0.05.
        s.frames[i].shiftY = 0.37f - 0.08f * (i % 8);
        s.rankList[i] = {i, 1.0f, 0, 0, 0};
    }
    s.WorkflowStage = 5;
    RankAfterAlignment(engine.context(), 0);
    // Position and tag both take the last index, 199 for 200 frames.
    c.StackSlider.position = c.StackSlider.tag = count - 1;
}

// One engine per kind is prepared with kFiles frames, stacking in colour for the colour and 16-bit
// kinds; the plain and sub-pixel figures are both taken from it.
void Measure(const char* label, Kind kind) {
    const std::vector<std::string> files = MakeFiles(kind);
    QuietHost host;
    Engine::Paths paths;
    paths.registryFile = fs::temp_directory_path() / "corvane-bench-registry.ini";
    paths.recentFile = fs::temp_directory_path() / "corvane-bench-mru.ini";
    Engine engine(host, paths);
    Prepare(engine, files, kFiles, kind != Kind::Grey);
    Context& ctx = engine.context();

    Controls& c = engine.controls();
    struct Figures {
        double run, add, addOne;
    };
    auto measure = [&](bool subpixel) {
        c.SubpixelStack.checked = subpixel;
        // The fractional offsets passed to AddFrameToStack are non-zero only in the sub-pixel
        // case.
        const float fx = subpixel ? 0.37f : 0.0f, fy = subpixel ? -0.21f : 0.0f;
        Figures f{};
        auto t0 = Clock::now();
        if (!Stacking(ctx)) std::exit(1);
        f.run = Seconds(t0);

        // Accumulation alone: the decoded frame added again and again.
        DecodeFrame(ctx, 3);
        // Time per frame is the loop's total divided by repeats; the single-thread loop runs a
        // quarter as many, 125 sub-pixel or 500 plain.
        const int repeats = subpixel ? 500 : 2000;
        t0 = Clock::now();
        for (int i = 0; i < repeats; ++i) AddFrameToStack(ctx, i % 7 - 3, i % 5 - 2, 0, fx, fy);
        f.add = Seconds(t0) / repeats;
        // A copy with no parallel object gives the figures printed as one thread, while ctx itself
        // stays as it was.
        Context single = ctx;
        single.parallel = nullptr;
        t0 = Clock::now();
        for (int i = 0; i < repeats / 4; ++i) AddFrameToStack(single, i % 7 - 3, i % 5 - 2, 0, fx, fy);
        f.addOne = Seconds(t0) / (repeats / 4);
        return f;
    };
    const Figures plain = measure(false), sub = measure(true);
    std::printf("  %-22s run (decode included) %7.1f frames/s | accumulation %7.1f frames/s (one thread %7.1f)\n", label,
                kFiles / plain.run, 1 / plain.add, 1 / plain.addOne);
    std::printf("  %-22s run (decode included) %7.1f frames/s | accumulation %7.1f frames/s (one thread %7.1f)\n",
                "  sub-pixel", kFiles / sub.run, 1 / sub.add, 1 / sub.addOne);
    // A ratio above 1 means the sub-pixel stack took longer than the plain one.
    std::printf("  %-22s run %.2f x, accumulation %.2f x (one thread %.2f x) the plain stack's time\n", "  sub-pixel / plain",
                sub.run / plain.run, sub.add / plain.add, sub.addOne / plain.addOne);
}

}  // namespace

int main() {
    std::printf("stacking 640x480 PNG frames (Release, %u cores)\n", std::thread::hardware_concurrency());
    // The colour and 16-bit sets are made (or found complete) before the memory run starts.
    MakeFiles(Kind::Colour);
    MakeFiles(Kind::Deep);
    // Memory first, so that the peak is this run's: 2000 frames streamed through one run.
    {
        const std::vector<std::string> files = MakeFiles(Kind::Grey);
        QuietHost host;
        Engine::Paths paths;
        paths.registryFile = fs::temp_directory_path() / "corvane-bench-registry.ini";
        paths.recentFile = fs::temp_directory_path() / "corvane-bench-mru.ini";
        Engine engine(host, paths);
        Prepare(engine, files, 2000, false);
        const auto t0 = Clock::now();
        if (!Stacking(engine.context())) return 1;
        const double seconds = Seconds(t0);
        // The peak is read before any Measure call, so their later use is not included in it.
        std::printf("  2000 grey frames: %.1f s, %.1f frames/s, peak RSS %ld MB\n", seconds, 2000 / seconds, PeakRssMb());
    }

    Measure("grey 8-bit", Kind::Grey);
    Measure("colour 8-bit", Kind::Colour);
    Measure("colour 16-bit PNG", Kind::Deep);

    return 0;
}
