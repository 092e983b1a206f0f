#include "stacking/SigmaStack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "stacking/EnlargeStyle.h"
#include "stacking/Stacking.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/ParallelColumns.h"
#include "state/Rounding.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

using SigmaEvent = ProcessingState::SigmaEvent;

std::string SectionOf(int frame) { return "Frame" + std::to_string(frame + 1); }

// round(k × 100) of the sigma in force.
double SigmaPercent(const Controls& c) { return RoundEven(c.Statisticspin.value * 100); }

// Writes the events of the last search as the INI file of the event panel: one section
// per frame with events, in the order they were found.
void WriteEventFile(const Context& ctx) {
    const ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    const double low = c.Lowpixdetect.value, percent = SigmaPercent(c);
    IniFile ini(SigmaEventFile(ctx));
    size_t i = 0;
    while (i < s.sigmaEvents.size()) {
        const int frame = s.sigmaEvents[i].frame;
        const std::string section = SectionOf(frame);
        double highest = 0;
        int n = 0;
        for (; i < s.sigmaEvents.size() && s.sigmaEvents[i].frame == frame; ++i) {
            const SigmaEvent& e = s.sigmaEvents[i];
            const std::string k = std::to_string(++n);
            ini.setInt(section, "Events", n);
            ini.setInt(section, "X" + k, e.x);
            ini.setInt(section, "Y" + k, e.y);
            ini.setInt(section, "Pixval" + k, RoundInt(e.value));
            ini.setInt(section, "Hival" + k, RoundInt(e.high));
            ini.setInt(section, "Sigma" + k, RoundInt(e.value / (low + 0.001) * percent));
            highest = std::max(highest, e.value / (low + 0.01) * percent);
        }
        ini.setInt(section, "HiSigma", std::max(RoundInt(highest), 1));
    }
    ini.save();
}

// Restores, whatever ends the two passes, the options they change.
struct SigmaRunGuard {
    Context& ctx;
    bool filter;
    ~SigmaRunGuard() {
        ctx.controls.Stackfilterset.checked = filter;
        ctx.state.secondSigmaPass = false;
        ctx.controls.Statistical.checked = false;
    }
};

}  // namespace

fs::path SigmaEventFile(const Context& ctx) { return ctx.workingFolder / "Sigmaini.ini"; }

SigmaRoute SigmaRouteOfFrame(const Context& ctx, bool floatSamples) {
    const ProcessingState& s = ctx.state;
    const bool perFile = ctx.controls.Colourstack.checked && (floatSamples || s.channelKnown);
    if (!perFile || s.currentChannel == 1) return SigmaRoute::Measured;
    // Only green files carry the samples that are measured and tested; the others keep
    // their routing in the second pass and add nothing to the first.
    return s.secondSigmaPass ? SigmaRoute::Direct : SigmaRoute::Skip;
}

SigmaFrameScope::SigmaFrameScope(Context& ctx)
    : ctx_(ctx),
      colour_(ctx.controls.Colourstack.checked),
      rejectMax_(ctx.controls.RejectMax.checked),
      recording_(ctx.state.secondSigmaPass && ctx.controls.Recordsigma.checked) {
    ProcessingState& s = ctx.state;
    const int cols = s.stackWeight.columns(), rows = s.stackWeight.rows();
    // Allocated once per stack size; merge() leaves every cell at 0 again.
    if (s.sigmaFrameWeight.columns() != cols || s.sigmaFrameWeight.rows() != rows) {
        s.sigmaFrameWeight.resize(cols, rows);
        for (auto& p : s.sigmaFrameSum) p.resize(cols, rows);
    }
    swapPlanes();
}

SigmaFrameScope::~SigmaFrameScope() {
    if (!swapped_) return;
    swapPlanes();
    // An unfinished frame leaves nothing behind for the next.
    ctx_.state.sigmaFrameWeight.fill(0);
    for (auto& p : ctx_.state.sigmaFrameSum) p.fill(0);
}

void SigmaFrameScope::swapPlanes() {
    ProcessingState& s = ctx_.state;
    for (int ch = 0; ch < 3; ++ch) std::swap(s.stackSum[ch], s.sigmaFrameSum[ch]);
    std::swap(s.stackWeight, s.sigmaFrameWeight);
    swapped_ = !swapped_;
}

