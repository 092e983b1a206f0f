// SER reading and debayering: a generated 640 × 480 Bayer SER file (8 and 12 bits) read
// frame by frame with debayering on, and the debayer pass alone. Also counts heap
// allocations per frame. Then the read throughput of two large monochrome files (8 and
// 16 bits) against `cat` of the same file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <semaphore>
#include <thread>
#include <vector>

#include "CountingAllocator.h"
#include "QuietHost.h"
#include "engine/Engine.h"
#include "input/Debayer.h"
#include "input/SerFile.h"
#include "input/SourceReaders.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::QuietHost;

constexpr int kFrames = 300, kWidth = 640, kHeight = 480;

// An RGGB mosaic of a smooth coloured disc with some noise, drifting from frame to frame.
void WriteSer(const fs::path& path, int bits) {
    SerWriter writer(path, kWidth, kHeight, bits, 8, bits > 8);
    std::vector<uint16_t> samples(static_cast<size_t>(kWidth) * kHeight);
    const double top = (1 << bits) - 1;
    unsigned seed = 1;
    for (int f = 0; f < kFrames; ++f) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // The disc centre moves right by f % 7 pixels, cycling through 0..6, so
                // consecutive frames differ; pixels within radius 180 are inside it.
                const double dx = x - 320 - f % 7, dy = y - 240, r = std::sqrt(dx * dx + dy * dy);
                // Inside the disc the level is 0.6 ± 0.2, striped along y with a period of 2π·9 ≈
                // 57 rows; outside it is a flat 0.05.
                const double level = r < 180 ? 0.6 + 0.2 * std::sin(dy / 9.0) : 0.05;
                // The row and column parity pick the site: even row and even column give 0, even
                // row and odd column 1, odd row and even column 2, odd row and odd column 3.
                const int c = (y % 2) * 2 + x % 2;  // 0 R, 1 and 2 G, 3 B
                const double gain = c == 0 ? 1.0 : (c == 3 ? 0.6 : 0.85);
                // A linear congruential step; (seed >> 20) % 9 − 4 below adds noise of −4..4
                // counts, e.g. a red sample at level 0.6 in 8 bits is 153 ± 4.
                seed = seed * 1664525u + 1013904223u;
                const double v = level * gain * top + ((seed >> 20) % 9) - 4;
                // Clamping to 0..top before narrowing keeps the noise near black or full scale
                // from wrapping the uint16.
                samples[static_cast<size_t>(y) * kWidth + x] = static_cast<uint16_t>(std::clamp(v, 0.0, top));
            }
        writer.add(samples.data());
    }
    writer.close();
}

// Converts any clock duration to milliseconds as a double; callers divide by 1000 where they want
// seconds.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kRuns = 5;

