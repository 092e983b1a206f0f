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
#include "DiscFrame.h"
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

// The disc wandering a few pixels with k.
Bitmap24 Frame(int k) {
    return bench::DiscFrame(kWidth, kHeight, 320 + k % 7, 240 + k % 5, static_cast<unsigned>(k));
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
