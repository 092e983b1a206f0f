/*
 * Reads a project of the previous program generation and rebuilds its registration on the source
 * it names. ReadProjectText loads the bounded file text. ParseOlderProject turns it into an
 * OlderProject using one shared Reader, whose error string keeps the reason of the first failure;
 * ParseInput and ReadFrameSection are the main steps. LoadProjectClick touches the open work only
 * after that parse succeeds. It then locates and opens the source, checks it against the project
 * and loads calibration. Last come RestorePoints, RestoreRecords and RestoreRanking, in that
 * order, because each reads state the one before it wrote.
 */
#include "project/OlderProject.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

#include "input/Calibration.h"
#include "input/SelectFrames.h"
#include "multipoint/PointEditing.h"
#include "multipoint/PointPlacement.h"
#include "project/ProjectFile.h"
#include "registration/Alignment.h"
#include "registration/FftWorkspace.h"
#include "registration/Ranking.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/TextUtil.h"
#include "state/WindowSettings.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Shown by LoadProjectClick each time it opens an older project, until the registry flag below is
// set.
constexpr const char* kWarning = "Some of the projectfunction in V4 might not work as planned yet, please send in your comments";
// Registry value under "Settings"; only the exact text "1" suppresses the warning.
constexpr const char* kNoWarningKey = "NoOlderProjectWarning";
// Exclusive bound on avicount, so counts 0 to 999 are accepted.
constexpr int kMaxVideos = 1000;

// Reads one project's values; the first problem ends the parse with its reason.
class Reader {
public:
    // Holds a reference, so the IniFile must outlive the Reader.
    explicit Reader(const IniFile& ini) : ini_(ini) {}

    // An absent key is no error and gives the fallback. A present key that ParseInt rejects fails
    // the whole read with a message naming section and key.
    bool Int(const char* section, const std::string& key, int fallback, int& out) {
        const auto v = ini_.get(section, key);
        out = fallback;
        if (!v) return true;
        if (ParseInt(*v, out)) return true;
        return Fail("[" + std::string(section) + "] " + key + " is not a whole number");
    }
    // Decimal text; a comma stands for the point as well.
    bool Number(const std::string& section, const std::string& key, const std::string& value, double& out) {
        // Works on a copy because the value is const; "1,5" becomes "1.5" and reads as 1.5.
        std::string t = value;
        std::replace(t.begin(), t.end(), ',', '.');
        // Text that parses to infinity or NaN is refused as well, so every stored number is
        // finite.
        if (ParseNumber(t, out) && std::isfinite(out)) return true;
        return Fail("[" + section + "] " + key + " is not a number");
    }
    // Trimmed and case-insensitive; "-1" counts as on just like "1" and "true". The message always
    // names [Input] because only the Ex<n> keys are read this way.
    bool Bool(const std::string& key, const std::string& value, bool& out) {
        const std::string t = ToLower(Trim(value));
        if (t == "1" || t == "true" || t == "-1") out = true;
        else if (t == "0" || t == "false") out = false;
        else return Fail("[Input] " + key + " is neither on nor off");
        return true;
    }
    // The fallback applies only when the key is absent; a present but empty value yields an empty
    // string.
    std::string Text(const char* section, const std::string& key, const std::string& fallback = {}) const {
        const auto v = ini_.get(section, key);
        return v ? Trim(*v) : fallback;
    }
    // Always returns false, so callers can write return r.Fail(...); a later failure would
    // overwrite the earlier reason.
    bool Fail(std::string reason) {
        error = std::move(reason);
        return false;
    }

    // Read by ParseOlderProject after any step returned false.
    std::string error;

private:
    const IniFile& ini_;
};

// "X12" with prefix "X" gives 12; false for keys that are no frame keys ("Xa1", "X").
bool FrameKey(const std::string& key, std::string_view prefix, long long& n) {
    // The key must be longer than the prefix and start with it, ignoring case.
    if (key.size() <= prefix.size() || !StartsWithNoCase(key, prefix)) return false;
    const char* begin = key.data() + prefix.size();
    const char* end = key.data() + key.size();
    // Only digits may follow, so a sign or a letter never matches: "X-1" and "Xa1" are skipped by
    // a caller with prefix "X".
    if (!std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; })) return false;
    const auto res = std::from_chars(begin, end, n);
    // A digit string too long for long long becomes the maximum value, so the caller's n >= frames
    // check rejects it instead of using a partial number.
    if (res.ec == std::errc::result_out_of_range) n = std::numeric_limits<long long>::max();
    return true;
}