namespace {

// First pass over one column: the running mean, sum of squared deviations and (when the
// thresholds need it) maximum of the green (or B/W) samples, and the weight. The green sum
// is not kept: the thresholds take the running mean. The frame layer is left at 0.
// Written without branches so that the compiler can vectorise it; every plane read costs
// memory bandwidth, which bounds this loop.
template <bool kMax>
void MeasureColumn(int rows, float* __restrict fw, float* __restrict fg, float* __restrict wt,
                   float* __restrict mean, float* __restrict max, float* __restrict m2) {
    // A cell without a sample (w = 0, so g = 0) gives v = 0 and changes nothing: the
    // maximum starts at 0 with the cleared planes.
    constexpr float tiny = 1e-30f;
    for (int y = 0; y < rows; ++y) {
        const float w = fw[y], g = fg[y], n = wt[y];
        const float v = g / std::max(w, tiny);
        // With unit weights: delta / (n + 1) and (v − new mean) × delta.
        const float delta = v - mean[y];
        const float m = mean[y] + delta * w / std::max(n + w, tiny);
        mean[y] = m;
        if constexpr (kMax) max[y] = std::max(max[y], v);
        m2[y] += w * (v - m) * delta;
        wt[y] = n + w;
        fw[y] = 0;
        fg[y] = 0;
    }
}

// The range a sample must lie strictly inside; a pixel without spread (lo = hi) keeps
// samples of its own value.
inline void Widen(float& lo, float& hi) {
    const float same = static_cast<float>(!(lo < hi) & !(hi < lo));  // lo == hi, in a form that vectorises
    lo -= same;
    hi += same;
}

// Second pass over one column of a B/W stack: the samples inside the range are added.
void TestColumn(int rows, float* __restrict fw, float* __restrict fg, float* __restrict wt, float* __restrict sum,
                const float* __restrict lows, const float* __restrict highs) {
    for (int y = 0; y < rows; ++y) {
        const float w = fw[y], g = fg[y];
        const float v = g / std::max(w, 1e-30f);
        float lo = lows[y], hi = highs[y];
        Widen(lo, hi);
        // Products instead of branches: the loop vectorises.
        const float keep = static_cast<float>((w > 0) & (lo < v) & (v < hi));
        sum[y] += keep * g;
        wt[y] += keep * w;
        fw[y] = 0;
        fg[y] = 0;
    }
}

}  // namespace

void SigmaFrameScope::foldRows(int x, int first, int last) {
    ProcessingState& s = ctx_.state;
    // While the planes are swapped the layer is in the stack's place.
    std::array<T2d_Varray, 3>& layerSum = swapped_ ? s.stackSum : s.sigmaFrameSum;
    std::array<T2d_Varray, 3>& sum = swapped_ ? s.sigmaFrameSum : s.stackSum;
    T2d_Varray& layerWeight = swapped_ ? s.stackWeight : s.sigmaFrameWeight;
    T2d_Varray& weight = swapped_ ? s.sigmaFrameWeight : s.stackWeight;
    first = std::max(first, 0);
    last = std::min(last, weight.rows() - 1);
    const int n = last - first + 1;
    if (x < 0 || x >= weight.columns() || n <= 0) return;
    float* fw = layerWeight[x] + first;
    float* fs[3] = {layerSum[0][x] + first, layerSum[1][x] + first, layerSum[2][x] + first};
    float* wt = weight[x] + first;
    if (!s.secondSigmaPass) {
        // The running maximum is a threshold only with "Reject highest value per pixel".
        auto* measure = rejectMax_ ? MeasureColumn<true> : MeasureColumn<false>;
        measure(n, fw, fs[1], wt, s.stackAux[0][x] + first, s.stackAux[1][x] + first, s.stackAux[2][x] + first);
        if (colour_) {
            std::fill(fs[0], fs[0] + n, 0.0f);
            std::fill(fs[2], fs[2] + n, 0.0f);
        }
        return;
    }
    const float* lows = s.stackAux[0][x] + first;
    const float* highs = s.stackAux[1][x] + first;
    if (!colour_) return TestColumn(n, fw, fs[1], wt, sum[1][x] + first, lows, highs);
    float* sums[3] = {sum[0][x] + first, sum[1][x] + first, sum[2][x] + first};
    for (int y = 0; y < n; ++y) {
        const float w = fw[y];
        if (w <= 0) continue;
        const float v = fs[1][y] / w;
        float lo = lows[y], hi = highs[y];
        Widen(lo, hi);
        if (lo < v && v < hi) {
            for (int ch = 0; ch < 3; ++ch) sums[ch][y] += fs[ch][y];
            wt[y] += w;
        }
        fw[y] = fs[0][y] = fs[1][y] = fs[2][y] = 0;
    }
}

void SigmaFrameScope::mergeColumn(int x, int first, int last) { foldRows(x, first, last); }

