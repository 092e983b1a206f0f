/*
 * Turns a command's arguments into an AlignOptions and drives the engine's registration from it.
 * ParseAlignArgs walks the arguments once. It hands the stack-only and calibration options to
 * their own parsers and the points and optimize values to ParsePointsMode and ParseOptimizeMode,
 * then rejects conflicting or missing choices. AlignSource then sets controls on the engine and
 * selects the files. It either loads a saved project's registration or chooses a box and a target
 * (alignment points through PlaceAlignmentPoints, the centre of gravity, or one feature) before
 * running AlignAll. All steps work on the one engine's context, state and controls.
 */
#include "CliPipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "engine/Engine.h"
#include "registration/Alignment.h"
#include "multipoint/PointEditing.h"
#include "multipoint/PointsFile.h"
#include "project/ProjectFile.h"
#include "registration/Quality.h"
#include "state/Rounding.h"
#include "state/TextUtil.h"

namespace corvane {

namespace fs = std::filesystem;

// Text that parses as an integer is taken as an item index and checked against
// kQualityMethodCount. Any other text is matched against the combo's item names with case, spaces,
// hyphens and underscores ignored, so "human-visual" and "Human Visual" both squeeze to
// "humanvisual".
int QualityMethodByName(const std::string& name, const Controls& c) {
    auto squeeze = [](const std::string& t) {
        std::string r;
        for (char ch : ToLower(t))
            if (ch != ' ' && ch != '-' && ch != '_') r += ch;
        return r;
    };
    int index;
    // An out-of-range number such as -1 gives -1 at once, without trying the names.
    if (ParseInt(name, index)) return index >= 0 && index < kQualityMethodCount ? index : -1;
    // The first item whose squeezed name matches wins; no match gives -1.
    for (size_t i = 0; i < c.QualityMethodCombo.items.size(); ++i)
        if (squeeze(c.QualityMethodCombo.items[i]) == squeeze(name)) return static_cast<int>(i);
    return -1;
}

// Each argument is tried first by the stack-only parsers (wavelet, enlarge, video), then by the
// calibration parser, then by the options below; a word not starting with "-" is a source file.
// The first problem is printed and ends the parse with false; the checks after the loop reject
// combinations.
bool ParseAlignArgs(const std::string& command, const std::vector<std::string>& args, AlignOptions& o, std::FILE* err) {
    const bool stack = command == "stack";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Returns the next argument and advances i past it, so the loop does not see the value
        // again; at the end of args it prints that the option needs a value and returns null.
        auto value = [&](const char* name) -> const std::string* {
            if (i + 1 >= args.size()) {
                std::fprintf(err, "corvane-cli align: %s needs a value\n", name);
                return nullptr;
            }
            return &args[++i];
        };
        if (stack) {
            bool ok = true;
            // These helpers return true when args[i] was theirs, having moved i past any value; ok
            // false then means the value was wrong and they have already printed why.
            if (ParseWaveletOption(args, i, o.wavelet, ok, err) || ParseEnlargeOption(args, i, o.enlarge, ok, err) ||
                ParseVideoOutputOption(args, i, o.video, ok, err)) {
                if (!ok) return false;
                continue;
            }
        }
        {
            bool ok = true;
            if (ParseCalibrationOption(args, i, o.calibration, ok, err)) {
                if (!ok) return false;
                continue;
            }
        }
        if (a == "--gravity") {
            o.gravity = true;
        } else if (a == "--subpixel") {
            o.subpixel = true;
        } else if (a == "--taper") {
            o.taper = true;
        } else if (a == "--feature") {
            const std::string* v = value("--feature");
            if (!v) return false;
            const size_t comma = v->find(',');
            // "--feature 310,240" gives x 310 and y 240; a missing comma or a half that is not an
            // integer is rejected.
            if (comma == std::string::npos || !ParseInt(v->substr(0, comma), o.x) || !ParseInt(v->substr(comma + 1), o.y)) {
                std::fprintf(err, "corvane-cli align: --feature takes X,Y in frame pixels\n");
                return false;
            }
            o.haveFeature = true;
        } else if (a == "--box") {
            const std::string* v = value("--box");
            if (!v) return false;
            if (!ParseInt(*v, o.box) || (o.box != 32 && o.box != 64 && o.box != 128 && o.box != 256 && o.box != 512)) {
                std::fprintf(err, "corvane-cli align: --box takes 32, 64, 128, 256 or 512\n");
                return false;
            }
        } else if (a == "--quality") {
            const std::string* v = value("--quality");
            if (!v) return false;
            Controls names;
            // The item names come from a default-constructed Controls, not from any engine.
            o.quality = QualityMethodByName(*v, names);
            if (o.quality < 0) {
                std::fprintf(err, "corvane-cli: unknown quality method %s (Classic, Human Visual, Compress, Local contrast, "
                                  "Gradient, Gradient2, BlurDif, Deviation, DLL, Smooth gradient)\n", v->c_str());
                return false;
            }
        } else if (a == "--lowest-quality") {
            const std::string* v = value("--lowest-quality");
            if (!v) return false;
            if (!ParseNumber(*v, o.lowestQuality) || o.lowestQuality < 0 || o.lowestQuality > 100) {
                std::fprintf(err, "corvane-cli: --lowest-quality takes a percentage 0..100\n");
                return false;
            }
        } else if (a == "--points") {
            const std::string* v = value("--points");
            if (!v) return false;
            if (!ParsePointsMode(*v, o)) {
                std::fprintf(err, "corvane-cli align: --points takes auto, matrix:SPACING (8 or more pixels), "
                                  "matrix:NXxNY (1..20 each) or estimate:N (2..500 points)\n");
                return false;
            }
        } else if (a == "--points-track") {
            const std::string* v = value("--points-track");
            if (!v) return false;
            if (*v != "master" && *v != "own") {
                std::fprintf(err, "corvane-cli align: --points-track takes master or own\n");
                return false;
            }
            o.followMaster = *v == "master";
        } else if (a == "--max-drift") {
            const std::string* v = value("--max-drift");
            if (!v) return false;
            if (!ParseInt(*v, o.maxDrift) || o.maxDrift < 0 || o.maxDrift > 200) {
                std::fprintf(err, "corvane-cli align: --max-drift takes 0..200 pixels (200: no limit)\n");
                return false;
            }
        } else if (stack && a == "--seams") {
            const std::string* v = value("--seams");
            if (!v) return false;
            if (!ParseInt(*v, o.seams) || o.seams < 0 || o.seams > 50) {
                std::fprintf(err, "corvane-cli stack: --seams takes a feather width 0..50 pixels (0: none)\n");
                return false;
            }
        } else if (stack && a == "--sigma") {
            const std::string* v = value("--sigma");
            if (!v) return false;
            // Written as a negated range test, so a value for which both comparisons fail, such as
            // NaN, is rejected too.
            if (!ParseNumber(*v, o.sigma) || !(o.sigma >= 0.01 && o.sigma <= 8)) {
                std::fprintf(err, "corvane-cli stack: --sigma takes a number of standard deviations 0.01..8\n");
                return false;
            }
        } else if (stack && a == "--events") {
            o.events = true;
        } else if (a == "--points-once") {
            o.measureTwice = false;
        } else if (a == "--points-square") {
            o.pointTaper = false;
        } else if (a == "--point-box") {
            const std::string* v = value("--point-box");
            if (!v) return false;
            if (!ParseInt(*v, o.pointBox) || (o.pointBox != 32 && o.pointBox != 64 && o.pointBox != 128 && o.pointBox != 256)) {
                std::fprintf(err, "corvane-cli align: --point-box takes 32, 64, 128 or 256\n");
                return false;
            }
        } else if (stack && a == "--keep") {
            const std::string* v = value("--keep");
            if (!v) return false;
            if (!ParseInt(*v, o.keep) || o.keep < 1) {
                std::fprintf(err, "corvane-cli stack: --keep takes a number of frames\n");
                return false;
            }
        } else if (stack && a == "--keep-percent") {
            const std::string* v = value("--keep-percent");
            if (!v) return false;
            if (!ParseNumber(*v, o.keepPercent) || o.keepPercent <= 0 || o.keepPercent > 100) {
                std::fprintf(err, "corvane-cli stack: --keep-percent takes a percentage above 0 up to 100\n");
                return false;
            }
        } else if (stack && a == "--optimize") {
            const std::string* v = value("--optimize");
            if (!v) return false;
            if (!ParseOptimizeMode(*v, o.optimize)) {
                std::fprintf(err, "corvane-cli stack: --optimize takes fast, exhaustive:S (S = 1..10) or off\n");
                return false;
            }
        } else if (stack && a == "--reference") {
            const std::string* v = value("--reference");
            if (!v) return false;
            if (!ParseInt(*v, o.reference) || o.reference < 2) {
                std::fprintf(err, "corvane-cli stack: --reference takes a number of frames (2 or more)\n");
                return false;
            }
        } else if (stack && a == "--project") {
            const std::string* v = value("--project");
            if (!v) return false;
            o.project = *v;
        } else if (stack && (a == "-o" || a == "--output")) {
            const std::string* v = value("-o");
            if (!v) return false;
            o.output = *v;
        } else if (a.starts_with("-")) {
            std::fprintf(err, "corvane-cli align: unknown option %s\n", a.c_str());
            return false;
        } else {
            // Anything else is a source; files keep their command-line order.
            o.files.push_back(a);
        }
    }
    // Alignment points replace the single feature, so they cannot be combined with --feature or
    // --gravity.
    if (!o.points.empty() && (o.gravity || o.haveFeature)) {
        std::fprintf(err, "corvane-cli align: --points aligns at alignment points: leave out --feature and --gravity\n");
        return false;
    }
    if (!o.project.empty() && (o.gravity || o.haveFeature || !o.points.empty() || o.reference > 0)) {
        std::fprintf(err, "corvane-cli stack: --project takes the registration from the project: leave out --feature, "
                          "--gravity, --points and --reference\n");
        return false;
    }
    // A project also counts as a chosen registration in the checks below.
    const bool pointsChosen = !o.points.empty() || !o.project.empty();
    if (stack && !CheckVideoOutputOptions(o.video, err)) return false;
    if (stack && pointsChosen && o.reference > 0) {
        std::fprintf(err, "corvane-cli stack: --reference is not made with --points yet\n");
        return false;
    }
    // Usage is printed when no source is given, when neither or both of --gravity and --feature
    // are set without points or a project (gravity == haveFeature holds in both cases), or, for
    // stack, when -o is missing or not exactly one of --keep and --keep-percent is set: both zero
    // or both positive compare equal.
    if (o.files.empty() || (o.gravity == o.haveFeature && !pointsChosen) || (stack && (o.output.empty() || (o.keep > 0) == (o.keepPercent > 0)))) {
        if (stack)
            std::fprintf(err, "usage: corvane-cli stack SOURCE... (--feature X,Y | --gravity | --points ... | --project FILE) (--keep N | --keep-percent P) "
                              "-o OUT.png|tif|fit|fitc|bmp|jpg [--box N] [--quality METHOD]\n"
                              "       [--points auto|matrix:SPACING|matrix:NXxNY|estimate:N|FILE.cap [--point-box N] [--seams W]]\n"
                              "       [--optimize fast|exhaustive:S|off] [--reference N] [--subpixel] [--taper]\n"
                              "       [--sigma K] [--events] [--drizzle F [--pixfrac P] | --resample F]\n"
                              "       [--scheme FILE.cwv | --weights w1,...,w6] [--linear STEP,INC | --dyadic] [--denoise PCT]\n"
                              "       [--registered-video FILE.avi|FILE.bmp [--registered-size box|max] [--codec FOURCC]]\n"
                              "       [--integrated-video FILE.avi --integrate N [--integrate-method average|compressed]]\n");
        else
            std::fprintf(err, "usage: corvane-cli %s SOURCE... (--feature X,Y | --gravity%s) [--box N] "
                              "[--quality METHOD] [--lowest-quality PCT] [--subpixel] [--taper]%s\n", command.c_str(),
                         command == "align" ? " | --points auto|matrix:SPACING|estimate:N" : "",
                         command == "align" ? " [--point-box N]" : "");
        return false;
    }
    return true;
}

