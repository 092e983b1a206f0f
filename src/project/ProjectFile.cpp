/*
 * Saves and restores an aligned source's registration as two files: an ini-style text file (.C5P)
 * and a binary file of fixed-size PointResult records (.C5D). Saving writes the data file first
 * and then the text, each replaced atomically. Loading reads and checks both through
 * ParseProjectText and ParseProjectData into a ProjectContent before any state is touched. Only
 * after that does it install the points, fill the per-frame records, rank the frames and move the
 * preview. The source's frames must already be selected, because the expected record count is
 * derived from the open source.
 */
#include "project/ProjectFile.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include "multipoint/PointEditing.h"
#include "multipoint/PointPlacement.h"
#include "registration/Alignment.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "registration/Ranking.h"
#include "state/AtomicFile.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/Rounding.h"
#include "state/TextUtil.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Project";
constexpr const char* kVersionText = "Corvane 1";
// The header and every per-point record have this size, so file sizes are counted in whole
// records.
constexpr size_t kRecordBytes = sizeof(PointResult);

// Reads at most `limit` bytes of a plain file; throws Failure when it is missing,
// unreadable or larger.
// With `headOnly`, reads no more than one record and then one byte more (so the size
// is seen to be wrong).
std::string ReadLimited(const fs::path& path, uintmax_t limit, const char* what, bool headOnly = false) {
    std::error_code ec;
    // The error_code overload keeps a path that cannot be inspected from throwing here; such a
    // path is reported as missing.
    if (!fs::is_regular_file(path, ec)) throw Failure(kTitle, path.string() + " does not exist");
    uintmax_t size = fs::file_size(path, ec);
    if (ec) throw Failure(kTitle, "Cannot read " + path.string());
    // The size is checked before anything is read, so an oversized file is never loaded into
    // memory.
    if (size > limit) throw Failure(kTitle, path.filename().string() + " is not " + what + ": it is too large");
    // One record plus one byte is enough for ParseProjectData to read the frame count from the
    // header and then see that the size does not match.
    if (headOnly) size = std::min<uintmax_t>(size, kRecordBytes + 1);
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw Failure(kTitle, "Cannot read " + path.string());
    return bytes;
}

// A missing key succeeds with the fallback; a key that is present but not a whole number fails, so
// a damaged value is never silently replaced.
bool ReadInt(const IniFile& ini, const char* section, const std::string& key, int fallback, int& out) {
    const auto v = ini.get(section, key);
    if (!v) {
        out = fallback;
        return true;
    }
    return ParseInt(*v, out);
}

// Rejects NaN or infinite floats, and shifts beyond one frame side in either direction: with a
// width of 640, dx must lie in -640..640.
bool Sane(const PointResult& p, int width, int height) {
    auto finite = [](float v) { return std::isfinite(v); };
    auto within = [](int32_t v, int side) { return v >= -side && v <= side; };
    return finite(p.quality) && finite(p.difference) && finite(p.peak) && finite(p.meanLevel) &&
           within(p.dx, width) && within(p.dy, height) && within(p.alignedDx, width) && within(p.alignedDy, height);
}

// The points a project writes: those of a multipoint alignment, none for the align box.
int SavedPointCount(const ProcessingState& s) {
    const int n = s.alignPoints.count;
    // Points are saved only for alignMethod 1 with at least two points, and only when the frame
    // store holds slot 0 plus those points; for example, 3 points need pointsPerFrame of at least
    // 4. Otherwise 0 is returned and only the align box's record is written.
    return s.alignMethod == 1 && n >= 2 && s.frames.pointsPerFrame() >= n + 1 ? n : 0;
}