// Case-insensitive; any unknown text, including the "xxx" default of an absent filetype, is taken
// as a BMP sequence.
SourceType TypeOfText(const std::string& text) {
    const std::string t = ToUpper(text);
    if (t == "AVI") return kTypeVideo;
    if (t == "FIT") return kTypeFits;
    if (t == "JPG") return kTypeJpeg;
    if (t == "TIF") return kTypeTiff;
    if (t == "PNG") return kTypePng;
    if (t == "SER") return kTypeSer;
    if (t == "RAW") return kTypeRaw;
    return kTypeBmp;
}

// The per-frame values of one section: every key "<prefix><n>" with n inside the sequence.
// Two prefixes are read together (X and Y, D and Q), each into its own field.
bool ReadFrameSection(const IniFile& ini, Reader& r, const std::string& section, std::string_view first,
                      std::string_view second, int frames, std::vector<OlderFrameResult>& out, bool positions) {
    // Keys matching neither prefix are ignored, so unrelated lines in these sections do no harm.
    for (const std::string& key : ini.keys(section)) {
        long long n = 0;
        const bool isFirst = FrameKey(key, first, n);
        if (!isFirst && !FrameKey(key, second, n)) continue;
        // The caller sized out to frames entries, so refusing n >= frames is what keeps the index
        // below in range.
        if (n >= frames) return r.Fail("[" + section + "] " + key + " names a frame beyond the " + std::to_string(frames) + " of the sequence");
        double v = 0;
        // The key comes from the section's own key list, so its value is read back directly.
        if (!r.Number(section, key, *ini.get(section, key), v)) return false;
        OlderFrameResult& f = out[static_cast<size_t>(n)];
        if (positions) {
            // Shifts are bounded by MaxFrameSide in absolute value; differences and qualities only
            // have to be finite.
            if (std::abs(v) > MaxFrameSide) return r.Fail("[" + section + "] " + key + " is no shift within a frame");
            (isFirst ? f.x : f.y) = v;
        } else {
            (isFirst ? f.difference : f.quality) = v;
        }
    }
    return true;
}