// The four numbers are cleared first, so a repeated --points leaves nothing of an earlier value
// behind. "matrix:40" sets a spacing of 40, "matrix:5x4" sets 5 columns and 4 rows (only a
// lowercase x divides them), and "estimate:150" sets a limit of 150.
bool ParsePointsMode(const std::string& v, AlignOptions& o) {
    o.pointSpacing = o.matrixColumns = o.matrixRows = o.pointLimit = 0;
    if (v == "auto") {
        o.points = "auto";
        return true;
    }
    if (v.starts_with("matrix:")) {
        // o.points is set before the numbers are checked, so it already names the mode when false
        // is returned.
        o.points = "matrix";
        const std::string m = v.substr(7);
        const size_t by = m.find('x');
        if (by == std::string::npos) return ParseInt(m, o.pointSpacing) && o.pointSpacing >= 8;
        return ParseInt(m.substr(0, by), o.matrixColumns) && ParseInt(m.substr(by + 1), o.matrixRows) &&
               o.matrixColumns >= 1 && o.matrixColumns <= 20 && o.matrixRows >= 1 && o.matrixRows <= 20;
    }
    if (v.starts_with("estimate:")) {
        o.points = "estimate";
        return ParseInt(v.substr(9), o.pointLimit) && o.pointLimit >= 2 && o.pointLimit <= 500;
    }
    // Any other text is a points file when its extension, lower-cased, is .cap (so NAME.CAP too);
    // whether the file exists is left to the loading.
    if (ToLower(fs::path(v).extension().string()) == ".cap") {
        o.points = "file";
        o.pointsFile = v;
        return true;
    }
    return false;
}

