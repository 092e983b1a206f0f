/*
 * Implements the process command: the options are parsed, the inputs split into jobs, and each job
 * is run through the full pipeline by a fresh Engine. A job reads and calibrates its frames; for a
 * sequence it then picks an alignment feature and a quality method, places alignment points if
 * wanted, aligns, picks the frames to keep, optionally builds a reference and optimises, saves a
 * project, stacks, and writes a per-frame table. Every job then saves its stack and a
 * wavelet-sharpened result, shaped by the finishing options. A failing job does not stop the ones
 * after it.
 */
#include "ProcessCommand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "CliPipeline.h"
#include "FinishOptions.h"
#include "ProgressHost.h"
#include "WaveletCommand.h"
#include "engine/Engine.h"
#include "input/SourceTypes.h"
#include "multipoint/PointOptimiser.h"
#include "multipoint/PointSelection.h"
#include "project/ProjectFile.h"
#include "registration/Alignment.h"
#include "registration/AutoFeature.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "registration/Optimiser.h"
#include "registration/Quality.h"
#include "registration/Ranking.h"
#include "registration/Reference.h"
#include "stacking/StackOutputs.h"
#include "stacking/Stacking.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

struct ProcessOptions {
    std::vector<std::string> inputs;
    Finishing finishing;  // colours, tone and geometry of the sharpened result
    std::string outputFolder;
    // Used whenever lowestQuality is negative, and always when alignment points are on.
    double keepPercent = 10;        // measured on generated sequences against their truth (README)
    // -1 means unused. --keep-percent sets it back to -1, so of the two options the one given last
    // decides, outside alignment points.
    double lowestQuality = -1;      // keep the frames above this share of the best quality
    int box = 0;                    // align box side; 0 lets the feature choice size it
    std::string feature = "auto";   // auto, gravity or X,Y
    int featureX = 0, featureY = 0;
    // From --optimize. Without alignment points, the default of 0 runs a fast optimisation even
    // when --optimize is not given.
    int optimize = 0;               // -1 off, 0 fast, S exhaustive over ±S
    bool optimizeGiven = false;     // alignment points are optimised only when asked (README)
    int reference = 0;              // frames of a reference stack (0: none)
    std::string format = "png16";
    int quality = -1;               // QualityMethodCombo item; −1 chooses by the source
    bool subpixel = true;           // sub-pixel alignment and stacking
    std::string taper = "auto";     // taper the align box's edges: on, off, auto (on a surface)
    std::string framesCsv;          // where the per-frame table goes ("" for none)
    std::string saveProject;        // --save-project: the registration saved as a project ("" for none)
    // Alignment points: "off", "on" (placed on the detail), "auto" (on a surface, not on a
    // disc) or a placement of align --points (matrix:…, estimate:N).
    std::string points = "auto";
    bool quiet = false;
    double sigma = 0;               // two-pass sigma clipping at K standard deviations (0: plain stack)
    WaveletOptions wavelet;
    CalibrationOptions calibration;  // --dark, --flat, --bias, --debayer
    EnlargeOptions enlarge;          // --drizzle F, --resample F
};

// One run of the pipeline: a video or SER file, or a sequence of stills.
struct Job {
    std::vector<std::string> files;
    std::string stem;      // output names start with it
    fs::path folder;       // where the outputs go
};

// The box for a feature given by hand without --box.
constexpr int kDefaultBox = 128;
// "Gradient2", the window's default, ranks uncompressed frames well.
constexpr int kDefaultQuality = 5;

// Printed when no input is given, or when both a wavelet scheme and weights are given.
const char* kUsage =
    "usage: corvane-cli process INPUT... [-o DIR] [--keep-percent P | --lowest-quality PCT] [--box N|auto]\n"
    "       [--feature X,Y|auto|gravity] [--subpixel on|off] [--taper auto|on|off]\n"
    "       [--optimize fast|exhaustive:S|off] [--reference N] [--points off|on|auto|matrix:S|estimate:N|FILE.cap]\n"
    "       [--scheme FILE.cwv | --weights w1,...,w6] [--linear STEP,INC | --dyadic] [--denoise PCT]\n"
    "       [--quality METHOD] [--format png16|tif|fit|bmp|jpg] [--frames-csv FILE] [--save-project FILE] [--sigma K]\n"
    "       [--quiet]"
    "       [--drizzle F [--pixfrac P] | --resample F]\n"
    "       [--dark FILE] [--flat FILE] [--bias LEVEL] [--debayer RGGB|GRBG|GBRG|BGGR|off]\n"
    "       [--rgb-align auto|RX,RY,BX,BY] [--gamma G | --curve FILE.cgs] [--saturation S] [--rotate DEG]\n"
    "       [--flip h|v|hv] [--crop X,Y,W,H] [--resize F]\n";