// Fills p from [Input] and returns false with r.error set. The sequence length must be checked
// before the video ranges, points' counts and Ex<n> keys, because those are tested against it.
bool ParseInput(const IniFile& ini, Reader& r, bool readDark, bool readFlat, OlderProject& p) {
    const char* in = "Input";
    p.fileType = r.Text(in, "filetype", "xxx");
    p.type = TypeOfText(p.fileType);
    p.fileDir = r.Text(in, "filedir");
    p.fileName = r.Text(in, "filename", "xxxx");
    int aviCount = 0;
    if (!r.Int(in, "avicount", 0, aviCount)) return false;
    // Only video projects build a video list; other types keep theirs empty.
    if (p.type == kTypeVideo) {
        if (aviCount < 0 || aviCount >= kMaxVideos) return r.Fail("it names " + std::to_string(aviCount) + " as its video count");
        // With no count the single video is fileName, given frames 0 to 0, which the range check
        // later accepts for any length of at least 1.
        if (aviCount == 0) {
            p.videos.push_back({p.fileName, 0, 0});
        } else {
            // The loop includes aviCount, so avicount 2 reads aviname0, aviname1 and aviname2:
            // three videos.
            for (int n = 0; n <= aviCount; ++n) {
                const std::string i = std::to_string(n);
                OlderProjectVideo v{r.Text(in, "aviname" + i), 0, 0};
                if (v.name.empty()) return r.Fail("[Input] aviname" + i + " is missing");
                // Missing start or stop keys default to 0.
                if (!r.Int(in, "avistart" + i, 0, v.start) || !r.Int(in, "avistop" + i, 0, v.stop)) return false;
                p.videos.push_back(std::move(v));
            }
        }
    }
    // When a calibration switch is off its keys stay empty, and LoadProjectClick then loads no
    // such file.
    if (readDark) {
        p.darkFileType = r.Text(in, "darkfiletype");
        p.darkFile = r.Text(in, "darkfile");
    }
    if (readFlat) {
        p.flatFileType = r.Text(in, "flatfiletype");
        p.flatFile = r.Text(in, "flatfile");
    }
    // Defaults: one used frame, reference frame 0, and alignpoints -1 (single point).
    if (!r.Int(in, "progstatus", 0, p.progStatus) || !r.Int(in, "sequencelength", 0, p.sequenceLength) ||
        !r.Int(in, "usedframes", 1, p.usedFrames) || !r.Int(in, "refframe", 0, p.refFrame) ||
        !r.Int(in, "alignpoints", -1, p.alignPoints))
        return false;
    // sequencelength defaults to 0, so a project without it is refused here.
    if (p.sequenceLength < 1 || p.sequenceLength > MaxFrames)
        return r.Fail("it gives " + std::to_string(p.sequenceLength) + " as its number of frames");
    const int frames = p.sequenceLength;
    // Zero used frames is accepted; LoadProjectClick later treats it as 1.
    if (p.usedFrames < 0 || p.usedFrames > frames) return r.Fail("it keeps " + std::to_string(p.usedFrames) + " of " + std::to_string(frames) + " frames");
    if (p.refFrame < 0 || p.refFrame >= frames) return r.Fail("its reference frame " + std::to_string(p.refFrame) + " is not in the sequence");
    // stop may be start - 1, an empty range: start 10 with stop 9 passes, with stop 8 fails.
    for (const OlderProjectVideo& v : p.videos)
        if (v.start < 0 || v.stop < v.start - 1 || v.stop >= frames)
            return r.Fail("the frames of " + v.name + " do not lie in the sequence");
    // Values 0 and 1 are accepted but read no numbered points, since only 2 or more do.
    if (p.alignPoints < -1 || p.alignPoints > kMaxAlignmentPoints)
        return r.Fail("it gives " + std::to_string(p.alignPoints) + " as its number of points");
    if (p.alignPoints >= 2) {
        // Points count from 1; an absent hotx or hoty gives -1 and is refused, an absent hotfft
        // gives a 64 side.
        for (int n = 1; n <= p.alignPoints; ++n) {
            const std::string i = std::to_string(n);
            int x = 0, y = 0, side = 64;
            if (!r.Int(in, "hotx" + i, -1, x) || !r.Int(in, "hoty" + i, -1, y) || !r.Int(in, "hotfft" + i, 64, side)) return false;
            // A side that BoxItemOfSide does not know yields a negative item and refuses the
            // point.
            const int item = BoxItemOfSide(side);
            if (x < 0 || y < 0 || item < 0) return r.Fail("point " + i + " has no place or no valid box");
            p.points.push_back(AlignmentPoint{x, y, side, item, 0, true});
        }
    }
    // The unnumbered hotx/hoty pair is the align box; either key alone is enough, and the other
    // then defaults to 0.
    if (ini.get(in, "hotx") || ini.get(in, "hoty")) {
        if (!r.Int(in, "hotx", 0, p.hotX) || !r.Int(in, "hoty", 0, p.hotY)) return false;
        if (p.hotX < 0 || p.hotY < 0) return r.Fail("its align box lies outside the frame");
        p.haveHot = true;
    }
    if (ini.get(in, "stackx") || ini.get(in, "stacky")) {
        if (!r.Int(in, "stackx", 0, p.stackX) || !r.Int(in, "stacky", 0, p.stackY)) return false;
        if (p.stackX < 0 || p.stackY < 0) return r.Fail("its stack position lies outside the frame");
        p.haveStack = true;
    }
    // Absent means "no"; any other value, even an empty one, turns resampling on.
    p.resampled = !EqualsNoCase(r.Text(in, "resampled", "no"), "no");
    // Optional; when absent the factor keeps its default 1, otherwise it must lie in 1 to 4
    // inclusive.
    if (const auto v = ini.get(in, "resamplevalue")) {
        if (!r.Number(in, "resamplevalue", *v, p.resampleValue)) return false;
        if (p.resampleValue < 1 || p.resampleValue > 4) return r.Fail("its resampling factor is out of range");
    }
    // Every frame starts included; only Ex<n> keys within the sequence can change that.
    p.excluded.assign(static_cast<size_t>(frames), 0);
    for (const std::string& key : ini.keys(in)) {
        long long n = 0;
        if (!FrameKey(key, "Ex", n)) continue;
        if (n >= frames) return r.Fail("[Input] " + key + " names a frame beyond the " + std::to_string(frames) + " of the sequence");
        bool on = false;
        if (!r.Bool(key, *ini.get(in, key), on)) return false;
        p.excluded[static_cast<size_t>(n)] = on;
    }
    // -1 marks a slider as not given; LoadProjectClick then leaves that slider alone.
    return r.Int(in, "stackslider", -1, p.stackSlider) && r.Int(in, "stackdifslider", -1, p.stackDifSlider) &&
           r.Int(in, "activepage", 0, p.activePage);
}