// On false, mode keeps its earlier value; "exhaustive:0" and "exhaustive:11" are rejected.
bool ParseOptimizeMode(const std::string& text, int& mode) {
    int range = 0;
    if (text == "fast")
        mode = 0;
    else if (text == "off")
        mode = -1;
    else if (text.starts_with("exhaustive:") && ParseInt(text.substr(11), range) && range >= 1 && range <= 10)
        mode = range;
    else
        return false;
    return true;
}

// Sets multipoint alignment and the run's point options on the engine's shared controls. It then
// either loads a points file or has the detector place points in the point box, and makes the
// strongest point the master. Returns 1 after printing when fewer than two points result.
int PlaceAlignmentPoints(Engine& engine, const AlignOptions& o, std::FILE* err) {
    Context& ctx = engine.context();
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    // Method 1 is the one AlignSource's project report counts in points.
    Change_alignmethod(ctx, 1);
    s.alignPoints.locked = false;
    c.PointsFollowMaster.checked = o.followMaster;
    c.PointsMeasureTwice.checked = o.measureTwice;
    c.Multipoint_Elasticity.setValue(o.maxDrift);
    c.TaperAlignbox.checked = o.pointTaper;
    // A weak peak at one of many points would deselect the whole frame (the run asks no
    // one): the points' own differences and qualities judge them instead.
    c.Misalignwarning.checked = false;
    // This branch returns before the box is changed, so --point-box does not apply to loaded
    // points.
    if (o.points == "file") {
        // Points saved earlier ("Save Points" or the window's temp file), on their frame.
        if (!LOADCAP(ctx, o.pointsFile)) return 1;
        // The count is read only after the reference frame has been shown.
        ShowPreviewFrame(ctx, s.referenceFrame);
        if (s.alignPoints.count < 2) {
            std::fprintf(err, "corvane-cli: %s holds %d alignment point%s inside the frame: two or more are needed\n",
                         o.pointsFile.c_str(), s.alignPoints.count, s.alignPoints.count == 1 ? "" : "s");
            return 1;
        }
        std::fprintf(err, "loaded %d alignment points from %s\n", s.alignPoints.count, o.pointsFile.c_str());
        return 0;
    }
    // From here the point box replaces the box AlignSource set from --box.
    Change_FFTGroup(ctx, BoxItem(o.pointBox));
    if (o.points == "matrix") {
        // The margin keeps half a box side plus the edge setting clear of each border.
        const int side = ctx.fft->N, edge = RoundInt(c.MatrixEdgesetting.value), margin = edge + side / 2;
        if (o.pointSpacing > 0) {
            // Points fit one spacing apart inside the margins. With a work width of 640, a margin
            // of 42 and a spacing of 50, (640 - 84) / 50 + 1 = 12 columns; it is at least 1 when
            // the area is narrower than the margins.
            c.Matrix_Xvalue.setValue(std::max(1, (s.workWidth - 2 * margin) / o.pointSpacing + 1));
            c.Matrix_Yvalue.setValue(std::max(1, (s.workHeight - 2 * margin) / o.pointSpacing + 1));
        } else {
            c.Matrix_Xvalue.setValue(o.matrixColumns);
            c.Matrix_Yvalue.setValue(o.matrixRows);
        }
        // The matrix's box item follows the chosen one but is capped at item 2.
        c.OtherMatrixFFT.itemIndex = std::clamp(c.FFT_Group.itemIndex, 0, 2);
        c.EstimateStyle.itemIndex = 2;
        if (c.Matrix_Xvalue.intValue() * c.Matrix_Yvalue.intValue() > 400)
            std::fprintf(err, "note: a matrix of more than 20 x 20 points is cut to 20 x 20\n");
    } else {
        c.EstimateStyle.itemIndex = 1;
        // The starting distance is three quarters of the box side, at least 25: a 64 box gives 48,
        // and a 32 box gives 24, raised to 25.
        c.MaxDist.setValue(std::max(25, ctx.fft->N * 3 / 4));
    }
    // A detector that finds more candidates than it keeps has them all in the top rows: it
    // is asked again with a larger difference to count, so they spread over the frame.
    for (int tries = 0; !NewestimateAlignpoints(ctx) && tries < 12; ++tries)
        c.Detectionlimit.setValue(std::ceil(c.Detectionlimit.value * 1.4));
    AlignmentPointSet& set = s.alignPoints;
    if (o.points == "estimate") {
        // Closer points until there are enough details (down to the smallest distance).
        while (set.count < o.pointLimit && c.MaxDist.value > c.MaxDist.minValue) {
            // Each pass shrinks the distance by a fifth, rounded down and not below its minimum
            // (48, 38, 30, ...), and places the points again.
            c.MaxDist.setValue(std::max(c.MaxDist.minValue, std::floor(c.MaxDist.value * 0.8)));
            NewestimateAlignpoints(ctx);
        }
        // When the last pass found more than asked, the count is cut to the limit, keeping the
        // set's first entries.
        set.count = std::min(set.count, o.pointLimit);
    }
    // The frames' whole shift is measured at the point with the most contrast.
    MakePointMaster(ctx, StrongestPoint(s, s.FrameBitmap));
    if (set.count < 2) {
        std::fprintf(err, "corvane-cli: found %d alignment point%s on the first frame: two or more are needed\n",
                     set.count, set.count == 1 ? "" : "s");
        return 1;
    }
    std::fprintf(err, "placed %d alignment points (box %d)\n", set.count, ctx.fft->N);
    return 0;
}

