// The whole "corvane-cli process" job as a user runs it: generated SER videos of
// 640 x 480 x 2000 frames 8-bit mono and 1280 x 960 x 1000 frames 16-bit mono, and the real
// DivX lunar video of the shared data (45 frames of 1280 x 960) when it is there. Each run
// shows the program's own output; a table at the end gives per case the stage times from
// the program's summary, the wall time, frames per second, the peak resident memory and,
// for the SER videos, the time of `cat FILE > /dev/null` from the page cache beside the
// align stage (how far alignment is from reading speed). The videos are generated once
// into the temp folder.
//
//   pipeline_bench [--quick]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Spawn.h"

namespace {

namespace fs = std::filesystem;
using corvane::bench::Run;
using corvane::bench::Spawn;

struct Case {
    std::string name;
    fs::path video;
    int width = 0, height = 0, frames = 0;
    const char* format = nullptr;  // make-sample's format; null for a file that is given
};

struct Result {
    std::string name;
    int frames = 0;
    std::vector<std::pair<std::string, double>> stages;  // in the order the summary gives them
    double total = 0, wall = 0, peakMb = 0;
    double catSeconds = -1;  // reading the file from the page cache; < 0 when not measured
};

// "summary: 45 frames read, 5 kept, 5 stacked; Reading 0.05 s, Feature 0.06 s, ..., total 0.93 s"
bool ParseSummary(const std::string& log, Result& r) {
    const size_t at = log.rfind("summary: ");
    if (at == std::string::npos) return false;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(summary: (\d+) frames read)"))) r.frames = std::stoi(m[1]);
    const size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) return false;
    const std::string times = line.substr(semicolon + 1);
    const std::regex stage(R"(([A-Za-z]+) ([0-9.]+) s)");
    for (auto it = std::sregex_iterator(times.begin(), times.end(), stage); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const double seconds = std::stod((*it)[2]);
        if (name == "total")
            r.total = seconds;
        else
            r.stages.emplace_back(name, seconds);
    }
    return true;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void PrintTable(const std::vector<Result>& results) {
    std::vector<std::string> names;  // every stage any case has, in first-seen order
    for (const Result& r : results)
        for (const auto& s : r.stages)
            if (std::find(names.begin(), names.end(), s.first) == names.end()) names.push_back(s.first);
    std::printf("\n%-22s %6s", "case", "frames");
    for (const std::string& n : names) std::printf(" %*s", std::max<int>(7, static_cast<int>(n.size())), n.c_str());
    std::printf(" %7s %7s %8s %8s %7s %9s\n", "total", "wall", "frames/s", "peak MB", "cat s", "align/cat");
    for (const Result& r : results) {
        std::printf("%-22s %6d", r.name.c_str(), r.frames);
        for (const std::string& n : names) {
            const int width = std::max<int>(7, static_cast<int>(n.size()));
            const auto s = std::find_if(r.stages.begin(), r.stages.end(), [&](const auto& p) { return p.first == n; });
            if (s == r.stages.end())
                std::printf(" %*s", width, "-");
            else
                std::printf(" %*.2f", width, s->second);
        }
        std::printf(" %7.2f %7.2f %8.0f %8.0f", r.total, r.wall, r.frames / std::max(r.wall, 1e-9), r.peakMb);
        const auto align = std::find_if(r.stages.begin(), r.stages.end(), [](const auto& p) { return p.first == "Aligning"; });
        if (r.catSeconds >= 0 && align != r.stages.end())
            std::printf(" %7.2f %9.1f\n", r.catSeconds, align->second / std::max(r.catSeconds, 1e-9));
        else
            std::printf(" %7s %9s\n", "-", "-");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const fs::path root = fs::temp_directory_path() / "corvane-bench-pipeline";
    std::vector<Case> cases;
    for (const Case& generated : {Case{"640x480-8bit", {}, 640, 480, quick ? 400 : 2000, "ser"},
                                  Case{"1280x960-16bit", {}, 1280, 960, quick ? 200 : 1000, "ser16"}}) {
        Case c = generated;
        c.name += quick ? "-quick" : "";
        c.video = root / c.name / "planet.ser";
        cases.push_back(c);
    }
    const fs::path divx = fs::path(CORVANE_SHARED_DATA) / "lunar-divx-1280x960.avi";
    if (fs::exists(divx))
        cases.push_back({"lunar-divx-1280x960", divx, 1280, 960, 0, nullptr});
    else
        std::printf("(no %s: the DivX case is skipped)\n", divx.c_str());

    std::vector<Result> results;
    for (const Case& c : cases) {
        const fs::path dir = c.format ? c.video.parent_path() : root / c.name;
        fs::create_directories(dir);
        if (c.format && !fs::exists(c.video)) {
            std::printf("generating %s ...\n", c.video.c_str());
            std::fflush(stdout);
            const Run made = Spawn({CORVANE_MAKE_SAMPLE, "--out", dir.string(), "--format", c.format, "--grey",
                                    "--frames", std::to_string(c.frames), "--width", std::to_string(c.width),
                                    "--height", std::to_string(c.height), "--seed", "5", "--prefix", "planet"});
            if (made.status != 0) return 1;
        }
        std::printf("\n== corvane-cli process %s (%.0f MB)\n", c.name.c_str(), fs::file_size(c.video) / 1048576.0);
        std::fflush(stdout);
        const fs::path log = dir / "process.log";
        const Run run = Spawn({CORVANE_CLI, "process", c.video.string(), "-o", (dir / "out").string()}, "/dev/null",
                              log.string());
        const std::string text = ReadFile(log);
        std::fputs(text.c_str(), stdout);
        Result r;
        r.name = c.name;
        if (run.status != 0 || !ParseSummary(text, r)) {
            std::printf("the process run failed (status %d)\n", run.status);
            return 1;
        }
        r.wall = run.seconds;
        r.peakMb = run.peakKb / 1024.0;
        if (c.format) {
            // The process run has just read the file: cat reads it from the page cache.
            const Run cat = Spawn({"/bin/cat", c.video.string()}, "/dev/null");
            if (cat.status == 0) r.catSeconds = cat.seconds;
        }
        std::printf("== %s, %d frames: wall %.2f s, %.0f frames/s, peak RSS %.0f MB\n", c.name.c_str(), r.frames, r.wall,
                    r.frames / r.wall, r.peakMb);
        results.push_back(r);
    }
    PrintTable(results);
    return 0;
}