// Throws Failure for a missing, unreadable or oversized file. The size is checked before the
// buffer is allocated, so a huge file is never loaded.
std::string ReadProjectText(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw Failure("Missing file", path.string() + " does not exist");
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) throw Failure("Project", "Cannot read " + path.string());
    if (size > kMaxOlderProjectBytes) throw Failure("Project", path.filename().string() + " is not a project: it is too large");
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw Failure("Project", "Cannot read " + path.string());
    return text;
}

// The file name of a path written on either system ("C:\capture\jup.avi" gives "jup.avi").
std::string BareName(const std::string& path) {
    // Both separators are cut, so a path written on Windows splits correctly elsewhere too.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A name as the project gives it: as it is, in the project's folder, or beside the project.
fs::path FindSourceFile(const std::string& name, const std::string& fileDir, const fs::path& projectFolder) {
    std::error_code ec;
    const fs::path given(name);
    const std::string bare = BareName(name);
    // A name ending in a separator has no bare part and is never found.
    if (bare.empty()) return {};
    std::vector<fs::path> candidates;
    // Order of search: the absolute path as given, then the bare name in fileDir, then beside the
    // project; the first regular file wins. A relative name is only tried through its bare part.
    if (given.is_absolute()) candidates.push_back(given);
    if (!fileDir.empty()) candidates.push_back(fs::path(fileDir) / bare);
    candidates.push_back(projectFolder / bare);
    for (const fs::path& c : candidates)
        if (fs::is_regular_file(c, ec)) return c;
    return {};
}

// Points are clamped to the work frame before installation; CheckOlderProjectSource already
// refused points beyond it, so this only matters at the edge.
void RestorePoints(Context& ctx, const OlderProject& p) {
    ProcessingState& s = ctx.state;
    const bool multipoint = p.points.size() >= 2;
    std::vector<AlignmentPoint> points = p.points;
    for (AlignmentPoint& point : points) {
        point.x = std::min(point.x, s.workWidth);
        point.y = std::min(point.y, s.workHeight);
    }
    InstallProjectPoints(ctx, points);
    // Uses the box of s.alignPoints[1] as InstallProjectPoints left it.
    if (multipoint) Change_FFTGroup(ctx, s.alignPoints[1].boxItem);
    if (p.haveHot) {
        s.alignBox.feature = {std::min(p.hotX, s.workWidth), std::min(p.hotY, s.workHeight)};
        s.savedFeature = s.alignBox.feature;
        // Centres the box on the feature: feature x 100 with a box side of 64 gives left 68.
        s.alignBox.boxLeft = s.alignBox.feature.x - s.alignBox.boxSize / 2;
        s.alignBox.boxTop = s.alignBox.feature.y - s.alignBox.boxSize / 2;
    }
}

// Integer parts come from floor, so -1.25 gives dx -2; RestoreRecords keeps the remaining 0.75 as
// the frame's fractional shift.
PointResult ResultOf(const OlderFrameResult& f) {
    PointResult r{};
    r.dx = r.alignedDx = static_cast<int32_t>(std::floor(f.x));
    r.dy = r.alignedDy = static_cast<int32_t>(std::floor(f.y));
    r.quality = static_cast<float>(f.quality);
    r.difference = static_cast<float>(f.difference);
    r.meanLevel = 1;  // relative brightness: the project does not keep it
    return r;
}

// Must run after RestorePoints, since the count of points per frame comes from the installed
// state. Slot 0 of each frame is the box and copies slot 1.
void RestoreRecords(Context& ctx, const OlderProject& p) {
    ProcessingState& s = ctx.state;
    const int last = s.lastFrameIndex;
    // Multipoint records are used only with align method 1 and at least two points; otherwise one
    // list per frame.
    const bool multipoint = s.alignPointCount >= 2 && s.alignMethod == 1;
    const int perFrame = multipoint ? s.alignPointCount : 1;
    s.frames.setPointsPerFrame(perFrame + 1);
    // Both stores are grown to lastFrameIndex + 2 entries but never shrunk.
    if (s.frames.size() < static_cast<size_t>(last) + 2) s.frames.resize(static_cast<size_t>(last) + 2);
    if (s.rankList.size() < static_cast<size_t>(last) + 2) s.rankList.resize(static_cast<size_t>(last) + 2);
    ctx.controls.Statusbartext3.caption = " - X,Y shifts";
    double differenceSum = 0;
    for (int i = 0; i <= last; ++i) {
        const size_t n = static_cast<size_t>(i);
        for (int q = 0; q < perFrame; ++q) s.frames.point(i, q + 1) = ResultOf(p.results[static_cast<size_t>(q)][n]);
        PointResult& box = s.frames.point(i, 0);
        box = s.frames.point(i, 1);
        FrameRecord& rec = s.frames[i];
        const OlderFrameResult& first = p.results[0][n];
        // x 3.75 gives dx 3 in the point and shiftX 0.75 here, always in [0, 1).
        rec.shiftX = rec.alignedShiftX = static_cast<float>(first.x - std::floor(first.x));
        rec.shiftY = rec.alignedShiftY = static_cast<float>(first.y - std::floor(first.y));
        rec.alignDifference = box.difference;
        rec.peak = 0;
        rec.meanLevel = 1;
        rec.rotation = 0;
        rec.improvement = 100;
        rec.excluded = p.excluded[n];
        rec.dropped = 0;
        // Frames without an interlaced second field get an empty result.
        rec.secondField = p.secondField.empty() ? PointResult{} : ResultOf(p.secondField[n]);
        differenceSum += box.difference;
    }
    ctx.controls.Statusbartext3.caption = " - Quality,Difference";
    s.shiftGrid = 1;
    // A zero sum becomes 1e-10 so the reference is never zero; a sum of 2000 gives 2.
    s.optimizerReferenceDifference = (differenceSum == 0 ? 1e-10 : differenceSum) * 0.001;
}

// The ranking: the project's order (or frame order), frames in use before excluded ones,
// then sorted on quality (a stable sort keeps the project's order among equals).
void RestoreRanking(Context& ctx, const OlderProject& p) {
    ProcessingState& s = ctx.state;
    const int count = s.lastFrameIndex + 1;
    ctx.controls.Statusbartext3.caption = "- frame ranking ";
    // Without a complete project ranking the frames start in frame order.
    std::vector<int> order = p.ranking;
    if (order.empty())
        for (int i = 0; i < count; ++i) order.push_back(i);
    // Stable, so the starting order survives within the in-use and excluded groups.
    std::stable_partition(order.begin(), order.end(), [&](int f) { return !s.frames[f].excluded; });
    float lowest = 0;
    // Starts at 0, so this is the lower of 0 and the lowest box quality.
    for (int i = 0; i < count; ++i) lowest = std::min(lowest, s.frames.point(i, 0).quality);
    for (int r = 0; r < count; ++r) {
        const int f = order[static_cast<size_t>(r)];
        // Excluded frames rank last, whatever their quality.
        s.rankList[r] = {f, s.frames[f].excluded ? lowest : s.frames.point(f, 0).quality, 0, 0, 0};
    }
    RankAfterAlignment(ctx, 0);
}

}  // namespace

