// Multipoint alignment as a user runs it: `corvane-cli align --points matrix:20x10` (200
// points of 64 px) and `--points auto` on a generated lunar SER video of 1280 x 960 x 300
// frames (8-bit grey) whose frames are bent by a local displacement field (1.5 px rms per
// axis, correlation length 40 px). Prints per run the wall time, the peak resident memory,
// the point-frames per second and how many point-frames lie within 1 px of the true
// local shift (all frames, and the better half by the master point's quality). Then the
// whole `process` job with a 20 x 10 matrix (its Stacking stage), with `--points auto`
// and with one box. The video is generated once into the temp folder.
//
//   points_bench [--frames N] [--distortion RMS] [-- more align options]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Spawn.h"

namespace {

namespace fs = std::filesystem;
using corvane::bench::Run;
using corvane::bench::Spawn;

std::vector<std::vector<double>> ReadCsv(const fs::path& path) {
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) row.push_back(std::atof(cell.c_str()));
        rows.push_back(row);
    }
    return rows;
}

// The true shift of every frame on a regular grid, read bilinearly between its nodes.
class TrueField {
public:
    explicit TrueField(const std::vector<std::vector<double>>& rows) {
        for (const auto& r : rows) {
            if (r.size() < 5) continue;
            const int f = static_cast<int>(r[0]), x = static_cast<int>(r[1]), y = static_cast<int>(r[2]);
            nodes_[{f, x, y}] = {r[3], r[4]};
            xs_.push_back(x);
            ys_.push_back(y);
        }
        std::sort(xs_.begin(), xs_.end());
        xs_.erase(std::unique(xs_.begin(), xs_.end()), xs_.end());
        std::sort(ys_.begin(), ys_.end());
        ys_.erase(std::unique(ys_.begin(), ys_.end()), ys_.end());
    }
    bool empty() const { return nodes_.empty(); }
    void at(int frame, double x, double y, double& dx, double& dy) const {
        auto cell = [](const std::vector<int>& v, double p, int& i0, int& i1, double& t) {
            const auto it = std::upper_bound(v.begin(), v.end(), p);
            i1 = static_cast<int>(std::min<size_t>(it - v.begin(), v.size() - 1));
            i0 = std::max(0, i1 - 1);
            t = v[i1] == v[i0] ? 0 : std::clamp((p - v[i0]) / (v[i1] - v[i0]), 0.0, 1.0);
        };
        int x0, x1, y0, y1;
        double tx, ty;
        cell(xs_, x, x0, x1, tx);
        cell(ys_, y, y0, y1, ty);
        auto node = [&](int i, int j) { return nodes_.at({frame, xs_[i], ys_[j]}); };
        const auto a = node(x0, y0), b = node(x1, y0), c = node(x0, y1), d = node(x1, y1);
        dx = (1 - ty) * ((1 - tx) * a.first + tx * b.first) + ty * ((1 - tx) * c.first + tx * d.first);
        dy = (1 - ty) * ((1 - tx) * a.second + tx * b.second) + ty * ((1 - tx) * c.second + tx * d.second);
    }

private:
    struct Key {
        int f, x, y;
        bool operator<(const Key& o) const { return std::tie(f, x, y) < std::tie(o.f, o.x, o.y); }
    };
    std::map<Key, std::pair<double, double>> nodes_;
    std::vector<int> xs_, ys_;
};