// Sets the quality, lowest-quality, sub-pixel and taper controls and the debayer choice, and
// selects the files, which must form a sequence. It then applies calibration and either loads a
// project's registration or chooses the box and target and runs AlignAll. Any failing step returns
// 1; otherwise it reports the frame count and speed on err and returns 0.
int AlignSource(Engine& engine, const AlignOptions& o, std::FILE* err) {
    Context& ctx = engine.context();
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    s.batchMode = true;
    s.silentFiles = o.files;
    if (o.quality >= 0) ChangeQualityMethod(ctx, o.quality);
    if (o.lowestQuality >= 0) c.OptimizeQualitySpin.setValue(o.lowestQuality);
    if (o.subpixel) c.SubpixelAlign.checked = true;
    if (o.taper) c.TaperAlignbox.checked = true;
    // Debayering is applied before Select; the rest of the calibration only after a sequence has
    // been selected.
    ApplyDebayerBeforeSelection(engine, o.calibration);
    // A single image or a failed selection returns 1; only the single image gets a message.
    if (engine.Select(o.files) != SelectionOutcome::Sequence) {
        if (s.singleImageMode) std::fprintf(err, "corvane-cli: a single image needs no alignment\n");
        return 1;
    }
    if (!ApplyCalibration(engine, o.calibration, err)) return 1;
    if (!o.project.empty()) {
        // The saved registration instead of an alignment.
        const auto start = std::chrono::steady_clock::now();
        // A project returns here, skipping the box, the targets and AlignAll.
        if (!Projectloading(ctx, ProjectBase(o.project))) return 1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(err, "loaded the registration of %d frames at %d point%s from %s in %.2f s\n", s.frameCount,
                     s.alignMethod == 1 ? s.alignPointCount : 1, s.alignMethod == 1 ? "s" : "", o.project.c_str(), seconds);
        return 0;
    }
    Change_FFTGroup(ctx, BoxItem(o.box));
    // Item index k stands for a box of 32 << k (item 2 is 128); when the engine chose another item
    // than --box asked for, the box actually used is reported.
    if (32 << c.FFT_Group.itemIndex != o.box)
        std::fprintf(err, "note: box %d does not fit the %dx%d frames, using %d\n", o.box, s.frameWidth, s.frameHeight,
                     32 << c.FFT_Group.itemIndex);
    if (!o.points.empty()) {
        // Any nonzero status from placing the points ends the run with that status.
        if (const int status = PlaceAlignmentPoints(engine, o, err)) return status;
    } else if (o.gravity) {
        c.GravityCentre.checked = true;
        CalcGravityCentre(ctx);
    } else if (!ChooseFeature(ctx, o.x, o.y)) {
        std::fprintf(err, "corvane-cli: the feature %d,%d is too close to the border for a %d box\n", o.x, o.y,
                     32 << c.FFT_Group.itemIndex);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!AlignAll(ctx)) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!o.points.empty()) {
        // The product is taken in double, so many frames times many points cannot overflow an int.
        const double pointFrames = static_cast<double>(s.frameCount) * s.alignPointCount;
        std::fprintf(err, "aligned %d frames at %d points (box %d), quality %s, in %.2f s (%.0f point-frames/s)\n",
                     s.frameCount, s.alignPointCount, o.pointBox, c.QualityMethodCombo.text().c_str(), seconds,
                     pointFrames / std::max(seconds, 1e-9));
        return 0;
    }
    // Dividing by at least 1e-9 s keeps a run timed at zero from dividing by zero.
    std::fprintf(err, "aligned %d frames on (%d,%d) with a %d box, quality %s, in %.2f s (%.1f frames/s)\n",
                 s.frameCount, s.alignBox.feature.x, s.alignBox.feature.y, ctx.fft->N,
                 c.QualityMethodCombo.text().c_str(), seconds, s.frameCount / std::max(seconds, 1e-9));
    return 0;
}


// Creates every missing folder on the way to the output's parent, resolved against the current
// folder: "out/m42.png" makes ./out. An existing folder is no error, and a failure comes back
// through the error code rather than an exception.
bool MakeOutputFolder(const std::string& command, const std::string& output, std::FILE* err) {
    const std::filesystem::path folder = std::filesystem::absolute(output).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) return true;
    std::fprintf(err, "corvane-cli %s: cannot create the folder %s: %s\n", command.c_str(),
                 Printable(folder.string()).c_str(), ec.message().c_str());
    return false;
}

}  // namespace corvane