bool Parse(const std::vector<std::string>& args, ProcessOptions& o, std::FILE* err) {
    for (size_t i = 0; i < args.size(); ++i) {
        bool ok = true;
        // The shared parsers are tried in this order, and the first to recognise the word takes it
        // along with its value.
        if (ParseWaveletOption(args, i, o.wavelet, ok, err) || ParseCalibrationOption(args, i, o.calibration, ok, err) ||
            ParseEnlargeOption(args, i, o.enlarge, ok, err) || ParseFinishingOption(args, i, o.finishing, ok, err, "process")) {
            if (!ok) return false;
            continue;
        }
        const std::string& a = args[i];
        // Advances i onto the value. It returns null and prints a message when the option is the
        // last word.
        auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                std::fprintf(err, "corvane-cli process: %s needs a value\n", a.c_str());
                return nullptr;
            }
            return &args[++i];
        };
        auto bad = [&](const char* what) {
            std::fprintf(err, "corvane-cli process: %s\n", what);
            return false;
        };
        if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a == "-o" || a == "--output") {
            const std::string* v = value();
            if (!v) return false;
            o.outputFolder = *v;
        } else if (a == "--keep-percent") {
            const std::string* v = value();
            if (!v) return false;
            // Written as !(in range) so that a NaN value is rejected as well.
            if (!ParseNumber(*v, o.keepPercent) || !(o.keepPercent > 0 && o.keepPercent <= 100))
                return bad("--keep-percent takes a percentage above 0 up to 100");
            o.lowestQuality = -1;
        } else if (a == "--lowest-quality") {
            const std::string* v = value();
            if (!v) return false;
            if (!ParseNumber(*v, o.lowestQuality) || !(o.lowestQuality >= 0 && o.lowestQuality <= 100))
                return bad("--lowest-quality takes a percentage 0..100");
        } else if (a == "--box") {
            const std::string* v = value();
            if (!v) return false;
            if (*v == "auto")
                o.box = 0;
            else if (!ParseInt(*v, o.box) || (o.box != 32 && o.box != 64 && o.box != 128 && o.box != 256 && o.box != 512))
                return bad("--box takes 32, 64, 128, 256, 512 or auto");
        } else if (a == "--points") {
            const std::string* v = value();
            if (!v) return false;
            // Parsed here only to check the value; the text is kept and parsed again in RunJob.
            AlignOptions check;
            if (*v != "off" && *v != "on" && *v != "auto" && !ParsePointsMode(*v, check))
                return bad("--points takes off, on, auto, matrix:SPACING, matrix:NXxNY or estimate:N");
            o.points = *v;
        } else if (a == "--taper") {
            const std::string* v = value();
            if (!v) return false;
            if (*v != "on" && *v != "off" && *v != "auto") return bad("--taper takes on, off or auto");
            o.taper = *v;
        } else if (a == "--subpixel") {
            const std::string* v = value();
            if (!v) return false;
            if (*v != "on" && *v != "off") return bad("--subpixel takes on or off");
            o.subpixel = *v == "on";
        } else if (a == "--feature") {
            const std::string* v = value();
            if (!v) return false;
            o.feature = *v;
            // A value other than auto or gravity must be X,Y. It is stored as "point" with the
            // coordinates in featureX and featureY, and negative values are not refused here.
            if (*v != "auto" && *v != "gravity") {
                const size_t comma = v->find(',');
                if (comma == std::string::npos || !ParseInt(v->substr(0, comma), o.featureX) ||
                    !ParseInt(v->substr(comma + 1), o.featureY))
                    return bad("--feature takes X,Y in frame pixels, auto or gravity");
                o.feature = "point";
            }
        } else if (a == "--optimize") {
            const std::string* v = value();
            if (!v) return false;
            if (!ParseOptimizeMode(*v, o.optimize)) return bad("--optimize takes fast, exhaustive:S (S = 1..10) or off");
            o.optimizeGiven = true;
        } else if (a == "--reference") {
            const std::string* v = value();
            if (!v) return false;
            if (!ParseInt(*v, o.reference) || o.reference < 2) return bad("--reference takes a number of frames (2 or more)");
        } else if (a == "--quality") {
            const std::string* v = value();
            if (!v) return false;
            // A fresh Controls serves only to look the name up. A negative answer means the name
            // is unknown.
            Controls names;
            o.quality = *v == "auto" ? -1 : QualityMethodByName(*v, names);
            if (o.quality < 0 && *v != "auto") return bad("unknown quality method (see corvane-cli --help)");
        } else if (a == "--sigma") {
            const std::string* v = value();
            if (!v) return false;
            if (!ParseNumber(*v, o.sigma) || !(o.sigma >= 0.01 && o.sigma <= 8))
                return bad("--sigma takes a number of standard deviations 0.01..8");
        } else if (a == "--save-project") {
            const std::string* v = value();
            if (!v) return false;
            o.saveProject = *v;
        } else if (a == "--frames-csv") {
            const std::string* v = value();
            if (!v) return false;
            o.framesCsv = *v;
        } else if (a == "--format") {
            const std::string* v = value();
            if (!v) return false;
            // png and png16 are the same format; both get the .png extension.
            if (*v != "png16" && *v != "png" && *v != "tif" && *v != "fit" && *v != "bmp" && *v != "jpg")
                return bad("--format takes png16, tif, fit, bmp or jpg");
            o.format = *v;
        } else if (a.starts_with("-")) {
            std::fprintf(err, "corvane-cli process: unknown option %s\n", a.c_str());
            return false;
        } else {
            o.inputs.push_back(a);
        }
    }
    // Weights and a scheme file exclude each other.
    if (o.inputs.empty() || (!o.wavelet.scheme.empty() && o.wavelet.haveWeights)) {
        std::fputs(kUsage, err);
        return false;
    }
    return true;
}

