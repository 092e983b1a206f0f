// result_quality: how good "corvane-cli process" is against a known truth. For each case
// and seed it generates a sequence with make-sample (whose truth.png is the sharp scene at
// frame 0's position), runs the whole process command on it, and scores the stack and
// an oracle (the truly sharpest frames stacked at their exact shifts) against the truth:
// PSNR, resolution, registration error, ranking, wall time.
//
//   result_quality [--cli PATH] [--cases planet,planet-grey,moon,moon-divx,moon-seeing] [--frames N]
//                  [--width W --height H] [--seeds 1,2] [--keep-dir DIR] [--self-check]
//                  [-- extra process options...]
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FrameStats.h"
#include "Inputs.h"
#include "Oracle.h"
#include "Scoring.h"
#include "SelfCheck.h"
#include "Tables.h"

// The current environment, handed to posix_spawn so the spawned programs inherit it.
extern char** environ;

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

// Parse also uses this: frames must be at least 2·32 + 64 = 128 px wide and high.
constexpr int kBorder = 32;               // pixels left out on every side when scoring
// Seeing range handed to make-sample for every case and printed in the header line.
constexpr double kSeeingMin = 0.8;
constexpr double kSeeingMax = 3.2;
// Used only to estimate the kept count when the process command writes no frames.csv.
constexpr double kDefaultKeepPercent = 25.0;  // the process command's own default
const char* const kAllCases[] = {"planet", "planet-grey", "moon", "moon-divx", "moon-seeing"};

struct Options {
    // CORVANE_CLI and CORVANE_MAKE_SAMPLE are macros that must be defined when this is built.
    std::string cli = CORVANE_CLI;
    std::string makeSample = CORVANE_MAKE_SAMPLE;
    std::vector<std::string> cases = {std::begin(kAllCases), std::end(kAllCases)};
    int frames = 300;
    int width = 640;
    int height = 480;
    std::vector<unsigned long long> seeds = {1, 2};
    fs::path keepDir;
    std::vector<std::string> extra;  // passed to the process command unchanged
    bool selfCheck = false;
};

// The scores, registration and ranking mean something only when ok is true; otherwise error holds
// the message of whatever step threw. registration and ranking are filled only when haveFramesCsv
// is true.
struct CaseResult {
    std::string name;
    unsigned long long seed = 0;
    bool ok = false;
    std::string error;
    int frames = 0;
    int kept = 0;
    int tenPercent = 0;
    bool haveFramesCsv = false;
    ImageScore result, oracle, oracleTen;
    RegistrationErrors registration;
    RankingFigures ranking;
    double makeSeconds = 0.0;
    double processSeconds = 0.0;
};

// Empty items are dropped, so "a,,b" gives two items and an empty text gives none.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

// Accepts only text that parses in full, so "12x" is rejected. For integer types an out-of-range
// value returns an error code and so false.
template <class T>
bool ParseNumber(const std::string& text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

const char* kUsage =
    "usage: result_quality [--cli PATH] [--cases planet,planet-grey,moon,moon-divx,moon-seeing] [--frames N]\n"
    "                      [--width W --height H] [--seeds 1,2] [--keep-dir DIR] [--self-check]\n"
    "                      [-- extra options for corvane-cli process...]\n";

// Returns nullopt for --help and throws std::runtime_error for bad input; main prints the usage
// text in both cases.
std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing i, so the loop skips over the value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        auto positive = [&](int& target) {
            const std::string v = value();
            if (!ParseNumber(v, target) || target <= 0) throw std::runtime_error(a + " needs a positive number");
        };
        // Everything after "--" goes unchanged to the process command, so options that look like
        // this program's are not interpreted.
        if (a == "--") {
            o.extra.assign(argv + i + 1, argv + argc);
            break;
        } else if (a == "--cli") {
            o.cli = value();
        } else if (a == "--cases") {
            o.cases = SplitList(value());
            for (const std::string& c : o.cases)
                if (std::find(std::begin(kAllCases), std::end(kAllCases), c) == std::end(kAllCases))
                    throw std::runtime_error("unknown case '" + c + "'");
        } else if (a == "--frames") {
            positive(o.frames);
        } else if (a == "--width") {
            positive(o.width);
        } else if (a == "--height") {
            positive(o.height);
        } else if (a == "--seeds") {
            o.seeds.clear();
            for (const std::string& s : SplitList(value())) {
                unsigned long long seed = 0;
                if (!ParseNumber(s, seed)) throw std::runtime_error("--seeds takes numbers separated by commas");
                o.seeds.push_back(seed);
            }
        } else if (a == "--keep-dir") {
            o.keepDir = value();
        } else if (a == "--self-check") {
            o.selfCheck = true;
        } else if (a == "--help" || a == "-h") {
            return std::nullopt;
        } else {
            throw std::runtime_error("unknown argument '" + a + "'");
        }
    }
    // An empty --cases or --seeds list ends here, not as a run that does nothing.
    if (o.cases.empty() || o.seeds.empty()) throw std::runtime_error("no case or no seed to run");
    if (o.width < 2 * kBorder + 64 || o.height < 2 * kBorder + 64)
        throw std::runtime_error("the frames must be at least " + std::to_string(2 * kBorder + 64) + " pixels wide and high");
    return o;
}

