#include "stacking/SigmaEvents.h"

#include <algorithm>
#include <system_error>

#include "registration/Ranking.h"
#include "stacking/SigmaStack.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/TextUtil.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The events file as the panel last loaded it; empty when missing or unreadable (a
// damaged file shows nothing rather than stopping the browsing with a message per click).
IniFile LoadEvents(const Context& ctx) {
    IniFile ini(SigmaEventFile(ctx));
    try {
        ini.load();
    } catch (const Failure&) {
        return IniFile(SigmaEventFile(ctx));
    }
    return ini;
}

std::string SectionOf(int number) { return "Frame" + std::to_string(number); }

// The selected item's number, −1 without a selection or a number.
int SelectedNumber(const Controls& c) {
    const CheckList& list = c.Sigmalist;
    if (list.itemIndex < 0 || list.itemIndex >= static_cast<int>(list.lines.size())) return -1;
    return SigmaItemNumber(list.lines[list.itemIndex].text);
}

// The circles of frame index `frame`: its events whose sigma lies above the panel's.
// The count is trusted only as far as the section has keys, so a huge "Events" costs nothing.
void ShowEventsOf(Context& ctx, const IniFile& ini, int frame) {
    ProcessingState::SigmaEventDisplay& d = ctx.state.sigmaDisplay;
    Controls& c = ctx.controls;
    d.frame = frame;
    d.circles.clear();
    const std::string section = SectionOf(frame + 1);
    const int count = std::clamp(ini.getInt(section, "Events", 0), 0, static_cast<int>(ini.keys(section).size()));
    const double shown = c.Sigmaeventsigma.value * 100;
    for (int n = 1; n <= count; ++n) {
        const std::string k = std::to_string(n);
        int x = 0, y = 0;
        const int sigma = ini.getInt(section, "Sigma" + k, 0);
        // An event without a position is not drawn anywhere.
        const bool placed = ParseInt(ini.getString(section, "X" + k), x) && ParseInt(ini.getString(section, "Y" + k), y);
        if (placed && shown < sigma) d.circles.push_back({x, y});
    }
    c.CurrentEventnumber.caption = "Events " + std::to_string(d.circles.size());
}

// The stack slider to the rank of frame index `frame`, with what its change shows.
void MoveStackSlider(Context& ctx, int frame) {
    Controls& c = ctx.controls;
    c.StackSlider.position = SigmaRankOfFrame(ctx, frame);
    if (ctx.state.frameCount > 0 && ctx.state.lastFrameIndex >= 0) Set_Stackslider(ctx);
}

// The section's key=value lines into `Eventlist`.
void ListEvents(Controls& c, const IniFile& ini, const std::string& section) {
    c.Eventlist.lines.clear();
    c.Eventlist.itemIndex = -1;
    for (const std::string& key : ini.keys(section))
        c.Eventlist.lines.push_back({key + "=" + ini.getString(section, key), true});
}

void StepFrame(Context& ctx, int step) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    int& frame = s.sigmaDisplay.frame;
    if (step > 0 && frame < c.PreviewSlider.maxValue) ++frame;
    if (step < 0 && frame >= 0) --frame;
    MoveStackSlider(ctx, frame);
    const IniFile ini = LoadEvents(ctx);
    ShowEventsOf(ctx, ini, frame);
    // The lists follow the frame shown: its line selected and its events listed, or none.
    CheckList& list = c.Sigmalist;
    list.itemIndex = -1;
    for (size_t i = 0; i < list.lines.size(); ++i)
        if (SigmaItemNumber(list.lines[i].text) == frame + 1) list.itemIndex = static_cast<int>(i);
    if (list.itemIndex >= 0) ListEvents(c, ini, SectionOf(frame + 1));
    else ListEvents(c, IniFile(), {});
}

}  // namespace

int SigmaItemNumber(const std::string& item) {
    const size_t start = item.find("Frame");
    if (start == std::string::npos) return -1;
    const size_t from = start + 5;
    const size_t end = item.find(" Event", from);
    const std::string text = item.substr(from, end == std::string::npos ? std::string::npos : end - from);
    int number = 0;
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) ||
        !ParseInt(text, number))
        return -1;
    return number;
}

int SigmaRankOfFrame(const Context& ctx, int frame) {
    const ProcessingState& s = ctx.state;
    const int T = std::min(ctx.controls.StackSlider.tag, static_cast<int>(s.rankList.size()) - 1);
    int rank = 0;
    for (int r = 0; r <= T; ++r)
        if (s.rankList[r].frameIndex == frame) rank = r;
    return rank;
}

void SigmalistClick(Context& ctx) {
    Controls& c = ctx.controls;
    const CheckList& list = c.Sigmalist;
    if (list.itemIndex < 0 || list.itemIndex >= static_cast<int>(list.lines.size())) return;
    const int number = SelectedNumber(c);
    if (number < 0) {
        ListEvents(c, IniFile(), {});
        return;
    }
    ListEvents(c, LoadEvents(ctx), SectionOf(number));
    if (c.AutoFrame.checked) ShowframeClick(ctx);
}

void ShowframeClick(Context& ctx) {
    const int number = SelectedNumber(ctx.controls);
    if (number < 1) return;
    MoveStackSlider(ctx, number - 1);
    ShowEventsOf(ctx, LoadEvents(ctx), number - 1);
}

void NextFrameClick(Context& ctx) { StepFrame(ctx, +1); }

void PreviousFrameClick(Context& ctx) { StepFrame(ctx, -1); }

void SigmaeventsigmaChange(Context& ctx, const fs::path& celFile) {
    Controls& c = ctx.controls;
    std::error_code ec;
    if (c.Sigmalist.lines.empty() || celFile.empty() || !fs::is_regular_file(celFile, ec)) return;
    const int selected = c.Sigmalist.itemIndex;
    if (!Button4Click(ctx, celFile)) return;
    if (selected < 0 || selected >= static_cast<int>(c.Sigmalist.lines.size())) return;
    c.Sigmalist.itemIndex = selected;
    SigmalistClick(ctx);
    // Without "Autoshow" the circles of the frame shown still follow the new sigma.
    if (!c.AutoFrame.checked) ShowframeClick(ctx);
}

void ClearShownEvents(Context& ctx) {
    Controls& c = ctx.controls;
    c.Sigmalist.itemIndex = -1;
    ListEvents(c, IniFile(), {});
    ctx.state.sigmaDisplay.frame = -1;
    ctx.state.sigmaDisplay.circles.clear();
    c.CurrentEventnumber.caption.clear();
}

void SigmaboxtopChange(Context& ctx) {
    const Controls& c = ctx.controls;
    ProcessingState::SigmaEventDisplay& d = ctx.state.sigmaDisplay;
    d.left = c.Sigmaboxleft.intValue();
    d.top = c.Sigmaboxtop.intValue();
    d.right = c.Sigmaboxright.intValue();
    d.bottom = c.Sigmaboxbottom.intValue();
    d.box = true;
}

}  // namespace corvane