std::string ProjectText(const Context& ctx, const fs::path& base, int points) {
    const ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    // Built by hand: the empty keys and the key "Frames " with its blank are part of the format.
    std::string t;
    // Each entry ends in CRLF.
    auto line = [&t](const std::string& key, const std::string& value) { t += key + "=" + value + "\r\n"; };
    t += "[Version]\r\n";
    line("", kVersionText);
    t += "[Data]\r\n";
    line("file", base.string() + ".C5D");
    // This writes the last frame index, not the frame count.
    line("Frames ", std::to_string(s.lastFrameIndex));
    line("Activeimage", std::to_string(c.Sliderset.intValue()));
    line("AlignImage", std::to_string(s.referenceFrame));
    line("FeatureX", std::to_string(s.alignBox.feature.x));
    line("FeatureY", std::to_string(s.alignBox.feature.y));
    line("BoxSize", std::to_string(s.alignBox.boxSize));
    t += "[Datafile]\r\n";
    line("", kVersionText);
    t += "[Points]\r\n";
    // Number counts the grid's header row: 3 points write 4, and none write 1.
    line("Number", std::to_string(points > 0 ? points + 1 : 1));
    for (int n = 1; n <= points; ++n) {
        const AlignmentPoint& p = s.alignPoints[n];
        const std::string i = std::to_string(n);
        line("X" + i, std::to_string(p.x));
        line("Y" + i, std::to_string(p.y));
        line("FFT" + i, std::to_string(p.boxSize));
        line("ZP" + i, std::to_string(p.zeroPad));
    }
    t += "[Filter]\r\n";
    // The filter spin's value is rounded to a whole number, since ParseProjectText reads it back
    // as an int.
    line("FFT", std::to_string(RoundInt(c.FFTFilterspin.value)));
    return t;
}

// An absolute name, or a relative one that exists from the working directory, is kept as written.
// Otherwise the same file name is tried in the text file's folder. If neither exists, the name is
// returned as written so the later read reports it missing.
fs::path ResolveDataFile(const fs::path& named, const fs::path& textFile) {
    std::error_code ec;
    if (named.is_absolute() || fs::exists(named, ec)) return named;
    // A relative name was written as the base was given: beside the text file as well.
    const fs::path beside = textFile.parent_path() / named.filename();
    return fs::exists(beside, ec) ? beside : named;
}

}  // namespace

fs::path ProjectBase(const fs::path& path) {
    fs::path base = path;
    // Only .c5p and .c5d are stripped, in any case; "x/jup.avi" stays as it is.
    if (EqualsNoCase(base.extension().string(), ".c5p") || EqualsNoCase(base.extension().string(), ".c5d"))
        base.replace_extension();
    return base;
}

bool ParseProjectText(std::string_view text, int workWidth, int workHeight, ProjectContent& out, std::string& error) {
    if (!IsPlainText(text, kMaxProjectTextBytes, "1 MB", error)) return false;
    IniFile ini;
    ini.loadFromText(std::string(text));
    // The data file name is the only key that must be present.
    if (!ini.hasSection("Data") || !ini.get("Data", "file")) {
        error = "it names no data file ([Data] file)";
        return false;
    }
    ProjectContent content;
    content.dataFile = Trim(*ini.get("Data", "file"));
    if (content.dataFile.empty()) {
        error = "it names no data file ([Data] file)";
        return false;
    }
    int entries = 0;
    // Missing keys take the defaults 1, 1, 1 and 10.
    if (!ReadInt(ini, "Data", "Activeimage", 1, content.activeImage) ||
        !ReadInt(ini, "Data", "AlignImage", 1, content.alignImage) || !ReadInt(ini, "Points", "Number", 1, entries) ||
        !ReadInt(ini, "Filter", "FFT", 10, content.filter)) {
        error = "a frame number, the number of points or the filter is not a whole number";
        return false;
    }
    // The raw row count may exceed the point limit by the header row and deleted rows; the number
    // of points actually kept is checked after the loop.
    if (entries < 0 || entries > kMaxAlignmentPoints + 2) {
        error = "it gives " + std::to_string(entries) + " as the number of points";
        return false;
    }
    // If any one of the three align-box keys is present, all three are validated; a missing one is
    // read as 0 and must still pass the checks.
    if (ini.get("Data", "FeatureX") || ini.get("Data", "FeatureY") || ini.get("Data", "BoxSize")) {
        if (!ReadInt(ini, "Data", "FeatureX", 0, content.featureX) ||
            !ReadInt(ini, "Data", "FeatureY", 0, content.featureY) || !ReadInt(ini, "Data", "BoxSize", 0, content.boxSize) ||
            BoxItemOfSide(content.boxSize) < 0 || content.featureX < 0 || content.featureY < 0 ||
            content.featureX > workWidth || content.featureY > workHeight) {
            error = "the align box it gives is not one of this source";
            return false;
        }
        content.haveFeature = true;
    }
    // The grid has a header row: rows 1 .. Number − 1 hold the points; a row whose X is
    // "-1" is a deleted point.
    for (int n = 1; n < entries; ++n) {
        const std::string i = std::to_string(n);
        int x = 0, y = 0, side = 0, pad = 0;
        if (!ReadInt(ini, "Points", "X" + i, -1, x) || !ReadInt(ini, "Points", "Y" + i, -1, y) ||
            !ReadInt(ini, "Points", "FFT" + i, 64, side) || !ReadInt(ini, "Points", "ZP" + i, 0, pad)) {
            error = "point " + i + " is not given in whole numbers";
            return false;
        }
        if (x == -1 || y == -1) continue;
        const int item = BoxItemOfSide(side);
        // A padding of -1 is read as no padding.
        if (pad == -1) pad = 0;
        // The padding on both sides must leave part of the box: a side of 64 allows a pad of up to
        // 31.
        if (x < 0 || y < 0 || x > workWidth || y > workHeight || item < 0 || pad < 0 || 2 * pad >= side) {
            error = "point " + i + " does not lie in the frame or has no valid box";
            return false;
        }
        content.points.push_back(AlignmentPoint{x, y, side, item, pad, true});
    }
    if (content.points.size() > static_cast<size_t>(kMaxAlignmentPoints)) {
        error = "it holds more than " + std::to_string(kMaxAlignmentPoints) + " points";
        return false;
    }
    out = std::move(content);
    return true;
}

