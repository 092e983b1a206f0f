/*
 * Loads and saves the main window's settings in the "Form" section of an INI file, and turns the
 * stored placement into window bounds. Load and save walk the same fixed property list. Each
 * "Name.Property" key is split to find a control and to set or read one of its properties, so that
 * list decides what is stored and in which order. The language box is handled specially in both
 * directions through controls.storedLanguage, so a language that cannot be selected is still kept
 * through a load and save. PlacementBounds and ChooseStartProcessArea read the placement strings
 * and control state that loading fills.
 */
#include "state/WindowSettings.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "state/Controls.h"
#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/ProcessingState.h"
#include "state/TextUtil.h"

namespace corvane {

namespace {

// The one section used for the placement keys and for every control property.
const char* kSection = "Form";

// "Name.Property" split at its last point.
std::pair<std::string, std::string> SplitKey(const std::string& key) {
    // The last point is used, so "LevelStep.Value" gives {"LevelStep", "Value"}. A key without a
    // point gives the whole key as the name and an empty property.
    const size_t dot = key.rfind('.');
    if (dot == std::string::npos) return {key, {}};
    return {key.substr(0, dot), key.substr(dot + 1)};
}

}  // namespace

// A function-local static, built once on first use and returned by reference; its order is the
// order in which save sets the keys.
const std::vector<std::string>& StoredProperties() {
    static const std::vector<std::string> kProperties = {
        "LevelStep.Value", "Multiplicant.Value", "CopyConvolveMethod.ItemIndex", "CopyAlignmethods.ItemIndex",
        "AutoProcess.Checked", "Holdprocesarea.Checked", "Trackobject.Checked", "predicttrack.Checked",
        "Misalignwarning.Checked", "Ignoredefault.Checked", "Autolanguage.Checked", "Processarea.Text",
        "Compresfactor.Value", "HoldWavelets.Checked", "HoldContrastBrightness.Checked", "OptimizeQualitySpin.Value",
        "Colourstack.Checked", "AutoDetectColour.Checked", "Warnings.Checked", "CreateRefMessage.Checked",
        "Fittifstretch.ItemIndex", "Autofilter.Checked", "QualityFilter.Value", "QualFilterDX.Value",
        "FastOptim.Checked", "Optimizegraph.Checked", "Formmessage.Checked", "Checkupdates.Checked",
        "Languagebox.Text", "VersionNo.Caption", "ResampleSpin.Value", "FastStack.Checked", "PreviewFull.Checked",
        "ShowGraphbox.Checked", "ProcessViewfull.Checked", "Autoprocessbox.Alignment", "Autoprocessbox.Checked",
        "Multipoint_Elasticity.Value", "Seams.Checked", "SeamWidths.Value", "Refframes.Value", "SearchArea.Value",
        "UserAPBoxsize.Value", "Processarea.ItemIndex", "Differencemethodbox.ItemIndex", "ShowFramelist.Checked",
        "Previewzoom.Checked", "MultipleAVIsortontime.Checked", "EstimateStyle.ItemIndex", "MatrixEdgesetting.Value",
        "MaxDist.Value", "debayergroup.ItemIndex", "Optimizerstyle.ItemIndex", "CopyFFT_Group.ItemIndex",
        "CopyResize.ItemIndex", "ShowStacking.Checked", "Videomode.ItemIndex", "AviSizeMode.ItemIndex"};
    return kProperties;
}

int ApplyFormSection(const IniFile& ini, const std::string& section, Controls& controls) {
    int applied = 0;
    // Only keys in this list are read; any other key in the section is ignored.
    for (const std::string& key : StoredProperties()) {
        const std::optional<std::string> value = ini.get(section, key);
        // A key absent from the file leaves its control unchanged and is not counted.
        if (!value) continue;
        const auto [name, property] = SplitKey(key);
        Control* c = controls.find(name);
        // The language list is filled from the files there are: a stored language that is
        // no longer there leaves the list as it is, but its name is kept for the next save.
        if (c == &controls.Languagebox) {
            // The result of selectText is ignored, so the stored language counts as applied even
            // when no list item matches it.
            controls.Languagebox.selectText(*value);
            controls.storedLanguage = *value;
            ++applied;
            continue;
        }
        // An unknown control name (null) or a false setProperty leaves the value unapplied and
        // uncounted.
        if (c && c->setProperty(property, *value)) ++applied;
    }
    return applied;
}

LoadedSettings LoadWindowSettings(const std::filesystem::path& file, Controls& controls) {
    LoadedSettings out;
    IniFile ini(file);
    try {
        // A false load gives found = false with an empty problem; a thrown Failure fills problem
        // instead, and in both cases no control is touched.
        if (!ini.load()) return out;
    } catch (const Failure& f) {
        out.problem = f.text();
        return out;
    }
    out.found = true;
    // Both default to "0" (nothing stored) and are trimmed, so stray blanks do not defeat the
    // exact comparisons in PlacementBounds.
    out.placement.showCmd = Trim(ini.getString(kSection, "ShowCmd", "0"));
    out.placement.normPos = Trim(ini.getString(kSection, "NormPos", "0"));
    ApplyFormSection(ini, kSection, controls);
    return out;
}

void SaveWindowSettings(const std::filesystem::path& file, const Controls& controls, const WindowPlacement& placement) {
    IniFile ini(file);
    try {
        // Existing content is loaded first so that keys not set below, in this section or others,
        // are written back unchanged.
        ini.load();
    } catch (const Failure&) {
        // An unreadable file is written afresh.
        ini = IniFile(file);
    }
    ini.set(kSection, "ShowCmd", placement.showCmd);
    ini.set(kSection, "NormPos", placement.normPos);
    for (const std::string& key : StoredProperties()) {
        const auto [name, property] = SplitKey(key);
        const Control* c = controls.find(name);
        // A control that cannot be found is skipped, so any value the loaded file had for its key
        // stays.
        if (!c) continue;
        std::string value = c->property(property);
        // An empty language text, as left when load could not select the stored language, is
        // replaced by the name kept at load.
        if (c == &controls.Languagebox && value.empty()) value = controls.storedLanguage;
        ini.set(kSection, key, value);
    }
    ini.save();
}

std::string NormPosText(const ScreenRect& b) {
    std::ostringstream out;
    // Right and bottom are stored as sums, e.g. {10, 20, 800, 600} gives "10,20,810,620", the form
    // PlacementBounds reads back.
    out << b.left << ',' << b.top << ',' << b.left + b.width << ',' << b.top + b.height;
    return out.str();
}

std::optional<ScreenRect> PlacementBounds(const WindowPlacement& placement, const std::vector<ScreenRect>& screens) {
    if (placement.showCmd == "0" || placement.showCmd == "3" || placement.normPos == "0") return std::nullopt;
    int v[4];
    std::istringstream in(placement.normPos);
    std::string part;
    for (int i = 0; i < 4; ++i) {
        // Fewer than four comma-separated fields, or one that is not an integer, places nothing;
        // fields after the fourth are ignored.
        if (!std::getline(in, part, ',') || !ParseInt(Trim(part), v[i])) return std::nullopt;
    }
    // Sums in 64 bits: the stored numbers may be anything.
    const long long left = v[0], top = v[1], width = 0LL + v[2] - v[0], height = 0LL + v[3] - v[1];
    if (width <= 0 || height <= 0) return std::nullopt;
    for (const ScreenRect& s : screens) {
        const long long right = 0LL + s.left + s.width, bottom = 0LL + s.top + s.height;
        // The corner must lie on this screen; a top above it moves onto it.
        if (left < s.left || left >= right || top >= bottom || top + height <= s.top) continue;
        const long long y = std::max<long long>(top, s.top);
        return ScreenRect{static_cast<int>(left), static_cast<int>(y), static_cast<int>(std::min(width, right - left)),
                          static_cast<int>(std::min(height, bottom - y))};
    }
    return std::nullopt;
}

void ChooseStartProcessArea(Controls& c, ProcessingState& s) {
    const std::string held = c.Processarea.text();
    // selectText(held) checks that the text just read is still a list item. When Hold settings is
    // off or it is not, item index 2 is chosen.
    if (!c.Holdprocesarea.checked || !c.Processarea.selectText(held)) c.Processarea.itemIndex = 2;
    // atoi takes the leading number of the item text ("512" gives 512, text without one gives 0).
    // The same side then sets both the processing size and the area's width and height.
    const int side = std::atoi(c.Processarea.text().c_str());
    SetProcessingAreaSize(s, side);
    s.area.areaWidth = s.area.areaHeight = side;
}

}  // namespace corvane
