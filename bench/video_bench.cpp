// Video decoding throughput at 640 × 480: frames per second for an uncompressed BGR AVI,
// an 8-bit grey (Y800) AVI and, when the ffmpeg tool is installed, an MJPEG AVI. Each is
// read in order (the frame loop) and in a shuffled order (every read a seek); also the
// time to open the file and to read the frame just read once more.
// Usage: video_bench [frames [video ...]]: the videos named are measured as well.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DiscFrame.h"
#include "input/VideoSource.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640, kHeight = 480;

// The disc drifting by k pixels.
Bitmap24 Frame(int k) { return bench::DiscFrame(kWidth, kHeight, 320 + k, 240, static_cast<unsigned>(k)); }

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void Measure(const char* name, const fs::path& path) {
    VideoSource v;
    auto t0 = Clock::now();
    v.open(path);
    const double openMs = 1000 * Seconds(t0);
    const int n = v.info().frameCount;
    Bitmap24 b;
    // Frames per second over the order.
    auto run = [&](const std::vector<int>& order) {
        const auto start = Clock::now();
        for (int i : order)
            if (v.read(i, b, nullptr) != VideoFrame::Read) std::fprintf(stderr, "frame %d not read\n", i);
        return order.size() / Seconds(start);
    };
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    run(order);  // warm the file cache
    const double sequential = run(order);
    // Every frame read once more right after it was read: the mean time of that second read.
    double again = 0;
    for (int i : order) {
        v.read(i, b, nullptr);
        const auto start = Clock::now();
        v.read(i, b, nullptr);
        again += 1000 * Seconds(start) / n;
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    const double shuffled = run(order);
    std::printf("%-28s %5d frames  open %6.1f ms  in order %7.0f fps  shuffled %7.0f fps  same frame again %6.2f ms\n",
                name, n, openMs, sequential, shuffled, again);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const fs::path dir = fs::temp_directory_path() / "corvane-bench-video";
    fs::create_directories(dir);
    for (bool grey : {false, true}) {
        const fs::path path = dir / (grey ? "y800.avi" : "bgr.avi");
        AviWriter w(path, kWidth, kHeight, 30, grey);
        const int distinct = std::min(frames, 16);
        std::vector<Bitmap24> made;
        for (int k = 0; k < distinct; ++k) made.push_back(Frame(k));
        for (int k = 0; k < frames; ++k) w.add(made[k % distinct]);
        w.close();
        Measure(grey ? "uncompressed grey (Y800)" : "uncompressed BGR24", path);
    }
    const fs::path mjpeg = dir / "mjpeg.avi";
    const std::string cmd = "ffmpeg -v error -nostdin -y -i '" + (dir / "bgr.avi").string() +
                            "' -c:v mjpeg -pix_fmt yuvj422p -q:v 3 '" + mjpeg.string() + "'";
    if (std::system(cmd.c_str()) == 0) Measure("MJPEG (4:2:2)", mjpeg);
    else std::printf("MJPEG: skipped (no ffmpeg tool)\n");
    if (!std::getenv("CORVANE_KEEP_BENCH_VIDEOS")) fs::remove_all(dir);
    for (int a = 2; a < argc; ++a) Measure(fs::path(argv[a]).filename().c_str(), argv[a]);
    return 0;
}