// Shell-style quoting for the printed command lines only, since Spawn passes argv directly.
// Strings made only of the listed characters stay as they are. Anything else is wrapped in single
// quotes with each ' written as '\'', so it's becomes 'it'\''s' and an empty string becomes ''.
std::string Quote(const std::string& s) {
    if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=,:+") ==
                          std::string::npos)
        return s;
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string CommandText(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& a : argv) text += (text.empty() ? "" : " ") + Quote(a);
    return text;
}

// Runs a program with its output into `log`; returns the exit status (−1 when it could
// not be started or did not exit normally) and the wall time.
int Spawn(const std::vector<std::string>& argv, const fs::path& log, double& seconds) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to the log, truncated on each run, and standard error is then
    // duplicated onto it, so both streams land in one file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn does no PATH search, so args[0] must name the program's file, as given by --cli
    // or the built-in default.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // When the spawn fails, seconds is left as it was.
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A child killed by a signal also reports −1, which callers treat like any nonzero status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Up to the last six lines, each on a new indented line, so the result can be appended directly to
// an error message.
std::string LogTail(const fs::path& log) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string tail;
    for (size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i) tail += "\n      " + lines[i];
    return tail;
}

// make-sample's arguments for a case, besides size, count, seed and folder.
std::vector<std::string> CaseArguments(const std::string& name) {
    if (name == "planet") return {"--scene", "planet", "--colour", "--format", "png"};
    if (name == "planet-grey") return {"--scene", "planet", "--grey", "--format", "png"};
    if (name == "moon") return {"--scene", "moon", "--format", "png"};
    // The air bends each part of the frame on its own: a local field of 1 px rms.
    if (name == "moon-seeing") return {"--scene", "moon", "--format", "png", "--distortion", "1"};
    // Parse accepts only the five known names, so this fallback is reached only for moon-divx.
    return {"--scene", "moon", "--format", "divx"};
}

// The keep percentage the extra options ask for, for when frames.csv is not written.
double KeepPercent(const std::vector<std::string>& extra) {
    double percent = kDefaultKeepPercent;
    // Only the two-token form "--keep-percent N" is recognised. The last occurrence wins, and a
    // value that does not parse leaves the previous percentage.
    for (size_t i = 0; i + 1 < extra.size(); ++i)
        if (extra[i] == "--keep-percent") ParseNumber(extra[i + 1], percent);
    return percent;
}

std::vector<std::string> ProcessCommand(const Options& o, const std::string& source, const fs::path& out) {
    // frames.csv is requested inside the output folder, where RunCase looks for it; the extra
    // options follow the fixed ones.
    std::vector<std::string> argv = {o.cli, "process", source, "-o", out.string(), "--quiet",
                                     "--frames-csv", (out / "frames.csv").string()};
    argv.insert(argv.end(), o.extra.begin(), o.extra.end());
    return argv;
}

