// An align run in the main window against the same run without a window: the window
// lets events through and repaints between frames, which must cost little. Runs Qt's
// offscreen platform unless QT_QPA_PLATFORM says otherwise. A 640 x 480 8-bit SER of
// generated frames is written once into the temp folder.
//
//   window_align_bench [FRAMES]   (default 1000)
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "MainWindow.h"
#include "QtHost.h"
#include "QuietHost.h"
#include "engine/Engine.h"
#include "input/SerFile.h"
#include "make-sample/Synth.h"
#include "registration/Alignment.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The frame count is part of the file name, so each count gets its own SER; an existing one is
// reused as it is.
fs::path MakeSer(int frames) {
    const fs::path path = fs::temp_directory_path() / ("corvane-window-bench-" + std::to_string(frames) + ".ser");
    if (fs::exists(path)) return path;
    corvane::sample::SampleOptions o;
    o.width = 640;
    o.height = 480;
    o.colour = false;
    o.seed = 11;
    const corvane::sample::SampleSequence seq(o, frames);
    corvane::SerWriter writer(path, o.width, o.height, 8, 0);
    corvane::sample::RgbImage img;
    corvane::Bitmap24 bmp;
    std::vector<uint16_t> grey(static_cast<size_t>(o.width) * o.height);
    for (int k = 0; k < frames; ++k) {
        seq.MakeFrame(k, img);
        corvane::sample::ToBitmap24(img, bmp);
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x) grey[static_cast<size_t>(y) * o.width + x] = bmp.pixel(x, y)[1];
        writer.add(grey.data());
    }
    writer.close();
    return path;
}

// Box 256 on the planet, as the automatic feature takes it for this scene.
void Prepare(corvane::Context& ctx) {
    // Both runs get the same 256 box and a feature at the centre of the 640 x 480 frame, so they
    // align identical work.
    corvane::Change_FFTGroup(ctx, corvane::BoxItem(256));
    corvane::ChooseFeature(ctx, 320, 240);
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
    // setenv is reached only when the variable is unset, so a platform chosen by the caller is
    // kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
    const fs::path ser = MakeSer(frames);
    const fs::path work = fs::temp_directory_path() / "corvane-window-bench";
    fs::create_directories(work);
    corvane::Engine::Paths paths;
    paths.registryFile = work / "registry.ini";
    paths.recentFile = work / "MRU.ini";
    paths.workingFolder = work;

    // Each figure starts at 1e9 so the first round's time always replaces it; the minimum of three
    // rounds is kept.
    double headless = 1e9, window = 1e9;
    for (int round = 0; round < 3; ++round) {
        {
            corvane::bench::QuietHost host;
            corvane::Engine engine(host, paths);
            // Each round builds a new engine and window, so no state carries from one round to the
            // next.
            engine.state().batchMode = true;
            engine.Select({ser.string()});
            Prepare(engine.context());
            const auto t0 = Clock::now();
            corvane::AlignAll(engine.context());
            headless = std::min(headless, Seconds(t0));
        }
        {
            corvane::MainWindow w(paths);
            // The answerer returns each question's fallback, as the quiet host does, so no dialog
            // waits for input during the run.
            w.host().setAnswerer([](const corvane::Question& q) { return corvane::Answer{q.fallback, q.checkBoxInitial}; });
            w.resize(1400, 900);
            w.show();
            w.selectFiles({QString::fromStdString(ser.string())});
            Prepare(w.context());
            // Refreshing and processing pending events before t0 keeps the window's first painting
            // out of the timing.
            w.refreshAll();
            QApplication::processEvents();
            const auto t0 = Clock::now();
            w.alignAll();
            window = std::min(window, Seconds(t0));
        }
    }
    std::printf("align run, %d frames of 640x480 (8-bit SER, box 256), best of 3:\n", frames);
    std::printf("  without a window %.3f s (%.0f frames/s)\n", headless, frames / headless);
    // The percentage is window over headless minus one: 2.1 s against 2.0 s prints +5.0 %.
    std::printf("  in the window    %.3f s (%.0f frames/s): %+.1f %%\n", window, frames / window,
                100.0 * (window / headless - 1));
    // Only the work folder is removed; the SER stays in the temp folder for later runs.
    fs::remove_all(work);
    return 0;
}