bool ParseProjectData(std::string_view bytes, int lastFrameIndex, int frameWidth, int frameHeight,
                      ProjectContent& out, std::string& error, bool& foreign) {
    foreign = false;
    // Fewer bytes than one record means there is not even a header.
    if (bytes.size() < kRecordBytes) {
        error = "its data file has no header";
        return false;
    }
    int32_t header[2];
    // The header record's first two 32-bit values are the last frame index and the points per
    // frame minus one, as ProjectSaving writes them.
    std::memcpy(header, bytes.data(), sizeof header);
    const int kept = static_cast<int>(out.points.size());
    // Two or more points give one record per point; otherwise there is a single record for the
    // align box. So 3 points give 3, and 1 point gives 1.
    const int perFrame = kept >= 2 ? kept : 1;
    // A different frame count marks a project of another source. It is checked before the size, so
    // a head-only read still reaches this test.
    if (header[0] != lastFrameIndex) {
        foreign = true;
        // The value is widened to 64 bits so that adding one to a header of INT32_MAX cannot
        // overflow.
        error = "its data file holds " + std::to_string(static_cast<int64_t>(header[0]) + 1) + " frames, the source " +
                std::to_string(lastFrameIndex + 1);
        return false;
    }
    if (header[1] != perFrame - 1) {
        error = "its data file holds " + std::to_string(static_cast<int64_t>(header[1]) + 1) +
                " points a frame, the project text " + std::to_string(perFrame);
        return false;
    }
    // For example, lastFrameIndex 99 with 3 points gives 300 records, so the file must hold 301
    // records including the header.
    const uint64_t records = static_cast<uint64_t>(lastFrameIndex + 1) * static_cast<uint64_t>(perFrame);
    if (bytes.size() != (records + 1) * kRecordBytes) {
        error = "its data file is not the " + std::to_string((records + 1) * kRecordBytes) +
                " bytes its header asks for";
        return false;
    }
    std::vector<PointResult> results(static_cast<size_t>(records));
    std::memcpy(results.data(), bytes.data() + kRecordBytes, results.size() * kRecordBytes);
    for (size_t r = 0; r < results.size(); ++r)
        if (!Sane(results[r], frameWidth, frameHeight)) {
            // Dividing the record index by perFrame gives the frame it belongs to.
            error = "the record of frame " + std::to_string(r / perFrame) + " holds values no alignment gives";
            return false;
        }
    out.lastFrame = lastFrameIndex;
    out.pointsPerFrame = perFrame;
    out.records = std::move(results);
    return true;
}

