// The whole "corvane-cli process" job on generated SER videos, as a user runs it:
// 640 x 480 x 2000 frames 8-bit mono and 1280 x 960 x 1000 frames 16-bit mono. Prints the
// program's own stage times, the wall time, frames per second and the peak resident
// memory of the process. The videos are generated once into the temp folder.
//
//   pipeline_bench [--quick]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
    int status = -1;
    double seconds = 0;
    long peakKb = 0;
};

Run Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return r;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakKb = usage.ru_maxrss;
    return r;
}

struct Case {
    const char* name;
    int width, height, frames;
    const char* format;
};

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const fs::path root = fs::temp_directory_path() / "corvane-bench-pipeline";
    const Case cases[] = {{"640x480-8bit", 640, 480, quick ? 400 : 2000, "ser"},
                          {"1280x960-16bit", 1280, 960, quick ? 200 : 1000, "ser16"}};
    for (const Case& c : cases) {
        const fs::path dir = root / (std::string(c.name) + (quick ? "-quick" : ""));
        const fs::path video = dir / "planet.ser";
        if (!fs::exists(video)) {
            std::printf("generating %s ...\n", video.c_str());
            const Run made = Spawn({CORVANE_MAKE_SAMPLE, "--out", dir.string(), "--format", c.format, "--grey",
                                    "--frames", std::to_string(c.frames), "--width", std::to_string(c.width),
                                    "--height", std::to_string(c.height), "--seed", "5", "--prefix", "planet"});
            if (made.status != 0) return 1;
        }
        std::printf("\n== corvane-cli process %s, %d frames (%.0f MB)\n", c.name, c.frames,
                    fs::file_size(video) / 1048576.0);
        std::fflush(stdout);
        const Run run = Spawn({CORVANE_CLI, "process", video.string(), "-o", (dir / "out").string()});
        if (run.status != 0) return 1;
        std::printf("== %s, %d frames: wall %.2f s, %.0f frames/s, peak RSS %.0f MB\n", c.name, c.frames, run.seconds,
                    c.frames / run.seconds, run.peakKb / 1024.0);
    }
    return 0;
}