// out is assigned only at the very end, so a failed parse leaves it untouched.
bool ParseOlderProject(std::string_view text, bool readDark, bool readFlat, OlderProject& out, std::string& error) {
    // The "16 MB" wording matches kMaxOlderProjectBytes, which is 16 << 20.
    if (!IsPlainText(text, kMaxOlderProjectBytes, "16 MB", error)) return false;
    IniFile ini;
    ini.loadFromText(std::string(text));
    if (!ini.hasSection("Input")) {
        error = "it has no [Input] section";
        return false;
    }
    Reader r(ini);
    OlderProject p;
    if (!ParseInput(ini, r, readDark, readFlat, p)) {
        error = r.error;
        return false;
    }
    const int frames = p.sequenceLength;
    // Two or more points mean one result list per point; otherwise a single list for the align
    // box.
    const bool multipoint = p.points.size() >= 2;
    const int pointLists = multipoint ? static_cast<int>(p.points.size()) : 1;
    // Absent values count as 0, so a few lines could otherwise ask for gigabytes.
    if (static_cast<int64_t>(pointLists) * frames > kMaxOlderPointResults) {
        error = "it asks for " + std::to_string(pointLists) + " points on each of " + std::to_string(frames) +
                " frames, more than this program keeps";
        return false;
    }
    // Every frame of every list exists from here on, zero until a key sets it.
    p.results.assign(static_cast<size_t>(pointLists), std::vector<OlderFrameResult>(static_cast<size_t>(frames)));
    for (int q = 0; q < pointLists; ++q) {
        // One point reads [Shifts] and [Info]; a project of one numbered point is read as well.
        const std::string number = std::to_string(q + 1);
        std::string shifts = multipoint ? "Shifts" + number : "Shifts";
        std::string info = multipoint ? "Info" + number : "Info";
        // A single-point project written with numbered sections is read from [Shifts1] and [Info1]
        // when the plain ones are missing.
        if (!multipoint && !ini.hasSection(shifts) && ini.hasSection("Shifts1")) shifts = "Shifts1";
        if (!multipoint && !ini.hasSection(info) && ini.hasSection("Info1")) info = "Info1";
        auto& list = p.results[static_cast<size_t>(q)];
        if (!ReadFrameSection(ini, r, shifts, "X", "Y", frames, list, true) ||
            !ReadFrameSection(ini, r, info, "D", "Q", frames, list, false)) {
            error = r.error;
            return false;
        }
    }
    // Either section alone is enough; the values of the absent one stay 0.
    if (ini.hasSection("Ishifts") || ini.hasSection("IInfo")) {
        p.secondField.assign(static_cast<size_t>(frames), {});
        if (!ReadFrameSection(ini, r, "Ishifts", "Xa", "Ya", frames, p.secondField, true) ||
            !ReadFrameSection(ini, r, "IInfo", "Da", "Qa", frames, p.secondField, false)) {
            error = r.error;
            return false;
        }
    }
    // The ranking is kept only when it orders every frame once; any frame it names must exist.
    std::vector<int> ranking(static_cast<size_t>(frames), -1);
    for (const std::string& key : ini.keys("Ranking")) {
        long long n = 0;
        if (!FrameKey(key, "Rank", n)) continue;
        int f = 0;
        if (!ParseInt(*ini.get("Ranking", key), f)) {
            error = "[Ranking] " + key + " is not a whole number";
            return false;
        }
        // Both the rank number and the frame it names must lie in the sequence; either beyond it
        // refuses the project.
        if (n >= frames || f < 0 || f >= frames) {
            error = "[Ranking] " + key + " names a frame beyond the " + std::to_string(frames) + " of the sequence";
            return false;
        }
        ranking[static_cast<size_t>(n)] = f;
    }
    std::vector<uint8_t> seen(static_cast<size_t>(frames), 0);
    bool whole = true;
    // Any unfilled rank or repeated frame drops the ranking without an error: for 3 frames,
    // Rank0=2, Rank1=0, Rank2=2 repeats frame 2 and is discarded.
    for (int f : ranking) {
        if (f < 0 || seen[static_cast<size_t>(f)]) {
            whole = false;
            break;
        }
        seen[static_cast<size_t>(f)] = 1;
    }
    if (whole) p.ranking = std::move(ranking);
    // Kept in the order the IniFile lists the keys.
    for (const std::string& key : ini.keys("Form")) p.form.emplace_back(key, *ini.get("Form", key));
    out = std::move(p);
    return true;
}