// Each case and seed gets its own folder, under --keep-dir or under a temporary parent named by
// the process id. Any failure is caught and stored in the result, so the remaining cases still
// run.
CaseResult RunCase(const Options& o, const std::string& name, unsigned long long seed) {
    CaseResult r;
    r.name = name;
    r.seed = seed;
    r.frames = o.frames;
    const bool keep = !o.keepDir.empty();
    const fs::path dir = keep ? o.keepDir / (name + "-seed" + std::to_string(seed))
                              : fs::temp_directory_path() / ("corvane-result-quality-" + std::to_string(getpid())) /
                                    (name + "-seed" + std::to_string(seed));
    // Removes the case folder when RunCase returns, whether it succeeded or not. With --keep-dir
    // the path is empty and nothing is removed.
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ec;
            if (!path.empty()) fs::remove_all(path, ec);
        }
    } cleanup{keep ? fs::path() : dir};
    try {
        // Clears what a previous run left in the same folder, which matters with --keep-dir; the
        // throwing overloads end up in the catch below.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path sequence = dir / "seq", out = dir / "out";

        std::vector<std::string> make = {o.makeSample, "--out", sequence.string(), "--frames", std::to_string(o.frames),
                                         "--width", std::to_string(o.width), "--height", std::to_string(o.height),
                                         "--seed", std::to_string(seed), "--seeing-min", std::to_string(kSeeingMin),
                                         "--seeing-max", std::to_string(kSeeingMax), "--prefix", "frame"};
        const std::vector<std::string> caseArgs = CaseArguments(name);
        make.insert(make.end(), caseArgs.begin(), caseArgs.end());
        std::printf("\n== %s, seed %llu\n   %s\n", name.c_str(), seed, CommandText(make).c_str());
        std::fflush(stdout);
        if (Spawn(make, dir / "make-sample.log", r.makeSeconds) != 0)
            throw std::runtime_error("make-sample failed:" + LogTail(dir / "make-sample.log"));
        // The truth files go beside the sequence, so the folder holds only frames.
        fs::rename(sequence / "truth.csv", dir / "truth.csv");
        fs::rename(sequence / "truth.png", dir / "truth.png");
        // For moon-divx the process command reads the AVI file; every other case reads the folder
        // of PNG frames.
        const std::string source = name == "moon-divx" ? (sequence / "frame.avi").string() : sequence.string();

        const std::vector<std::string> process = ProcessCommand(o, source, out);
        std::printf("   %s\n", CommandText(process).c_str());
        std::fflush(stdout);
        if (Spawn(process, dir / "process.log", r.processSeconds) != 0)
            throw std::runtime_error("corvane-cli process failed:" + LogTail(dir / "process.log"));
        fs::path stack;
        // When several files end in _stack.png, the last one in directory order is used.
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().filename().string().ends_with("_stack.png")) stack = entry.path();
        if (stack.empty()) throw std::runtime_error("no *_stack.png in " + out.string());

        const std::vector<TruthRow> truthRows = ReadTruthCsv(dir / "truth.csv");
        const Plane truth = ReadGreyPng(dir / "truth.png");
        const Plane result = ReadGreyPng(stack);
        if (result.width != truth.width || result.height != truth.height)
            throw std::runtime_error("the stack is " + std::to_string(result.width) + "x" +
                                     std::to_string(result.height) + ", the truth " + std::to_string(truth.width) +
                                     "x" + std::to_string(truth.height));
        const int n = static_cast<int>(truthRows.size());

        std::vector<FrameRow> frameRows;
        r.haveFramesCsv = fs::exists(out / "frames.csv");
        if (r.haveFramesCsv) {
            frameRows = ReadFramesCsv(out / "frames.csv");
            // A frames.csv with a different frame count from truth.csv would pair the wrong rows
            // in the statistics, so the case fails instead.
            if (static_cast<int>(frameRows.size()) != n)
                throw std::runtime_error("frames.csv has " + std::to_string(frameRows.size()) + " frames, truth.csv " +
                                         std::to_string(n));
            r.registration = MeasureRegistration(truthRows, frameRows);
            r.ranking = MeasureRanking(truthRows, frameRows);
            r.kept = r.ranking.kept;
        } else {
            // Without frames.csv, for example, 300 frames at 25 % give lround(75) = 75 kept,
            // clamped to 1 … n.
            r.kept = std::clamp(static_cast<int>(std::lround(KeepPercent(o.extra) / 100.0 * n)), 1, n);
        }
        // At least one frame: 300 frames give 30, and 4 frames give lround(0.4) = 0, raised to 1.
        r.tenPercent = std::max(1, static_cast<int>(std::lround(0.1 * n)));

        // The oracles: the truly sharpest frames at their true shifts onto frame 0.
        const std::vector<int> best = SharpestFrames(truthRows, r.kept);
        const std::vector<int> bestTen = SharpestFrames(truthRows, r.tenPercent);
        std::vector<int> wanted = best;
        wanted.insert(wanted.end(), bestTen.begin(), bestTen.end());
        // Both sets are loaded in one call; the two oracles then look frames up by number.
        const std::map<int, Plane> frames = LoadFrames(source, wanted);
        auto oracle = [&](const std::vector<int>& chosen) {
            std::vector<const Plane*> planes;
            std::vector<Shift> shifts;
            for (int f : chosen) {
                planes.push_back(&frames.at(f));
                // truthRows is in frame order after ByFrame, so truthRows[f] is frame f. Shifts
                // are taken relative to frame 0, whose position truth.png shows.
                shifts.push_back({truthRows[f].dx - truthRows[0].dx, truthRows[f].dy - truthRows[0].dy});
            }
            return OracleStack(planes, shifts);
        };
        const Rect region = Inner(truth, kBorder);
        r.result = ScoreAgainstTruth(result, truth, region);
        r.oracle = ScoreAgainstTruth(oracle(best), truth, region);
        r.oracleTen = ScoreAgainstTruth(oracle(bestTen), truth, region);
        r.ok = true;
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    return r;
}