bool ProjectSaving(Context& ctx, const fs::path& base) {
    ProcessingState& s = ctx.state;
    // Only an aligned work (stage 4 or later) with frames has records worth saving.
    if (s.WorkflowStage < 4 || s.frameCount < 1) {
        ctx.host.message(kTitle, "Align the frames before a project is saved");
        return false;
    }
    const int points = SavedPointCount(s);
    const int perFrame = std::max(points, 1);
    const fs::path data = base.string() + ".C5D";
    const fs::path text = base.string() + ".C5P";
    try {
        // The data file is written first; if it fails, the text file is never written.
        WriteFileAtomically(data, [&](std::FILE* f) {
            PointResult header{};
            header.dx = s.lastFrameIndex;
            header.dy = perFrame - 1;
            std::vector<PointResult> block;
            // This reserves (lastFrameIndex + 2) × perFrame records, which covers the header plus
            // all frame records.
            block.reserve(static_cast<size_t>(perFrame) * (s.lastFrameIndex + 2));
            block.push_back(header);
            for (int i = 0; i <= s.lastFrameIndex; ++i)
                for (int p = 0; p < perFrame; ++p) block.push_back(s.frames.point(i, points > 0 ? p + 1 : 0));
            if (std::fwrite(block.data(), kRecordBytes, block.size(), f) != block.size())
                throw Failure("File error", "Cannot write " + data.string());
        });
        const std::string t = ProjectText(ctx, base, points);
        WriteFileAtomically(text, std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
    } catch (const Failure& f) {
        ctx.host.message(kTitle, "Cannot save the project " + text.string() + ": " + f.text());
        return false;
    }
    // The batch recording is extended only after both files were written.
    s.batchRecording.push_back("SAVEPROJECT " + base.filename().string());
    return true;
}

// Points are copied into the set's 1-based slots. Fewer than two points leave the count at 0 and
// the method at 0, the align box. The master flags and all per-point limits are reset in both
// cases.
void InstallProjectPoints(Context& ctx, const std::vector<AlignmentPoint>& points) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const int kept = static_cast<int>(points.size());
    const bool multipoint = kept >= 2;
    AlignmentPointSet& set = s.alignPoints;
    set.count = multipoint ? kept : 0;
    for (int n = 1; n <= set.count; ++n) set[n] = points[static_cast<size_t>(n - 1)];
    set.masterSet = multipoint;
    set.choosingMaster = set.placingMatrix = false;
    set.qualityLimit.fill(0);
    set.differenceLimit.fill(0);
    set.limitQuality.fill(0);
    s.alignMethod = multipoint ? 1 : 0;
    c.Alignmethod.itemIndex = c.Indirect_Alignmethod.itemIndex = s.alignMethod;
    c.Derotate.enabled = multipoint;
    c.Alignmentpoints_Sgrid.selectedRow = -1;
    ShowPointTable(ctx);
    set.locked = multipoint;
    c.Alignmentpointlist.lines.clear();
    for (int n = 1; n <= set.count; ++n) c.Alignmentpointlist.lines.push_back({"Point " + std::to_string(n), true});
    // The point count is 1 when the align box alone is used.
    s.alignPointCount = multipoint ? kept : 1;
}

