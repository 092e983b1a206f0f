/*
 * Reads and writes alignment-point files: INI text with [Frame], [Points] and [Filter] sections.
 * On load, ReadLimited reads the bytes, ParsePointsFile scans the sections in one pass and checks
 * every entry into a PointsFileContent, and ApplyPointsFile copies it into the state and controls.
 * Reading and parsing run before ApplyPointsFile and report each failure through the host, so a
 * file that fails to read or parse changes nothing. On save, PointsFileText renders the current
 * point set and SavePointsFile writes it atomically. A saved file writes one more than the point
 * count, and the parser skips entries without a position.
 */
#include "multipoint/PointsFile.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <unordered_map>

#include "multipoint/PointEditing.h"
#include "multipoint/PointPlacement.h"
#include "registration/Alignment.h"
#include "registration/Correlation.h"
#include "registration/FftWorkspace.h"
#include "state/AtomicFile.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/Rounding.h"
#include "state/TextUtil.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// The title of every message shown from here.
constexpr const char* kTitle = "Alignment points";

using Keys = std::unordered_map<std::string, std::string>;  // lower-case key → value

// The three sections a points file has, read in one pass. IniFile's rules (names
// without regard to case, blanks trimmed, a later key replaces an earlier one, a
// repeated header continues its section) but linear: a hostile file of a megabyte of
// keys must not take quadratic time.
struct PointsSections {
    // Keys of any other section are dropped.
    Keys frame, points, filter;
    bool hasPoints = false;
};

PointsSections ScanSections(std::string_view text) {
    PointsSections out;
    Keys* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        // Lines split at either '\r' or '\n'; a CRLF leaves an empty line between the two, which
        // is skipped.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string name = ToLower(Trim(line.substr(1, line.size() - 2)));
            // An unknown header sets current to null, so its keys are dropped until the next known
            // header.
            current = name == "frame" ? &out.frame : name == "points" ? &out.points : name == "filter" ? &out.filter : nullptr;
            // Even an empty [Points] section counts as present.
            if (current == &out.points) out.hasPoints = true;
            continue;
        }
        const size_t eq = line.find('=');
        // Comment lines, lines without '=' and lines whose trimmed key would be empty are skipped,
        // as are keys before any known header.
        if (!current || line.empty() || line[0] == ';' || line[0] == '#' || eq == std::string::npos || eq == 0) continue;
        (*current)[ToLower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
    }
    return out;
}

// The returned pointer is into the map and stays valid only while the map lives.
const std::string* Find(const Keys& keys, const std::string& key) {
    const auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
}

// A whole number under `key`, `fallback` when the key is missing.
bool ReadWhole(const Keys& keys, const std::string& key, int fallback, int& out) {
    // Only a missing key takes the fallback; a present value that does not parse fails.
    const std::string* text = Find(keys, key);
    if (!text) {
        out = fallback;
        return true;
    }
    return ParseInt(*text, out);
}

// The side written for a point: a side edited into the grid that is none of the five
// would make the file unreadable, so its box item's side is written instead.
int SideToWrite(const AlignmentPoint& p) {
    // E.g. boxItem 2 gives 128; an out-of-range boxItem of 7 is clamped to 4 and gives 512.
    return BoxItemOfSide(p.boxSize) >= 0 ? p.boxSize : 32 << std::clamp(p.boxItem, 0, 4);
}

// Reads at most kMaxPointsFileBytes; throws Failure for a file that is not there, not
// a plain file, larger, or unreadable.
std::string ReadLimited(const fs::path& path) {
    // The error_code overloads do not throw, so a path whose status cannot be read reports "does
    // not exist".
    std::error_code ec;
    if (!fs::exists(path, ec)) throw Failure(kTitle, path.filename().string() + " does not exist");
    if (!fs::is_regular_file(path, ec)) throw Failure(kTitle, path.string() + " is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(kTitle, "Cannot open " + path.string());
    // The buffer is one byte larger than the limit, so a larger file shows up as more bytes read
    // than allowed.
    std::string text(kMaxPointsFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Only bad() fails: hitting end of file on a shorter file sets failbit, which is expected
    // here.
    if (in.bad()) throw Failure(kTitle, "Cannot read " + path.string());
    // The text is cut down to the bytes actually read.
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxPointsFileBytes)
        throw Failure(kTitle, path.filename().string() + " is not an alignment points file: it is larger than 1 MB");
    return text;
}

}  // namespace