// Decided from the extension alone, without reading the file.
bool IsStill(const std::string& path) {
    const SourceType t = TypeFromExtension(path);
    return t == kTypeBmp || t == kTypeFits || t == kTypeJpeg || t == kTypeTiff || t == kTypePng || t == kTypeRaw;
}

// Videos and SER files are jobs of their own; a folder is a job of its stills; loose
// stills together form one job.
bool MakeJobs(const ProcessOptions& o, std::vector<Job>& jobs, std::FILE* err) {
    // Stills named one by one are gathered here and form one job, which comes after all other
    // jobs.
    Job loose;
    for (const std::string& input : o.inputs) {
        std::error_code ec;
        // A folder job takes only the regular files with still extensions directly inside it,
        // sorted by path, so frames follow name order.
        if (fs::is_directory(input, ec)) {
            Job job;
            for (const auto& entry : fs::directory_iterator(input, ec))
                if (entry.is_regular_file() && IsStill(entry.path().string())) job.files.push_back(entry.path().string());
            std::sort(job.files.begin(), job.files.end());
            if (job.files.empty()) {
                std::fprintf(err, "corvane-cli process: %s holds no pictures\n", input.c_str());
                return false;
            }
            // "a/b/" normalises to a path whose file name is empty, and "." keeps ".". In that
            // case the name of the folder itself is used: "." run in /data/moon gives the stem
            // "moon".
            job.stem = fs::path(input).lexically_normal().filename().string();
            if (job.stem.empty() || job.stem == ".") job.stem = fs::absolute(input).parent_path().filename().string();
            // Without -o, the outputs of a folder job go into that folder.
            job.folder = o.outputFolder.empty() ? fs::path(input) : fs::path(o.outputFolder);
            jobs.push_back(job);
            continue;
        }
        if (!fs::is_regular_file(input, ec)) {
            std::fprintf(err, "corvane-cli process: %s does not exist\n", input.c_str());
            return false;
        }
        if (TypeFromExtension(input) == kTypeUnknown) {
            std::fprintf(err, "corvane-cli process: %s is not a video, SER file or picture Corvane reads\n", input.c_str());
            return false;
        }
        if (IsStill(input)) {
            loose.files.push_back(input);
            continue;
        }
        // Each video or SER file becomes a job of its own, named after the file without its
        // extension.
        Job job;
        job.files = {input};
        job.stem = fs::path(input).stem().string();
        job.folder = o.outputFolder.empty() ? fs::absolute(input).parent_path() : fs::path(o.outputFolder);
        jobs.push_back(job);
    }
    if (!loose.files.empty()) {
        // The loose job is named after its first still and writes next to it, unless -o is given.
        loose.stem = fs::path(loose.files.front()).stem().string();
        loose.folder = o.outputFolder.empty() ? fs::absolute(loose.files.front()).parent_path() : fs::path(o.outputFolder);
        jobs.push_back(loose);
    }
    return true;
}