// Compares with >, so a point exactly on the width or height passes and is then clamped by
// RestorePoints.
bool CheckOlderProjectSource(const OlderProject& p, int frameCount, int width, int height, std::string& error) {
    if (p.sequenceLength != frameCount) {
        error = "it was made for " + std::to_string(p.sequenceLength) + " frames, the source has " + std::to_string(frameCount);
        return false;
    }
    for (size_t n = 0; n < p.points.size(); ++n)
        if (p.points[n].x > width || p.points[n].y > height) {
            error = "point " + std::to_string(n + 1) + " lies outside the " + std::to_string(width) + "x" +
                    std::to_string(height) + " frame";
            return false;
        }
    if ((p.haveHot && (p.hotX > width || p.hotY > height)) || (p.haveStack && (p.stackX > width || p.stackY > height))) {
        error = "its align box or stack position lies outside the frame";
        return false;
    }
    return true;
}

std::vector<std::string> OlderSequenceNames(const fs::path& folder, const std::string& first, SourceType type, int count) {
    std::vector<std::pair<std::string, std::string>> found;  // lower-cased name, path
    std::error_code ec;
    // A folder error ends the listing quietly, which then yields fewer names or none.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // Only regular files whose extension belongs to the project's type are collected.
        if (!it->is_regular_file(ec) || !HasExtensionOf(path.string(), type)) continue;
        found.emplace_back(ToLower(path.filename().string()), path.string());
    }
    // Pairs sort by lower-cased name first, so the order is plain text order: "img10" comes before
    // "img2".
    std::sort(found.begin(), found.end());
    const std::string start = ToLower(fs::path(first).filename().string());
    auto at = std::find_if(found.begin(), found.end(), [&](const auto& f) { return f.first == start; });
    std::vector<std::string> names;
    // Takes at most count names, starting at the first file; nothing if it is absent.
    for (; at != found.end() && static_cast<int>(names.size()) < count; ++at) names.push_back(at->second);
    return names;
}