// The median wall time of kRuns runs of f, in seconds.
template <class F>
double MedianSeconds(F&& f) {
    std::vector<double> t;
    for (int r = 0; r < kRuns; ++r) {
        const auto t0 = Clock::now();
        f();
        t.push_back(Ms(Clock::now() - t0) / 1000.0);
    }
    std::sort(t.begin(), t.end());
    // With kRuns = 5 this is index 2 of the sorted times, the third fastest run.
    return t[t.size() / 2];
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "corvane-bench-ser";
    fs::create_directories(dir);
    std::printf("generating %d frames of %dx%d (8 and 12 bits) in %s ...\n", kFrames, kWidth, kHeight, dir.c_str());
    WriteSer(dir / "bayer8.ser", 8);
    WriteSer(dir / "bayer12.ser", 12);

    QuietHost host;
    Engine::Paths paths;
    paths.registryFile = dir / "registry.ini";
    paths.recentFile = dir / "MRU.ini";
    paths.workingFolder = dir;
    Engine engine(host, paths);
    Context& ctx = engine.context();
    ProcessingState& s = engine.state();

    std::printf("\nSER %dx%d, %d frames (Release)\n", kWidth, kHeight, kFrames);
    for (const char* name : {"bayer8.ser", "bayer12.ser"}) {
        if (!OpenSer(ctx, (dir / name).string())) return 1;
        for (bool greenOnly : {false, true}) {
            // The "(green only)" rows come from this state flag; it is cleared after both passes
            // so the next file and the later sections read full colour.
            s.alignRunActive = greenOnly;
            ReadSerFrame(ctx, 0);  // first read sizes the buffers
            // Counted after the warm-up read, so the printed figure is the operator-new calls
            // across the 300 reads divided by kFrames.
            const long before = corvane::bench::Allocations();
            const auto t0 = Clock::now();
            for (int i = 0; i < kFrames; ++i) ReadSerFrame(ctx, i);
            const double ms = Ms(Clock::now() - t0) / kFrames;
            std::printf("  %-12s read + preview + debayer%s: %6.2f ms/frame, %.2f allocations/frame\n", name,
                        greenOnly ? " (green only)" : "             ", ms,
                        double(corvane::bench::Allocations() - before) / kFrames);
        }
        s.alignRunActive = false;
    }

    // The debayer pass alone, on the mosaic of frame 0.
    engine.controls().Avidebay.checked = false;
    // Debayering is switched off before this read, so FrameBitmap keeps the raw mosaic that the
    // loop below debayers.
    ReadSerFrame(ctx, 0);
    const Bitmap24 mosaic = s.FrameBitmap;
    Bitmap24 frame = mosaic, work;
    for (bool greenOnly : {false, true}) {
        double total = 0, best = 1e9;
        for (int i = 0; i < kFrames; ++i) {
            // Debayer works on frame itself, so the mosaic is copied back before each call; the
            // copy stays outside the timed span.
            std::memcpy(frame.data(), mosaic.data(), mosaic.byteSize());
            const auto t0 = Clock::now();
            Debayer(frame, BayerPattern::RG, greenOnly, work);
            const double ms = Ms(Clock::now() - t0);
            total += ms;
            best = std::min(best, ms);
        }
        std::printf("  Debayer alone%s: %6.2f ms/frame mean, %.2f best\n", greenOnly ? " (green only)" : "             ",
                    total / kFrames, best);
    }
    std::vector<uint16_t> wideMosaic(static_cast<size_t>(kWidth) * kHeight);
    // The 16-bit mosaic takes the green byte of each pixel (offset 3k + 1) times 256, so 255
    // becomes 65280.
    for (size_t k = 0; k < wideMosaic.size(); ++k) wideMosaic[k] = static_cast<uint16_t>(mosaic.data()[3 * k + 1] * 256);
    Image48 wide(kWidth, kHeight);
    Bitmap24 bitmap(kWidth, kHeight);
    const auto t0 = Clock::now();
    // Timed over the whole loop rather than per call, so only a mean is printed.
    for (int i = 0; i < kFrames; ++i) Debayerhi(wideMosaic.data(), kWidth, kHeight, BayerPattern::RG, false, wide, bitmap, 65536);
    std::printf("  Debayerhi alone             : %6.2f ms/frame\n", Ms(Clock::now() - t0) / kFrames);
    // Read throughput of big files from the page cache against `cat FILE > /dev/null`:
    // the preview bitmap alone (what alignment reads), with the float plane as well (what
    // stacking reads), and the float plane first with the preview drawn from it.
    std::printf("\nSER read throughput from the page cache (no debayer), median of %d runs\n", kRuns);
    struct Big { const char* name; int w, h, bits, frames; };
    for (const Big b : {Big{"mono8-640x480x2000.ser", 640, 480, 8, 2000}, Big{"mono16-1280x960x1000.ser", 1280, 960, 16, 1000}}) {
        const fs::path path = dir / b.name;
        // The large files are written only when absent; the directory is not removed at the end,
        // so later runs reuse them.
        if (!fs::exists(path)) {
            SerWriter writer(path, b.w, b.h, b.bits, 0, false);
            std::vector<uint16_t> frame(static_cast<size_t>(b.w) * b.h);
            for (int f = 0; f < b.frames; ++f) {
                // Values wrap at 256 for the 8-bit file and at 4096 for the 16-bit one, so the
                // 16-bit file holds a 12-bit range.
                for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>((i * 7 + f) % (b.bits == 8 ? 256 : 4096));
                writer.add(frame.data());
            }
            writer.close();
        }
        const double mb = static_cast<double>(fs::file_size(path)) / 1048576.0;
        const std::string cat = "cat '" + path.string() + "' > /dev/null";
        // This first cat loads the file into the page cache; inside the timed lambda a failure can
        // only exit, as it cannot return from main.
        if (std::system(cat.c_str()) != 0) return 1;  // into the page cache
        const double catSeconds = MedianSeconds([&] {
            if (std::system(cat.c_str()) != 0) std::exit(1);
        });
        // Debayering is off on both sides of OpenSer, so the rows below time undebayered reads, as
        // the heading says.
        engine.controls().Avidebay.checked = false;
        if (!OpenSer(ctx, path.string())) return 1;
        engine.controls().Avidebay.checked = false;
        std::printf("  %s: %.1f MB, cat %.3f s (%.0f MB/s)\n", b.name, mb, catSeconds, mb / catSeconds);
        auto report = [&](const char* what, double seconds) {
            // The last column is the time over cat's: 1.00 means as fast as cat, 2.00 twice as
            // long.
            std::printf("    %-34s %7.3f s %7.0f frames/s %6.0f MB/s  %5.2f x cat\n", what, seconds, b.frames / seconds,
                        mb / seconds, seconds / catSeconds);
        };
        for (bool samples : {false, true}) {
            s.samplesWanted = samples;
            report(samples ? "bitmap + float plane" : "bitmap alone", MedianSeconds([&] {
                       for (int i = 0; i < b.frames; ++i) ReadSerFrame(ctx, i);
                   }));
        }
        s.samplesWanted = false;
        SerReader& ser = ctx.sources->ser;
        T2d_Varray plane;
        report("float plane, then bitmap from it", MedianSeconds([&] {
                   for (int i = 0; i < b.frames; ++i) {
                       // readFrame fills plane and returns its maximum, which DrawSerPreview uses
                       // as the scale for the bitmap.
                       const double max = ser.readFrame(i, plane);
                       DrawSerPreview(plane, nullptr, max, s.FrameBitmap);
                   }
               }));
        // The next frame read and drawn on a second thread while this one is taken over.
        SerFrame ahead[2];
        // Handshake: main sets next and releases go; the reader fills slot next % 2 and releases
        // done, while main consumes slot i % 2, so the two never touch the same slot.
        int next = 0;
        bool stop = false;
        std::binary_semaphore go(0), done(0);
        std::thread reader([&] {
            for (;;) {
                go.acquire();
                if (stop) return;
                ReadSerAhead(ser, next, false, ahead[next % 2]);
                done.release();
            }
        });
        report("bitmap, read ahead on a 2nd thread", MedianSeconds([&] {
                   // Frame 0 is read on the main thread, since the reader only ever fetches frame
                   // i + 1.
                   ReadSerAhead(ser, 0, false, ahead[0]);
                   for (int i = 0; i < b.frames; ++i) {
                       const bool more = i + 1 < b.frames;
                       if (more) {
                           next = i + 1;
                           go.release();
                       }
                       ReadSerFrame(ctx, i, &ahead[i % 2]);
                       // Waiting here ensures slot (i + 1) % 2 is full before the next iteration
                       // consumes it and that the reader is idle before next changes.
                       if (more) done.acquire();
                   }
               }));
        // stop is set before go is released, so the woken reader sees it and returns; the join
        // ends the thread before ahead and ser are reused or go out of scope.
        stop = true;
        go.release();
        reader.join();
    }
    return 0;
}