bool ParsePointsFile(std::string_view text, int workWidth, int workHeight, PointsFileContent& out,
                     std::string& error) {
    if (!IsPlainText(text, kMaxPointsFileBytes, "1 MB", error)) return false;
    const PointsSections sections = ScanSections(text);
    if (!sections.hasPoints) {
        error = "it has no [Points] section";
        return false;
    }
    PointsFileContent content;
    int entries = 0;
    // Defaults: frame 0, FFT filter 10, and 0 points, which gives an empty list.
    if (!ReadWhole(sections.frame, "number", 0, content.frame)) {
        error = "the frame number is not a whole number";
        return false;
    }
    if (!ReadWhole(sections.filter, "fft", 10, content.filter)) {
        error = "the FFT filter is not a whole number";
        return false;
    }
    if (!ReadWhole(sections.points, "number", 0, entries)) {
        error = "the number of points is not a whole number";
        return false;
    }
    if (entries < 0 || entries > kMaxPointsFileEntries) {
        error = "it gives " + std::to_string(entries) + " as the number of points";
        return false;
    }
    // Keys such as "x1" are looked up in lower case because ScanSections stores them that way. A
    // missing key reads as "-1": a missing X or Y skips the entry, and a missing ZP becomes 0.
    for (int i = 1; i <= entries; ++i) {
        const std::string n = std::to_string(i);
        auto value = [&](const char* key) {
            const std::string* v = Find(sections.points, key + n);
            return v ? *v : std::string("-1");
        };
        int x = 0, y = 0, side = 0, pad = 0;
        // The first field that fails to parse, in the order X, Y, FFT, ZP, is named in the error.
        const char* bad = !ParseInt(value("x"), x)     ? "X"
                          : !ParseInt(value("y"), y)   ? "Y"
                          : !ParseInt(value("fft"), side) ? "FFT"
                          : !ParseInt(value("zp"), pad)   ? "ZP"
                                                          : nullptr;
        if (bad) {
            error = std::string(bad) + n + " is not a whole number";
            return false;
        }
        // An entry without a position is no point (the saved count is one more than
        // the points written).
        if (x == -1 || y == -1) continue;
        if (x < 0 || y < 0) {
            error = "point " + n + " has a negative position";
            return false;
        }
        const int item = BoxItemOfSide(side);
        if (item < 0) {
            error = "point " + n + " has the box size " + std::to_string(side) + " (32, 64, 128, 256 or 512)";
            return false;
        }
        if (pad == -1) pad = 0;
        // The padding must be under half the side: a 64 box allows 0..31.
        if (pad < 0 || 2 * pad >= side) {
            error = "point " + n + " has the zero padding " + std::to_string(pad);
            return false;
        }
        // Points outside the work area are skipped without an error; a coordinate equal to the
        // width or height is still kept.
        if (x > workWidth || y > workHeight) continue;
        // The cap counts kept points only, not entries.
        if (static_cast<int>(content.points.size()) >= kMaxAlignmentPoints) {
            error = "it holds more than " + std::to_string(kMaxAlignmentPoints) + " points";
            return false;
        }
        content.points.push_back(AlignmentPoint{x, y, side, item, pad, true});
    }
    // `out` is replaced only when the whole file is accepted.
    out = std::move(content);
    return true;
}

std::string PointsFileText(const Context& ctx, bool temporary) {
    const AlignmentPointSet& set = ctx.state.alignPoints;
    IniFile ini;
    // The frame number written is the preview slider's position.
    ini.setInt("Frame", "Number", ctx.controls.PreviewSlider.position);
    // A temporary file writes the exact count and no [Filter] section.
    ini.setInt("Points", "Number", temporary ? set.count : set.count + 1);
    for (int n = 1; n <= set.count; ++n) {
        const std::string i = std::to_string(n);
        ini.setInt("Points", "X" + i, set[n].x);
        ini.setInt("Points", "Y" + i, set[n].y);
        ini.setInt("Points", "FFT" + i, SideToWrite(set[n]));
        ini.setInt("Points", "ZP" + i, set[n].zeroPad);
    }
    if (!temporary) ini.setInt("Filter", "FFT", RoundInt(ctx.controls.FFTFilterspin.value));
    return ini.toText();
}

bool SavePointsFile(Context& ctx, const fs::path& path, bool temporary) {
    const std::string text = PointsFileText(ctx, temporary);
    try {
        // A failed write is reported and gives false; the caller's state is not touched.
        WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    } catch (const Failure& f) {
        ctx.host.message(kTitle, "Cannot save the alignment points to " + path.string() + ": " + f.text());
        return false;
    }
    return true;
}