// Any type other than the two known ones returns loaded false with nothing changed.
ProjectOpened LoadProjectClick(Context& ctx, const fs::path& path, int type) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    ProjectOpened result;
    if (type == kFrameListType) {
        // The frame list just enables saving once its selection did not fail.
        result.loaded = SelectFrames(ctx, {path.string()}, kTypeFrameList) != SelectionOutcome::Failed;
        if (result.loaded) c.ProjectSave.enabled = true;
        return result;
    }
    if (type != kOlderProjectType) return result;

    // 1. The warning, until the person asks not to see it again.
    if (ctx.registry.readString("Settings", kNoWarningKey) != "1") {
        const Answer a = ctx.Ask({"Warning", kWarning, kOk, "Do not show this message again", false, kOk});
        if (a.checkBox) ctx.registry.write("Settings", kNoWarningKey, "1");
    }

    // The whole file is read and checked before the open work is touched.
    OlderProject project;
    const std::string name = path.filename().string();
    try {
        std::string error;
        // The current calibration switches decide whether dark and flat keys are read. A Failure
        // thrown by ReadProjectText is reported through the same catch.
        if (!ParseOlderProject(ReadProjectText(path), c.UseDarkframe.checked, c.UseFlatfield.checked, project, error))
            throw Failure("Project", name + " is damaged: " + error);
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return result;
    }

    // 2.
    std::error_code ec;
    // From here on the open work changes: automatic processing is switched off, the old temp.cap
    // is removed, and the working folder moves to the project's folder. Filesystem errors here are
    // ignored.
    const fs::path folder = fs::absolute(path, ec).parent_path();
    c.Autoprocessbox.checked = false;
    fs::remove(ctx.workingFolder / "temp.cap", ec);
    ctx.workingFolder = folder;
    ctx.registry.write("Files", "Dir", folder.string());

    // 3. The source.
    std::vector<std::string> files;
    if (project.type == kTypeVideo) {
        // Every video must be found; one missing video refuses the whole project.
        for (const OlderProjectVideo& v : project.videos) {
            const fs::path found = FindSourceFile(v.name, project.fileDir, folder);
            if (found.empty()) {
                ctx.host.message("Missing file", "Error : Avifile " + v.name + " missing, project not loaded");
                return result;
            }
            files.push_back(found.string());
        }
    } else {
        const fs::path found = FindSourceFile(project.fileName, project.fileDir, folder);
        // A SER file is the whole source; other image types open as a sequence from the found file
        // on, at most sequenceLength files.
        if (!found.empty())
            files = project.type == kTypeSer ? std::vector<std::string>{found.string()}
                                             : OlderSequenceNames(found.parent_path(), found.filename().string(),
                                                                  project.type, project.sequenceLength);
        if (files.empty()) {
            ctx.host.message("Missing file", "Error : Bitmapfile " + project.fileName + " missing, project not loaded");
            return result;
        }
    }
    // Questions of the selection (stretch, colour) take their usual answers.
    const bool wasBatch = s.batchMode;
    // Batch mode makes the selection's questions take their usual answers; the previous mode is
    // restored before the result is checked.
    s.batchMode = true;
    const SelectionOutcome opened = SelectFrames(ctx, files, project.type);
    s.batchMode = wasBatch;
    if (opened == SelectionOutcome::Failed) return result;
    if (s.sourceWidth > MaxFrameSide || s.sourceHeight > MaxFrameSide) {
        ctx.host.message("Frame size error", "AVI or BMP too large !!!!");
        return result;
    }
    // The check uses the work frame size, the same size the restored points are clamped to.
    if (std::string error; !CheckOlderProjectSource(project, s.frameCount, s.workWidth, s.workHeight, error)) {
        ctx.host.message("Project", name + " is not a project of this source: " + error);
        return result;
    }

    // 4. Calibration, then the registration.
    CalibrationFileType calibration{};
    // The type comes from the file's path when it can, otherwise from the stored type key. The
    // flat reuses the same variable but sets it anew.
    if (!project.darkFile.empty()) {
        if (!CalibrationTypeOfPath(project.darkFile, calibration)) calibration = CalibrationTypeOfKey(project.darkFileType);
        LoadDarkframe(ctx, project.darkFile, calibration);
    }
    if (!project.flatFile.empty()) {
        if (!CalibrationTypeOfPath(project.flatFile, calibration)) calibration = CalibrationTypeOfKey(project.flatFileType);
        LoadFlatfield(ctx, project.flatFile, calibration);
    }
    RestorePoints(ctx, project);
    // Records must follow points and precede the ranking, which reads each frame's excluded flag
    // and box quality.
    RestoreRecords(ctx, project);
    if (!project.secondField.empty()) c.Statusbartext3.caption = " - interlaced info";
    s.referenceFrame = project.refFrame;
    // The reference image is set only when the preview shows and an FFT workspace exists.
    if (ShowPreviewFrame(ctx, s.referenceFrame) && ctx.fft) ctx.fft->referenceImage = s.FrameBitmap;
    // The stage is set regardless of the saved progStatus.
    s.WorkflowStage = 4;
    c.AlignallButton.enabled = c.ScanFramesbutton.enabled = true;
    RestoreRanking(ctx, project);
    if (project.haveStack) {
        // Keeps the area inside the work frame: work width 640, area width 256 and stackX 500 give
        // left 384.
        s.area.areaLeft = std::clamp(project.stackX, 0, std::max(0, s.workWidth - s.area.areaWidth));
        s.area.areaTop = std::clamp(project.stackY, 0, std::max(0, s.workHeight - s.area.areaHeight));
    }
    c.Resampled.checked = project.resampled;
    c.ResampleSpin.setValue(project.resampleValue);

    // The sliders: the limit at the frames kept, the stack sliders where they were.
    if (s.lastFrameIndex > 0) ChangePreviewSlider(ctx, std::max(project.usedFrames, 1) - 1);
    // Stored positions are clamped into each slider's current range.
    if (project.stackSlider >= 0) c.StackSlider.position = std::clamp(project.stackSlider, c.StackSlider.minValue, c.StackSlider.maxValue);
    if (project.stackDifSlider >= 0)
        c.differencecutslider.position = std::clamp(project.stackDifSlider, c.differencecutslider.minValue, c.differencecutslider.maxValue);

    // The stored control settings of the window.
    if (!project.form.empty()) {
        // The stored lines are rebuilt into a temporary IniFile so ApplyFormSection can apply them
        // as it would any [Form] section.
        IniFile form;
        for (const auto& [key, value] : project.form) form.set("Form", key, value);
        ApplyFormSection(form, "Form", c);
    }
    c.Statusbartext3.caption = "Loading project finished";
    c.LimitButton.enabled = c.ProjectSave.enabled = true;
    result.loaded = true;
    // The caller decides where to go with the requested tab.
    result.activePage = project.activePage;
    return result;
}

}  // namespace corvane