void SigmaFrameScope::merge() {
    swapPlanes();
    if (byColumns_) return;
    ProcessingState& s = ctx_.state;
    const Controls& c = ctx_.controls;
    const int cols = s.stackWeight.columns(), rows = s.stackWeight.rows();
    if (!recording_) {
        RunSplit(ctx_.parallel, 0, cols, [&](int xa, int xb) {
            for (int x = xa; x < xb; ++x) foldRows(x, 0, rows - 1);
        });
        return;
    }

    // The event search: the rejected bright samples in the box, in column order.
    const float low = static_cast<float>(c.Lowpixdetect.value);
    const int left = c.Sigmaboxleft.intValue(), top = c.Sigmaboxtop.intValue();
    const int right = c.Sigmaboxright.intValue(), bottom = c.Sigmaboxbottom.intValue();
    const bool exclude = c.INCLEXCLbox.itemIndex == 1;
    const bool single = c.SingleEventDetect.checked;
    const int frame = s.currentFrame;
    const size_t eventsBefore = s.sigmaEvents.size();
    for (int x = 0; x < cols; ++x) {
        const float* fw = s.sigmaFrameWeight[x];
        const float* fg = s.sigmaFrameSum[1][x];
        const float* lows = s.stackAux[0][x];
        const float* highs = s.stackAux[1][x];
        for (int y = 0; y < rows; ++y) {
            const float w = fw[y];
            if (w <= 0) continue;
            const float v = fg[y] / w;
            float lo = lows[y], hi = highs[y];
            Widen(lo, hi);
            if (v < hi || v <= low) continue;
            const bool inside = left < x && x < right && top < y && y < bottom;
            if (inside != exclude && (!single || s.sigmaEvents.size() == eventsBefore))
                s.sigmaEvents.push_back({frame, x, y, v, hi});
        }
        foldRows(x, 0, rows - 1);
    }
    const size_t found = s.sigmaEvents.size() - eventsBefore;
    if (found > 0)
        ctx_.controls.Sigmalist.lines.push_back({SectionOf(frame) + " Events " + std::to_string(found), true});
}

void SigmaThresholds(Context& ctx, bool eightBitScale) {
    ProcessingState& s = ctx.state;
    const Controls& c = ctx.controls;
    const float k = static_cast<float>(c.Statisticspin.value);
    const float inf = std::numeric_limits<float>::infinity();
    // The cuts switched off: 0 and 255 on the 8-bit scale; no cut for deeper samples,
    // whose values would all lie above 255.
    const float noLow = eightBitScale ? 0.0f : -inf, noHigh = eightBitScale ? 255.0f : inf;
    const bool sigma = !s.stackSigma.empty();
    const int w = s.workWidth, h = s.workHeight;
    RunSplit(ctx.parallel, 0, w + 1, [&](int xa, int xb) {
        for (int x = xa; x < xb; ++x)
            for (int y = 0; y <= h; ++y) {
                const float m2 = s.stackAux[2][x][y];
                const float sd = m2 > 0 ? std::sqrt(m2 * (1.0f / s.stackWeight[x][y])) : 0.0f;
                // The running mean (the first pass keeps no green sum to normalise).
                const float mean = s.stackAux[0][x][y];
                float& lo = s.stackAux[0][x][y];
                float& hi = s.stackAux[1][x][y];
                lo = c.Sigmalo.checked ? mean - sd * k : noLow;
                if (!c.RejectMax.checked) hi = mean + sd * k;  // else the running maximum stays
                if (!c.sigmahi.checked) hi = noHigh;
                if (sigma) s.stackSigma[x][y] = sd / (mean + 0.001f);
            }
    });
}

bool StackStatistical(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    if (c.Resampled.checked || c.Drizzle2.checked) {
        ctx.host.overlay(Panel::Stack, "Drizzling/Resampling cannot be used in combination with sigma-clipping", 10);
        c.ResampleDrizzlegroup.itemIndex = kStyleNone;
        ResampleDrizzlegroupClick(ctx);
        return false;
    }
    ctx.host.overlay(Panel::Stack, "Two Pass Sigma Stacking is in Effect", 10);
    SigmaRunGuard guard{ctx, c.Stackfilterset.checked};
    c.Stackfilterset.checked = false;
    s.secondSigmaPass = false;
    c.Statistical.checked = true;
    c.Statusbartext4.caption = "Initial sigma-clipping estimates";
    if (!Stacking(ctx)) return false;

    c.Stackfilterset.checked = guard.filter;
    s.secondSigmaPass = true;
    const bool record = c.Recordsigma.checked;
    if (record) {
        std::error_code ec;
        fs::remove(SigmaEventFile(ctx), ec);
        s.sigmaEvents.clear();
        c.Sigmalist.lines.clear();
        c.Sigmalist.itemIndex = -1;
    }
    c.Statusbartext4.caption = "Finishing sigma-clipping";
    const bool stacked = Stacking(ctx);
    if (record) {
        try {
            WriteEventFile(ctx);
        } catch (const Failure& f) {
            // The stack stands; only the file of its events is missing.
            ctx.host.message(f.title(), f.text());
        }
    }
    return stacked;
}