std::string Extension(const std::string& format) {
    if (format == "png16" || format == "png") return ".png";
    // Any other format becomes its own extension: "fit" gives ".fit".
    return "." + format;
}

// The per-frame table of a job: whole-pixel and sub-pixel shift, quality, rank and
// whether the frame went into the stack.
void WriteFramesCsv(const ProcessingState& s, const fs::path& path) {
    // Inverts the ranking: rankOf[frame] is that frame's place in rankList, or -1 for a frame it
    // does not hold. Out-of-range frame indices are skipped.
    std::vector<int> rankOf(s.lastFrameIndex + 1, -1);
    for (int r = 0; r <= s.lastFrameIndex && r < static_cast<int>(s.rankList.size()); ++r) {
        const int f = s.rankList[r].frameIndex;
        if (f >= 0 && f <= s.lastFrameIndex) rankOf[f] = r;
    }
    std::vector<char> stacked(s.lastFrameIndex + 1, 0);
    for (int f : s.StackFrameList)
        if (f >= 0 && f <= s.lastFrameIndex) stacked[f] = 1;
    // The table is written through WriteFileAtomically; a Failure from it is caught by RunJob.
    WriteFileAtomically(path, [&](std::FILE* file) {
        std::fprintf(file, "frame,dx,dy,sx,sy,quality,rank,kept\n");
        for (int i = 0; i <= s.lastFrameIndex; ++i) {
            const PointResult& p = s.frames.point(i, 0);
            // Columns sx and sy add the frame's sub-pixel shift to the whole-pixel shift of point
            // 0.
            std::fprintf(file, "%d,%d,%d,%.4f,%.4f,%.6g,%d,%d\n", i, p.dx, p.dy, p.dx + s.frames[i].shiftX,
                         p.dy + s.frames[i].shiftY, p.quality, rankOf[i], stacked[i]);
        }
    });
}

// Where a job's frame table goes: the given name for one job, the job's stem in front
// of it when several jobs share the option.
fs::path FramesCsvPath(const ProcessOptions& o, const Job& job, size_t jobs) {
    // With --frames-csv out/f.csv and jobs named moon and sun, the tables go to out/moon_f.csv and
    // out/sun_f.csv.
    const fs::path given(o.framesCsv);
    if (jobs <= 1) return given;
    return given.parent_path() / (job.stem + "_" + given.filename().string());
}

// The registration of a job saved as a project (after optimising, before stacking): the
// given name for one job, the job's stem in front of it when several jobs share it.
bool SaveProjectOfJob(Context& ctx, const ProcessOptions& o, const Job& job, size_t jobs, std::FILE* err) {
    if (o.saveProject.empty()) return true;
    fs::path base = ProjectBase(o.saveProject);
    if (jobs > 1) base = base.parent_path() / (job.stem + "_" + base.filename().string());
    std::error_code ec;
    // The project's folder is created first; an error there is ignored, and any failure shows up
    // in ProjectSaving.
    if (!base.parent_path().empty()) fs::create_directories(base.parent_path(), ec);
    if (!ProjectSaving(ctx, base)) return false;
    if (!o.quiet) std::fprintf(err, "project      %s.C5P\n", base.string().c_str());
    return true;
}