bool Projectloading(Context& ctx, const fs::path& base) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const fs::path textPath = base.string() + ".C5P";
    const std::string name = textPath.filename().string();
    if (s.frameCount < 1) {
        ctx.host.message(kTitle, "Select the frames of the project before it is loaded");
        return false;
    }
    // Everything is read and checked before the open work is touched.
    ProjectContent content;
    try {
        std::string error;
        const std::string text = ReadLimited(textPath, kMaxProjectTextBytes, "a project");
        if (!ParseProjectText(text, s.workWidth, s.workHeight, content, error))
            throw Failure(kTitle, name + " is damaged: " + error);
        const fs::path dataPath = ResolveDataFile(content.dataFile, textPath);
        // The expected size is the header plus frameCount × max(points, 1) records: 100 frames
        // with 3 points give 301 records.
        const uint64_t expected =
            (static_cast<uint64_t>(s.frameCount) * std::max<size_t>(content.points.size(), 1) + 1) * kRecordBytes;
        // A data file larger than this source asks for is read no further than its header:
        // that tells a project of another source from a damaged one.
        std::error_code ec;
        // If the size cannot be read, larger stays false and ReadLimited below reports the
        // failure.
        const bool larger = fs::is_regular_file(dataPath, ec) && fs::file_size(dataPath, ec) > expected && !ec;
        // A larger file is read with no size limit but head-only, so only its header and one more
        // byte are read.
        std::string bytes = ReadLimited(dataPath, larger ? UINTMAX_MAX : expected, "the data of this project", larger);
        bool foreign = false;
        if (!ParseProjectData(bytes, s.lastFrameIndex, s.frameWidth, s.frameHeight, content, error, foreign))
            throw Failure(kTitle, foreign ? name + " is not a project of this source: " + error
                                          : name + " is damaged: " + error);
    } catch (const Failure& f) {
        // The Failure's own title is shown, so read errors and parse errors both appear under
        // "Project".
        ctx.host.message(f.title(), f.text());
        return false;
    }

    // 1-2. The points and the alignment method.
    const int kept = static_cast<int>(content.points.size());
    const bool multipoint = kept >= 2;
    const int last = s.lastFrameIndex;
    AlignmentPointSet& set = s.alignPoints;
    InstallProjectPoints(ctx, content.points);
    // The frame store keeps slot 0 plus one slot per point, or slots 0 and 1 when the align box is
    // used alone.
    s.frames.setPointsPerFrame(multipoint ? kept + 1 : 2);
    // Both stores get at least last + 2 entries.
    if (s.frames.size() < static_cast<size_t>(last) + 2) s.frames.resize(static_cast<size_t>(last) + 2);
    if (s.rankList.size() < static_cast<size_t>(last) + 2) s.rankList.resize(static_cast<size_t>(last) + 2);

    // 3-4. Aligned; the reference frame and the box it was measured in.
    c.FFTFilterspin.setValue(content.filter);
    // The box size comes from the first point in multipoint mode, otherwise from the saved
    // BoxSize. With neither, -1 leaves the FFT group unchanged.
    const int boxItem = multipoint ? set[1].boxItem : content.haveFeature ? BoxItemOfSide(content.boxSize) : -1;
    if (boxItem >= 0) Change_FFTGroup(ctx, boxItem);
    if (content.haveFeature) {
        s.alignBox.feature = {content.featureX, content.featureY};
        s.savedFeature = s.alignBox.feature;
        // The box is centred on the feature using alignBox.boxSize as it stands after the group
        // change above.
        s.alignBox.boxLeft = content.featureX - s.alignBox.boxSize / 2;
        s.alignBox.boxTop = content.featureY - s.alignBox.boxSize / 2;
    }
    // Saved frame numbers are clamped into the source's range.
    s.referenceFrame = std::clamp(content.alignImage, 0, last);
    c.Sliderset.value = std::clamp(content.activeImage, 0, last + 1);
    // The preview becomes the correlation reference only when it was shown and a workspace exists.
    if (ShowPreviewFrame(ctx, s.referenceFrame) && ctx.fft) ctx.fft->referenceImage = s.FrameBitmap;
    s.WorkflowStage = 4;
    c.AlignallButton.enabled = c.ScanFramesbutton.enabled = true;

    // 7. The records: points 1..N, and point 1 as the align box's result.
    c.Statusbartext3.caption = "Loading projectdata";
    const int perFrame = content.pointsPerFrame;
    double differenceSum = 0;
    for (int i = 0; i <= last; ++i) {
        for (int p = 0; p < perFrame; ++p)
            s.frames.point(i, p + 1) = content.records[static_cast<size_t>(i) * perFrame + p];
        PointResult& box = s.frames.point(i, 0);
        box = s.frames.point(i, 1);
        FrameRecord& rec = s.frames[i];
        // The sub-pixel fractions are not stored in a project, so the shifts start at zero.
        rec.shiftX = rec.shiftY = rec.alignedShiftX = rec.alignedShiftY = 0;
        rec.alignDifference = box.difference;
        rec.peak = box.peak;
        rec.meanLevel = box.meanLevel;
        rec.rotation = 0;
        rec.improvement = 100;
        // A frame without a quality was not measured (dropped or unreadable): it stays out.
        rec.excluded = box.quality == 0 ? 1 : 0;
        rec.dropped = 0;
        s.rankList[i] = {i, box.quality, 0, 0, 0};
        differenceSum += box.difference;
    }
    s.shiftGrid = 1;
    // A zero sum becomes 1e-10 so the reference difference is never zero; a sum of 50 gives 0.05.
    s.optimizerReferenceDifference = (differenceSum == 0 ? 1e-10 : differenceSum) * 0.001;

    // 9. Ranking, lists and graphs; the preview at the last rank above the lowest quality.
    c.Statusbartext3.caption = "Setup of dataset and graphs";
    RankAfterAlignment(ctx, 0);
    // The threshold is OptimizeQualitySpin percent of the rank-0 frame's quality: 80 and 2.0 give
    // 1.6.
    const double lowest = c.OptimizeQualitySpin.value / 100.0 * s.frames.point(s.rankList[0].frameIndex, 0).quality;
    int r = 0;
    while (r + 1 <= last && s.frames.point(s.rankList[r + 1].frameIndex, 0).quality >= lowest) ++r;
    // The slider is moved only when there is more than one frame.
    if (last > 0) ChangePreviewSlider(ctx, r);

    // 10.
    c.Statusbartext3.caption = "Loading project finished";
    c.LimitButton.enabled = true;
    return true;
}

}  // namespace corvane