bool Start_SigmaStacking(Context& ctx) {
    Controls& c = ctx.controls;
    const bool active = c.ActiveSigmastack.checked;
    c.ActiveSigmastack.checked = true;
    struct Restore {
        CheckBox& box;
        bool value;
        ~Restore() { box.checked = value; }
    } restore{c.ActiveSigmastack, active};
    return Start_Stacking(ctx);
}

void SigmaEdgechange(Context& ctx) {
    const ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const int edge = c.SigmaEdge.intValue();
    const int w = s.workWidth > 0 ? s.workWidth : s.frameWidth, h = s.workHeight > 0 ? s.workHeight : s.frameHeight;
    c.Sigmaboxleft.setValue(edge);
    c.Sigmaboxtop.setValue(edge);
    c.Sigmaboxright.setValue(w - edge);
    c.Sigmaboxbottom.setValue(h - edge);
}

void Recordingbutton1Click(Context& ctx, const fs::path& celFile) {
    SigmaEdgechange(ctx);
    std::error_code ec;
    ctx.controls.SigmaEvent_Panel.visible = true;
    ctx.controls.Button4.enabled = !celFile.empty() && fs::is_regular_file(celFile, ec);
}

bool Button4Click(Context& ctx, const fs::path& celFile) {
    std::error_code ec;
    if (celFile.empty() || !fs::is_regular_file(celFile, ec)) return false;
    Controls& c = ctx.controls;
    IniFile ini(celFile);
    try {
        ini.load();
        if (!fs::equivalent(celFile, SigmaEventFile(ctx), ec)) {
            ini.setPath(SigmaEventFile(ctx));
            ini.save();
        }
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return false;
    }
    const double shown = c.Sigmaeventsigma.value * 100;
    c.Sigmalist.lines.clear();
    for (const std::string& section : ini.sections()) {
        if (section.empty()) continue;
        const int count = ini.getInt(section, "Events", 0);
        const bool above = shown < ini.getInt(section, "HiSigma", 0);
        c.Sigmalist.lines.push_back(
            {section + (above ? " Events (max: " + std::to_string(count) + ")" : " Events No"), true});
    }
    if (c.Sigmalist.itemIndex >= static_cast<int>(c.Sigmalist.lines.size())) c.Sigmalist.itemIndex = -1;
    return true;
}

bool StartClick(Context& ctx, const fs::path& celFile) {
    Controls& c = ctx.controls;
    const double k = c.Statisticspin.value;
    c.Statisticspin.value = c.Sigmaeventsigma.value;
    c.Recordsigma.checked = true;
    struct Restore {
        Controls& c;
        double k;
        ~Restore() {
            c.Recordsigma.checked = false;
            c.Statisticspin.value = k;
        }
    } restore{c, k};
    if (!StackStatistical(ctx)) return false;
    if (celFile.empty()) return true;
    std::error_code ec;
    fs::copy_file(SigmaEventFile(ctx), celFile, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        ctx.host.message("File error", "Cannot write " + celFile.string() + ": " + ec.message());
        return true;
    }
    Button4Click(ctx, celFile);
    return true;
}

bool SaveedgeboxClick(Context& ctx, const fs::path& file) {
    std::error_code ec;
    if (fs::exists(file, ec) &&
        ctx.Ask({"File exists", " overwrite existing boxsettings ?", kYes | kNo, {}, false, kYes}).button != kYes)
        return false;
    const Controls& c = ctx.controls;
    IniFile ini(file);
    ini.setInt("Edges", "Type", c.INCLEXCLbox.itemIndex == 1 ? 1 : 0);
    ini.setInt("Edges", "Top", RoundInt(c.Sigmaboxtop.value));
    ini.setInt("Edges", "Bottom", RoundInt(c.Sigmaboxbottom.value));
    ini.setInt("Edges", "Left", RoundInt(c.Sigmaboxleft.value));
    ini.setInt("Edges", "Right", RoundInt(c.Sigmaboxright.value));
    try {
        ini.save();
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return false;
    }
    return true;
}

bool LoadedgeboxClick(Context& ctx, const fs::path& file) {
    IniFile ini(file);
    try {
        if (!ini.load()) {
            ctx.host.message("File error", "Cannot open " + file.string());
            return false;
        }
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return false;
    }
    const ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const int w = s.workWidth > 0 ? s.workWidth : s.frameWidth, h = s.workHeight > 0 ? s.workHeight : s.frameHeight;
    c.INCLEXCLbox.itemIndex = ini.getInt("Edges", "Type", 0) == 1 ? 1 : 0;
    c.Sigmaboxtop.setValue(ini.getInt("Edges", "Top", 0));
    c.Sigmaboxbottom.setValue(ini.getInt("Edges", "Bottom", h));
    c.Sigmaboxleft.setValue(ini.getInt("Edges", "Left", 0));
    c.Sigmaboxright.setValue(ini.getInt("Edges", "Right", w));
    return true;
}

}  // namespace corvane