// One align run at the points `how`; prints its figures. Returns false when it failed.
bool Measure(const fs::path& dir, const fs::path& video, int frames, const std::string& how,
             const std::vector<std::string>& more) {
    const fs::path csv = dir / "points.csv", log = dir / "align.log";
    std::vector<std::string> argv = {CORVANE_CLI, "align", video.string(), "--points", how};
    argv.insert(argv.end(), more.begin(), more.end());
    const Run run = Spawn(argv, csv.string(), log.string());
    std::ifstream logIn(log);
    std::stringstream logText;
    logText << logIn.rdbuf();
    for (std::string line; std::getline(logText, line);)
        if (line.starts_with("placed") || line.starts_with("aligned")) std::printf("%s\n", line.c_str());
    if (run.status != 0) return false;


    // Accuracy against the true field: all point-frames and the better half of the frames
    // (ranked by the master point's quality).
    const auto rows = ReadCsv(csv);
    const TrueField truth(ReadCsv(dir / "truth-field.csv"));
    int pointCount = 0;
    std::map<int, double> masterQuality;
    for (const auto& r : rows) {
        pointCount = std::max(pointCount, static_cast<int>(r[1]));
        if (static_cast<int>(r[1]) == 1) masterQuality[static_cast<int>(r[0])] = r[6];
    }
    std::vector<double> qualities;
    for (const auto& [f, q] : masterQuality) qualities.push_back(q);
    std::sort(qualities.begin(), qualities.end());
    const double median = qualities.empty() ? 0 : qualities[qualities.size() / 2];
    long all = 0, allWithin = 0, better = 0, betterWithin = 0;
    double squares = 0;
    if (!truth.empty())
        for (const auto& r : rows) {
            double tx, ty;
            truth.at(static_cast<int>(r[0]), r[2], r[3], tx, ty);
            const double ex = r[4] - tx, ey = r[5] - ty;
            const bool within = std::abs(ex) <= 1 && std::abs(ey) <= 1;
            squares += ex * ex + ey * ey;
            ++all;
            allWithin += within;
            if (masterQuality[static_cast<int>(r[0])] >= median) {
                ++better;
                betterWithin += within;
            }
        }
    const double pointFrames = static_cast<double>(frames) * pointCount;
    std::printf("%s: %d frames 1280x960, %d points of 64 px: wall %.2f s (target 6), peak RSS %.0f MB "
                "(target 300), %.0f point-frames/s\n",
                how.c_str(), frames, pointCount, run.seconds, run.peakKb / 1024.0, pointFrames / run.seconds);
    if (all)
        std::printf("within 1 px of the true local shift: %.1f %% of all point-frames, %.1f %% of the better half "
                    "(target 90); rms error %.2f px per axis\n",
                    100.0 * allWithin / all, 100.0 * betterWithin / std::max(1L, better), std::sqrt(squares / 2 / all));
    else
        std::printf("(no truth-field.csv: accuracy not measured)\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 300;
    std::string distortion = "1.5";
    std::vector<std::string> more;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--")) {
            more.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 < argc && !std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[++i]);
        else if (i + 1 < argc && !std::strcmp(argv[i], "--distortion")) distortion = argv[++i];
    }
    const fs::path dir =
        fs::temp_directory_path() / ("corvane-bench-points-" + std::to_string(frames) + "-" + distortion);
    const fs::path video = dir / "moon.ser";
    fs::create_directories(dir);
    if (!fs::exists(video)) {
        std::printf("generating %s ...\n", video.c_str());
        std::fflush(stdout);
        const Run made = Spawn({CORVANE_MAKE_SAMPLE, "--out", dir.string(), "--scene", "moon", "--format", "ser",
                                "--grey", "--frames", std::to_string(frames), "--width", "1280", "--height", "960",
                                "--seed", "7", "--distortion", distortion, "--prefix", "moon"});
        if (made.status != 0) return 1;
    }
    for (const char* how : {"matrix:20x10", "auto"}) {
        std::printf("\n== align --points %s\n", how);
        std::fflush(stdout);
        if (!Measure(dir, video, frames, how, more)) return 1;
    }
    // The whole job: the stacking stage with 200 points, the whole run with the points
    // placed on the detail, and one box for the memory it takes.
    for (const char* how : {"matrix:20x10", "auto", "off"}) {
        std::printf("\n== process --points %s\n", how);
        std::fflush(stdout);
        const fs::path log = dir / "process.log";
        const Run run = Spawn({CORVANE_CLI, "process", video.string(), "-o", (dir / "out").string(), "--points", how},
                              "/dev/null", log.string());
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("summary") || line.starts_with("placed")) std::printf("%s\n", line.c_str());
        if (run.status != 0) return 1;
        std::printf("process --points %s: wall %.2f s (target 12 s for auto), peak RSS %.0f MB\n", how, run.seconds,
                    run.peakKb / 1024.0);
    }
    return 0;
}
