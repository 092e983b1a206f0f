// The registered video of 300 frames of 640 × 480: an uncompressed source AVI is
// selected, its frames given shifts of a few pixels, and "Save Registered" writes the
// area all frames share with each codec of the list. Prints the time, frames per second
// and the file size; the decoding of the source is included, as it is for the user.
// Usage: registered_video_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "QuietHost.h"
#include "ShiftedStack.h"
#include "engine/Engine.h"
#include "input/VideoSource.h"
#include "input/VideoWriter.h"
#include "stacking/RegisteredVideo.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640, kHeight = 480;

// A bright disc with limb darkening and a little noise, drifting by k pixels.
Bitmap24 Frame(int k) {
    Bitmap24 b(kWidth, kHeight);
    std::mt19937 rng(static_cast<unsigned>(k));
    std::uniform_int_distribution<int> noise(-3, 3);
    const double cx = 320 + k % 7, cy = 240 + k % 5, r = 150;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (r * r);
            const int v = std::clamp(static_cast<int>(d2 < 1 ? 40 + 180 * (1 - 0.6 * d2) : 12) + noise(rng), 0, 255);
            b.setPixel(x, y, static_cast<uint8_t>(v * 0.8), static_cast<uint8_t>(v), static_cast<uint8_t>(v * 0.9));
        }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const fs::path dir = fs::temp_directory_path() / "corvane-bench-registered";
    fs::create_directories(dir);
    const fs::path source = dir / "source.avi";
    {
        AviWriter avi(source, kWidth, kHeight, 30, false);
        for (int k = 0; k < frames; ++k) avi.add(Frame(k));
        avi.close();
    }
    bench::QuietHost host;
    Engine::Paths paths;
    paths.registryFile = dir / "registry.ini";
    paths.recentFile = dir / "mru.ini";
    paths.workingFolder = dir;
    Engine engine(host, paths);
    Controls& c = engine.controls();
    bench::PrepareShiftedStack(engine, {source.string()});
    c.Registeravichoice.itemIndex = 1;  // "Maximum area"
    c.FourCCCombo.items = VideoCodecItems();
    std::printf("registered video, %d frames of %dx%d from an uncompressed AVI\n", frames, kWidth, kHeight);
    for (int i = 0; i < static_cast<int>(c.FourCCCombo.items.size()); ++i) {
        c.FourCCCombo.itemIndex = i;
        const fs::path out = dir / ("registered" + std::to_string(i) + ".avi");
        const auto t0 = Clock::now();
        const VideoOutput v = SaveRegisteredAVI(engine.context(), out.string());
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (v.files.empty()) return 1;
        std::printf("%-26s %dx%d  %6.2f s  %7.1f fps  %7.1f MB\n", c.FourCCCombo.items[static_cast<size_t>(i)].c_str(),
                    v.width, v.height, seconds, v.frames / seconds, fs::file_size(out) / 1e6);
    }
    fs::remove_all(dir);
    return 0;
}