// A failed case prints only its error. The registration and ranking lines appear only when
// frames.csv was read.
void PrintCase(const CaseResult& r) {
    if (!r.ok) {
        std::printf("   FAILED: %s\n", r.error.c_str());
        return;
    }
    std::printf("   make-sample %.1f s, process %.1f s; %d frames, %d kept%s\n", r.makeSeconds, r.processSeconds,
                r.frames, r.kept, r.haveFramesCsv ? "" : " (no frames.csv: kept count from --keep-percent)");
    auto line = [](const char* label, const ImageScore& s) {
        std::printf("   %-22s PSNR %6.2f dB   resolution %.4f cycles/px   registered at (%+.3f, %+.3f)\n", label, s.psnr,
                    s.resolution, s.shift.x, s.shift.y);
    };
    line("result", r.result);
    char label[64];
    std::snprintf(label, sizeof label, "oracle K=%d", r.kept);
    line(label, r.oracle);
    std::snprintf(label, sizeof label, "oracle K=%d (10 %%)", r.tenPercent);
    line(label, r.oracleTen);
    if (r.haveFramesCsv) {
        const RegistrationErrors& e = r.registration;
        std::printf("   registration RMS: sub-pixel %.3f px (median seeing, %d frames), %.3f px (kept, %d); "
                    "whole-pixel %.3f / %.3f px\n",
                    e.subPixelMedian, e.median, e.subPixelKept, e.kept, e.wholePixelMedian, e.wholePixelKept);
        std::printf("   ranking: %.1f %% of the kept frames are among the %d truly sharpest; Spearman(quality, -seeing) "
                    "%.3f\n",
                    r.ranking.keptOverlapPercent, r.kept, r.ranking.spearman);
    }
}