// The pipeline for one job; returns the exit status.
int RunJob(const Job& job, const ProcessOptions& o, size_t jobCount, std::FILE* out, std::FILE* err) {
    // Each job gets its own engine and host, so no settings carry over from one job to the next.
    ProgressHost host(err, o.quiet);
    Engine engine(host);
    Context& ctx = engine.context();
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    s.batchMode = true;
    s.silentFiles = job.files;
    std::error_code ec;
    fs::create_directories(job.folder, ec);
    // The error code from create_directories is not read; whether the folder now exists decides.
    if (!fs::is_directory(job.folder)) {
        std::fprintf(err, "corvane-cli process: cannot create the output folder %s\n", job.folder.c_str());
        return 1;
    }
    const std::string ext = Extension(o.format);
    const fs::path stackPath = fs::absolute(job.folder / (job.stem + "_stack" + ext));
    // For a job named jupiter with --format tif, the outputs are jupiter_stack.tif and
    // jupiter_sharpened.tif.
    const fs::path resultPath = fs::absolute(job.folder / (job.stem + "_sharpened" + ext));
    if (!o.quiet) std::fprintf(err, "%s: %zu file(s)\n", job.stem.c_str(), job.files.size());

    host.stage("Reading");
    ApplyDebayerBeforeSelection(engine, o.calibration);
    const SelectionOutcome selected = engine.Select(job.files);
    host.endStage();
    if (selected != SelectionOutcome::Sequence && selected != SelectionOutcome::SingleImage) {
        std::fprintf(err, "corvane-cli process: %s could not be read as frames\n", job.files.front().c_str());
        return 1;
    }
    if (!ApplyCalibration(engine, o.calibration, err)) return 1;
    // Every stack of the job runs the two sigma passes.
    if (o.sigma > 0) c.Statisticspin.setValue(o.sigma);
    c.ActiveSigmastack.checked = o.sigma > 0;
    ApplyEnlarge(c, o.enlarge);
    const int frames = s.frameCount;
    // A single image skips the whole sequence branch and is saved and sharpened as it stands,
    // counted as one kept frame.
    int kept = 1;
    if (selected == SelectionOutcome::Sequence) {
        c.SubpixelAlign.checked = c.SubpixelStack.checked = o.subpixel;
        host.stage("Feature");
        AutoFeatureChoice choice;
        bool featured = false;
        // A --box is set before the feature is chosen, and auto choice is given the same box.
        if (o.box > 0) Change_FFTGroup(ctx, BoxItem(o.box));
        if (o.feature == "auto") {
            AutoFeatureOptions options;
            options.box = o.box;
            featured = ChooseAutoFeature(ctx, choice, options);
        } else if (o.feature == "gravity") {
            featured = ChooseGravityFeature(ctx, choice);
        } else {
            // A point given by hand without --box uses a 128 box. The box then reported is the
            // workspace's actual size, ctx.fft->N.
            if (o.box == 0) Change_FFTGroup(ctx, BoxItem(kDefaultBox));
            featured = ChooseFeature(ctx, o.featureX, o.featureY);
            choice.kind = AutoFeatureKind::Detail;
            choice.x = o.featureX;
            choice.y = o.featureY;
            choice.box = ctx.fft->N;
            choice.description = "the given point at (" + std::to_string(choice.x) + "," + std::to_string(choice.y) +
                                 "), box " + std::to_string(choice.box);
        }
        host.endStage();
        if (!featured) {
            std::fprintf(err, "corvane-cli process: no alignment feature could be taken (try --feature X,Y or a smaller --box)\n");
            return 1;
        }
        // A box on a surface cuts through detail at its borders, which stay put while the
        // surface moves; tapered, they no longer pull the peak. A centred disc with dark sky
        // around it registers best untapered.
        const bool taper = o.taper == "on" || (o.taper == "auto" && choice.kind == AutoFeatureKind::Detail);
        if (taper != c.TaperAlignbox.checked) {
            c.TaperAlignbox.checked = taper;
            TaperAlignboxChange(ctx);
        }
        if (!o.quiet)
            std::fprintf(err, "feature      %s%s\n", choice.description.c_str(), taper ? ", edges tapered" : "");
        // Block artefacts of a lossy video would pass for detail with the default method.
        const int method = o.quality >= 0 ? o.quality : (s.lossyVideo ? kBlockRobustQuality : kDefaultQuality);
        // The method is changed only when it differs from the current one.
        if (method != c.QualityMethodCombo.itemIndex) ChangeQualityMethod(ctx, method);
        if (!o.quiet) std::fprintf(err, "quality      %s%s\n", c.QualityMethodCombo.text().c_str(),
                                   s.lossyVideo && o.quality < 0 ? " (lossy video)" : "");

        // Alignment points on a surface (or wherever asked): each part of the frame is
        // registered, and stacked from the frames sharpest there, on its own.
        const bool points = o.points == "on" || (o.points == "auto" && choice.kind == AutoFeatureKind::Detail) ||
                            (o.points != "off" && o.points != "auto" && o.points != "on");
        if (points) {
            if (o.reference > 0 && !o.quiet)
                std::fprintf(err, "note: no reference is made with alignment points (--points off for one)\n");
            host.stage("Points");
            AlignOptions placement;
            // on and auto both use the auto placement. Parse already checked the value, so status
            // 2 here is not expected.
            if (!ParsePointsMode(o.points == "on" || o.points == "auto" ? "auto" : o.points, placement)) return 2;
            // In quiet mode the placement notes go to /dev/null instead of err.
            std::FILE* notes = o.quiet ? std::fopen("/dev/null", "w") : nullptr;
            const int status = PlaceAlignmentPoints(engine, placement, notes ? notes : err);
            if (notes) std::fclose(notes);
            host.endStage();
            if (status != 0) return status;
        }

        host.stage("Aligning");
        if (!AlignAll(ctx)) return 1;
        host.endStage(frames);

        if (points) {
            // The kept count is rounded from the percentage and clamped to 1..frames: 10% of 437
            // frames is 43.7, so 44 frames.
            const int keep = std::clamp(static_cast<int>(std::lround(o.keepPercent / 100.0 * frames)), 1, frames);
            ChangePreviewSlider(ctx, frames - 1);
            Setlimit(ctx);
            c.StackSlider.tag = s.limitIndex;
            // The stack slider spans up to limitIndex, and its position is the kept count less
            // one, but never past limitIndex.
            c.StackSlider.position = std::min(keep - 1, s.limitIndex);
            c.Seams.checked = true;
            kept = keep;
            // With points, optimising runs only when --optimize was given and is not off.
            if (o.optimizeGiven && o.optimize >= 0) {
                host.stage("Optimizing");
                c.FastOptim.checked = o.optimize <= 0;
                if (o.optimize > 0) c.SearchArea.setValue(o.optimize);
                // The stack follows here, not from the optimiser's own chain.
                c.MultiOptimtoWavelet.checked = c.AutoProcess.checked = false;
                if (!OptimiseAllPoints(ctx)) return 1;
                host.endStage(kept);
            } else {
                SetEveryPointsLimits(ctx);
            }
            // The project holds the registration as optimised, before stacking.
            if (!SaveProjectOfJob(ctx, o, job, jobCount, err)) return 1;
            host.stage("Stacking");
            if (!Start_Stacking(ctx)) return 1;
            host.endStage(s.stackedFrames);
        } else {
            // A quality threshold takes precedence over the percentage when both are set.
            if (o.lowestQuality >= 0) {
                OptimizeQualitySpinChange(ctx, o.lowestQuality);
            } else {
                const int keep = std::clamp(static_cast<int>(std::lround(o.keepPercent / 100.0 * frames)), 1, frames);
                ChangePreviewSlider(ctx, keep - 1);
            }
            Setlimit(ctx);
            // Setlimit sets limitIndex from the preview slider or the threshold, so the kept count
            // is read back from it.
            kept = s.limitIndex + 1;
            c.StackSlider.position = c.StackSlider.tag = s.limitIndex;
            c.FastOptim.checked = o.optimize <= 0;
            if (o.optimize > 0) c.SearchArea.setValue(o.optimize);

            // A reference stack of that many frames is built before optimising.
            if (o.reference > 0) {
                host.stage("Reference");
                c.Refframes.setValue(o.reference);
                RefframesChange(ctx);
                if (!Make_Reference(ctx)) return 1;
                host.endStage();
            }
            if (o.optimize >= 0) {
                host.stage("Optimizing");
                if (!Optimize_Alignpoint(ctx)) return 1;
                host.endStage(kept);
            }
            if (!SaveProjectOfJob(ctx, o, job, jobCount, err)) return 1;
            host.stage("Stacking");
            // The stack range is set again from limitIndex as it stands after the reference and
            // optimising steps.
            c.StackSlider.position = c.StackSlider.tag = s.limitIndex;
            if (!Start_Stacking(ctx)) return 1;
            host.endStage(s.stackedFrames);
        }
        // A frame table is written only for sequences.
        if (!o.framesCsv.empty()) {
            try {
                WriteFramesCsv(s, FramesCsvPath(o, job, jobCount));
            } catch (const Failure& f) {
                std::fprintf(err, "%s: %s\n", Printable(f.title()).c_str(), Printable(f.text()).c_str());
                return 1;
            }
        }
    }

    host.stage("Saving");
    bool known = false;
    const StackSaveType stackType = StackSaveTypeFromName(stackPath.string(), &known);
    // The stack is always saved, in the format of its file name. An empty list of written files
    // means failure.
    std::vector<fs::path> written = SaveStackImage(ctx, stackType, stackPath.string());
    host.endStage();
    if (written.empty()) return 1;

    host.stage("Sharpening");
    WaveletOptions w = o.wavelet;
    // When neither weights nor a scheme were given, default weights are used.
    if (w.scheme.empty() && !w.haveWeights) {
        // A moderate sharpening of the three finest scales.
        w.haveWeights = true;
        w.weights = {2.5, 1.8, 1.3, 1.0, 1.0, 1.0};
    }
    std::FILE* quietErr = o.quiet ? std::fopen("/dev/null", "w") : nullptr;
    // In quiet mode the printed colour shifts go to /dev/null. Failure to read a curve file stops
    // the job with status 1.
    int status = PrepareFinishing(engine, o.finishing, quietErr ? quietErr : err, err) ? 0 : 1;
    // A result that is not reshaped is written by SharpenAndSave, which adds its files to written.
    if (status == 0 && !o.finishing.reshapes()) {
        status = SharpenAndSave(engine, w, resultPath.string(), out, quietErr ? quietErr : err, &written);
    } else if (status == 0 && !FinishedTypeKnown(resultPath)) {
        std::fprintf(err, "corvane-cli process: a turned, flipped, cropped, resized or saturated result is written "
                          "as png16, tif, bmp or jpg\n");
        // Status 2 is reserved here for a format the shaped result cannot be written in.
        status = 2;
    } else if (status == 0) {
        // The sharpened result turned, cropped or resized is written whole here.
        status = Sharpen(engine, w);
        try {
            if (status == 0) {
                WriteFinished(resultPath, ShapeFinished(engine, o.finishing));
                written.push_back(resultPath);
            }
        } catch (const Failure& f) {
            std::fprintf(err, "corvane-cli process: %s\n", f.text().c_str());
            status = 1;
        }
    }
    if (quietErr) std::fclose(quietErr);
    // A failed sharpening returns before its stage is ended, so no summary is printed.
    if (status != 0) return status;
    host.endStage();

    // out lists only the written paths, one per line; everything else goes to err.
    for (const auto& p : written) std::fprintf(out, "%s\n", p.string().c_str());
    if (!o.quiet) {
        double total = 0;
        // The stacked count is shown as at least 1, which covers a single image.
        std::fprintf(err, "summary: %d frames read, %d kept, %d stacked; ", frames, kept, std::max(s.stackedFrames, 1));
        for (const auto& t : host.times()) {
            std::fprintf(err, "%s %.2f s, ", t.name.c_str(), t.seconds);
            total += t.seconds;
        }
        std::fprintf(err, "total %.2f s\n", total);
        for (const auto& p : written) std::fprintf(err, "  wrote %s\n", p.string().c_str());
    }
    return 0;
}

}  // namespace

int RunProcess(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    ProcessOptions o;
    // Bad options give status 2 before any job starts, and a bad input gives status 1.
    if (!Parse(args, o, err)) return 2;
    std::vector<Job> jobs;
    if (!MakeJobs(o, jobs, err)) return 1;
    int status = 0;
    // Every job runs, even after a failure. The status returned is that of the last job that
    // failed, or 0.
    for (const Job& job : jobs) {
        const int s = RunJob(job, o, jobs.size(), out, err);
        if (s != 0) {
            std::fprintf(err, "corvane-cli process: %s stopped\n", job.stem.c_str());
            status = s;
        }
    }
    return status;
}

}  // namespace corvane