bool SavePoints(Context& ctx, const fs::path& chosenPath) {
    // An empty path, e.g. a cancelled choice, returns false without a message.
    if (chosenPath.empty()) return false;
    if (ctx.state.alignPoints.count < 1) {
        ctx.host.message(kTitle, "There are no alignment points to save");
        return false;
    }
    fs::path path = chosenPath;
    // The extension is compared without regard to case; otherwise ".CAP" is appended, so "a.txt"
    // becomes "a.txt.CAP".
    if (!EqualsNoCase(path.extension().string(), ".cap")) path += ".CAP";
    std::error_code ec;
    // Only an existing file asks first; any answer but Yes cancels the save.
    if (fs::exists(path, ec) &&
        ctx.Ask({"File exists", " Overwrite existing alignmentpointsettings ?", kYes | kNo, {}, false, kYes}).button !=
            kYes)
        return false;
    return SavePointsFile(ctx, path, false);
}

bool ReadPointsFile(Context& ctx, const fs::path& path, PointsFileContent& out) {
    const ProcessingState& s = ctx.state;
    std::string text;
    try {
        text = ReadLimited(path);
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return false;
    }
    std::string error;
    // Positions are checked against the work area, not the frame.
    if (!ParsePointsFile(text, s.workWidth, s.workHeight, out, error)) {
        ctx.host.message(kTitle, path.filename().string() + " is not an alignment points file: " + error);
        return false;
    }
    return true;
}

void ApplyPointsFile(Context& ctx, const PointsFileContent& content, const fs::path& path, bool record) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // Only the file name is recorded for the batch, not its folder.
    if (record) s.batchRecording.push_back("LOADCAP " + path.filename().string());
    // Showing the frame of the points is no alignment to warn about.
    const bool warn = c.Misalignwarning.checked;
    // The warning setting is restored at the end.
    c.Misalignwarning.checked = false;

    c.FFTFilterspin.setValue(content.filter);
    // Without frames, the frame is 0 and nothing is shown.
    const int last = s.frameCount > 0 ? std::max(0, s.lastFrameIndex) : 0;
    const int frame = std::clamp(content.frame, 0, last);
    c.PreviewSlider.position = frame;
    s.referenceFrame = frame;
    if (s.frameCount > 0) ShowPreviewFrame(ctx, frame);

    AlignmentPointSet& set = s.alignPoints;
    // Points go into slots 1..count; slots past the new count are left as they were.
    set.count = static_cast<int32_t>(content.points.size());
    for (int n = 1; n <= set.count; ++n) set[n] = content.points[static_cast<size_t>(n - 1)];
    // Master and matrix modes are reset and the grid selection is cleared, so no stale choice
    // points at a replaced point.
    set.masterSet = false;
    set.choosingMaster = set.placingMatrix = false;
    c.Alignmentpoints_Sgrid.selectedRow = -1;
    ShowPointTable(ctx);

    // The align box takes point 1's size; one larger than the frame steps back as a
    // choice by hand does.
    if (set.count >= 1) {
        int item = set[1].boxItem;
        while (item > 0 && (s.frameWidth < (32 << item) || s.frameHeight < (32 << item))) --item;
        c.FFT_Group.itemIndex = c.CopyFFT_Group.itemIndex = item;
        // The FFT workspace is rebuilt only when one exists; the align box size is set either way.
        if (ctx.fft) {
            InitFFT(*ctx.fft, 32 << item);
            BuildFilterMask(*ctx.fft, c.FFTFilterspin.value);
        }
        s.alignBox.boxSize = 32 << item;
    }
    s.WorkflowStage = 4;
    // Aligning all points needs at least two of them.
    c.AlignallButton.enabled = set.count >= 2;
    c.ScanFramesbutton.enabled = true;
    c.Misalignwarning.checked = warn;
}

// Applies the file only when it reads and parses.
bool LOADCAP(Context& ctx, const fs::path& path) {
    PointsFileContent content;
    if (!ReadPointsFile(ctx, path, content)) return false;
    ApplyPointsFile(ctx, content, path);
    return true;
}

// A fixed name in the working folder, so each temporary save replaces the last.
fs::path TempPointsPath(const Context& ctx) { return ctx.workingFolder / "temp.cap"; }

}  // namespace corvane