void PrintSummary(const std::vector<CaseResult>& results) {
    std::printf("\n== summary (scored over the frame without a %d px border; PSNR after registration and a "
                "gain/offset fit)\n",
                kBorder);
    std::printf("%-12s %4s | %7s %7s %6s | %6s %6s %5s | %6s %6s %6s %6s | %6s %6s | %6s\n", "case", "seed", "PSNR",
                "oracle", "diff", "res", "oracle", "ratio", "sub-md", "sub-kp", "int-md", "int-kp", "kept%", "rho",
                "time s");
    // The ratio is the result's resolution over the oracle's, or 0 when the oracle's is 0. For the
    // mean row it is taken from the averaged resolutions, not as a mean of the per-seed ratios.
    auto row = [](const std::string& name, const std::string& seed, const CaseResult& r) {
        std::printf("%-12s %4s | %7.2f %7.2f %+6.2f | %6.4f %6.4f %5.2f | ", name.c_str(), seed.c_str(), r.result.psnr,
                    r.oracle.psnr, r.result.psnr - r.oracle.psnr, r.result.resolution, r.oracle.resolution,
                    r.oracle.resolution > 0 ? r.result.resolution / r.oracle.resolution : 0.0);
        if (r.haveFramesCsv)
            std::printf("%6.3f %6.3f %6.3f %6.3f | %6.1f %6.3f | ", r.registration.subPixelMedian,
                        r.registration.subPixelKept, r.registration.wholePixelMedian, r.registration.wholePixelKept,
                        r.ranking.keptOverlapPercent, r.ranking.spearman);
        else
            std::printf("%6s %6s %6s %6s | %6s %6s | ", "-", "-", "-", "-", "-", "-");
        std::printf("%6.1f\n", r.processSeconds);
    };
    // Case names in the order they first occur, so the summary follows the --cases order.
    std::vector<std::string> names;
    for (const CaseResult& r : results)
        if (std::find(names.begin(), names.end(), r.name) == names.end()) names.push_back(r.name);
    for (const std::string& name : names) {
        CaseResult mean;
        // Starts true and stays true only if every successful seed had frames.csv; otherwise the
        // mean row shows dashes for those columns.
        mean.haveFramesCsv = true;
        int count = 0;
        for (const CaseResult& r : results) {
            if (r.name != name) continue;
            // Failed seeds are listed but left out of the mean and its count.
            if (!r.ok) {
                std::printf("%-12s %4llu | failed: %s\n", name.c_str(), r.seed, r.error.c_str());
                continue;
            }
            row(name, std::to_string(r.seed), r);
            ++count;
            mean.haveFramesCsv = mean.haveFramesCsv && r.haveFramesCsv;
            mean.result.psnr += r.result.psnr;
            mean.oracle.psnr += r.oracle.psnr;
            mean.result.resolution += r.result.resolution;
            mean.oracle.resolution += r.oracle.resolution;
            mean.registration.subPixelMedian += r.registration.subPixelMedian;
            mean.registration.subPixelKept += r.registration.subPixelKept;
            mean.registration.wholePixelMedian += r.registration.wholePixelMedian;
            mean.registration.wholePixelKept += r.registration.wholePixelKept;
            mean.ranking.keptOverlapPercent += r.ranking.keptOverlapPercent;
            mean.ranking.spearman += r.ranking.spearman;
            mean.processSeconds += r.processSeconds;
        }
        // A mean row is printed only when at least two seeds of the case succeeded.
        if (count < 2) continue;
        for (double* v : {&mean.result.psnr, &mean.oracle.psnr, &mean.result.resolution, &mean.oracle.resolution,
                          &mean.registration.subPixelMedian, &mean.registration.subPixelKept,
                          &mean.registration.wholePixelMedian, &mean.registration.wholePixelKept,
                          &mean.ranking.keptOverlapPercent, &mean.ranking.spearman, &mean.processSeconds})
            *v /= count;
        row(name, "mean", mean);
    }
    std::printf("columns: PSNR of the result and of the oracle (the same number of truly sharpest frames at their true\n"
                "shifts) and their difference; resolution (cycles/px where less than half of the truth passes) of both\n"
                "and their ratio; registration RMS in px, sub-pixel and whole-pixel, over the frames of median seeing\n"
                "(40th-60th percentile) and the kept frames; kept frames among the truly sharpest (%%); Spearman of\n"
                "quality vs -seeing; wall time of the process command.\n");
}

}  // namespace
}  // namespace corvane::bench

// Exit codes are 2 for bad arguments, 0 for --help, and the self-check's own result with
// --self-check. Failed cases are reported in the printed output only, and the exit status stays 0.
int main(int argc, char** argv) {
    using namespace corvane::bench;
    std::optional<Options> options;
    try {
        options = Parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "result_quality: %s\n%s", e.what(), kUsage);
        return 2;
    }
    if (!options) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options->selfCheck) return RunSelfCheck();

    const Options& o = *options;
    std::printf("result_quality: %d frames of %dx%d, seeing %.1f..%.1f px, seeds", o.frames, o.width, o.height,
                kSeeingMin, kSeeingMax);
    for (unsigned long long s : o.seeds) std::printf(" %llu", s);
    // SOURCE and OUT are placeholders for the per-case paths that RunCase fills in.
    std::printf("\nprocess command: %s\n",
                CommandText(ProcessCommand(o, "SOURCE", "OUT")).c_str());
    const auto started = std::chrono::steady_clock::now();
    std::vector<CaseResult> results;
    for (const std::string& name : o.cases) {
        for (unsigned long long seed : o.seeds) {
            results.push_back(RunCase(o, name, seed));
            PrintCase(results.back());
            std::fflush(stdout);
        }
    }
    PrintSummary(results);
    std::printf("total %.0f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (o.keepDir.empty()) {
        std::error_code ec;
        // remove, not remove_all, deletes the per-process parent only once every case's Cleanup
        // has emptied it. Any error is kept in ec and ignored.
        std::filesystem::remove(std::filesystem::temp_directory_path() /
                                    ("corvane-result-quality-" + std::to_string(getpid())),
                                ec);
    }
    return 0;
}
