/*
 * Stores the wavelet-scheme controls in a small INI file and drives the Save, Load and choice-list
 * actions on it. These controls are the scheme and method choices, six layer switches, sliders and
 * Gaussian widths, and the two spacing spin edits. Reading checks size and sections before it
 * changes any control, and a successful read calls ApplySchemeSettings when a wavelet stage
 * exists. Chosen names resolve against the working folder, and the choice list is built from the
 * .cwv files in a folder.
 */
#include "wavelets/SchemeFile.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "state/Context.h"
#include "state/Controls.h"
#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/Rounding.h"
#include "state/TextUtil.h"
#include "wavelets/WaveletStage.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// A scheme file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxSchemeBytes = 1 << 20;

const char* const kLayerKeys[6] = {"layer1", "layer2", "layer3", "layer4", "layer5", "layer6"};

// The six records of each kind, layer 1 first (const or not, as the form is).
template <class C>
auto LayerSliders(C& c) {
    // Pointer arrays in layer order let one loop per kind serve both writing (const Controls) and
    // reading.
    return std::array{&c.Layer1Slider, &c.Layer2slider, &c.Layer3slider, &c.layer4slider, &c.Layer5slider, &c.Layer6slider};
}
template <class C>
auto LayerSwitches(C& c) {
    return std::array{&c.ShowLayer1, &c.ShowLayer2, &c.ShowLayer3, &c.ShowLayer4, &c.ShowLayer5, &c.Showlayer6};
}
template <class C>
auto GaussWidths(C& c) {
    return std::array{&c.Gausslayer1, &c.Gausslayer2, &c.Gausslayer3, &c.Gausslayer4, &c.Gausslayer5, &c.Gausslayer6};
}

// Whole numbers are written; a value with decimals is rounded, anything else falls back.
int ReadWhole(const IniFile& ini, const std::string& section, const std::string& key, int fallback) {
    const auto text = ini.get(section, key);
    double v;
    // NaN and values beyond ±1e9 take the fallback as well, so RoundInt sees only values within
    // int range.
    if (!text || !ParseNumber(*text, v) || !(v > -1e9 && v < 1e9)) return fallback;
    return RoundInt(v);
}

int ReadItemIndex(const IniFile& ini, const std::string& section) {
    const int v = ReadWhole(ini, section, "itemindex", 0);
    // Only 0 and 1 are accepted; a stored 2 or -1 reads as 0.
    return v == 0 || v == 1 ? v : 0;
}

fs::path SchemeFolderPath(const Context& ctx, const std::string& path) {
    fs::path p(path);
    if (p.is_relative() && !ctx.workingFolder.empty()) p = ctx.workingFolder / p;
    return p;
}

bool ReadAndTell(Context& ctx, const fs::path& path) {
    std::error_code ec;
    // Testing existence first gives a missing file its own message, distinct from an unreadable
    // one.
    if (!fs::is_regular_file(path, ec)) {
        ctx.host.message("File error", "The wavelet scheme " + path.string() + " does not exist");
        return false;
    }
    if (!ReadSchemeFile(path, ctx.controls)) {
        ctx.host.message("File error", "The file " + path.string() + " is not a readable wavelet scheme");
        return false;
    }
    // Without a wavelet stage, only the controls change.
    if (ctx.wavelet) ApplySchemeSettings(ctx);
    return true;
}

}  // namespace

bool WriteSchemeFile(const fs::path& path, const Controls& c) {
    IniFile ini(path);
    ini.setInt("scheme", "itemindex", c.Waveletscheme.itemIndex);
    ini.setInt("method", "itemindex", c.ConvolveMethod.itemIndex);
    const auto switches = LayerSwitches(c);
    for (int i = 0; i < 6; ++i) ini.setBool("checkbox", kLayerKeys[i], switches[i]->checked);
    ini.setInt("scheme", "initial", RoundInt(c.LevelStep.value));
    ini.setInt("scheme", "step", RoundInt(c.Multiplicant.value));
    const auto sliders = LayerSliders(c);
    for (int i = 0; i < 6; ++i) ini.setInt("slider", kLayerKeys[i], sliders[i]->position);
    const auto widths = GaussWidths(c);
    // Widths are stored ×100 as whole numbers, so 1.25 is written as 125 and read back as 1.25;
    // finer decimals are lost.
    for (int i = 0; i < 6; ++i) ini.setInt("Gauss", kLayerKeys[i], RoundInt(widths[i]->value * 100));
    try {
        ini.save();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ReadSchemeFile(const fs::path& path, Controls& c) {
    IniFile ini(path);
    try {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (ec || size > kMaxSchemeBytes || !ini.load()) return false;
    } catch (const std::exception&) {
        return false;
    }
    static const char* const kSections[] = {"scheme", "method", "checkbox", "slider", "Gauss"};
    // A file with none of the five sections is rejected before any control changes; a file with
    // some of them loads, and its missing keys take the fallbacks.
    if (std::none_of(std::begin(kSections), std::end(kSections), [&](const char* s) { return ini.hasSection(s); }))
        return false;

    const int scheme = ReadItemIndex(ini, "scheme");
    const int method = ReadItemIndex(ini, "method");
    c.Waveletscheme.itemIndex = scheme;
    c.ConvolveMethod.itemIndex = method;
    c.CopyConvolveMethod.itemIndex = method;
    // The fallbacks are initial 1, step 0, switches off, slider 10 (weight 1.0) and Gauss 10,
    // which is a width of 0.1.
    c.LevelStep.setValue(ReadWhole(ini, "scheme", "initial", 1));
    c.Multiplicant.setValue(ReadWhole(ini, "scheme", "step", 0));
    // The two spacing edits are enabled only for scheme index 1.
    c.LevelStep.enabled = c.Multiplicant.enabled = scheme == 1;
    const auto switches = LayerSwitches(c);
    const auto sliders = LayerSliders(c);
    const auto widths = GaussWidths(c);
    for (int i = 0; i < 6; ++i) {
        switches[i]->checked = ini.getBool("checkbox", kLayerKeys[i], false);
        sliders[i]->setPosition(ReadWhole(ini, "slider", kLayerKeys[i], 10));
        // A slider is enabled exactly when its layer is switched on.
        sliders[i]->enabled = switches[i]->checked;
        widths[i]->setValue(ReadWhole(ini, "Gauss", kLayerKeys[i], 10) / 100.0);
    }
    return true;
}

bool SaveScheme(Context& ctx, const std::string& chosenPath) {
    if (Trim(chosenPath).empty()) return false;
    fs::path path = SchemeFolderPath(ctx, chosenPath);
    // The extension test ignores case: "a.CWV" stays as it is, "a" becomes "a.cwv", and "a.txt"
    // becomes "a.txt.cwv".
    if (!EqualsNoCase(path.extension().string(), ".cwv")) path += ".cwv";
    std::error_code ec;
    // If the existence test itself fails, no question is asked and the write goes ahead.
    if (fs::exists(path, ec) &&
        ctx.Ask({"File exists", " overwrite existing waveletsettings ?", kYes | kNo, {}, false, kYes}).button != kYes)
        return false;
    // The old file is replaced only once the new one is complete.
    if (!WriteSchemeFile(path, ctx.controls)) {
        ctx.host.message("File error", "Cannot write the wavelet scheme " + path.string());
        return false;
    }
    return true;
}

bool LoadWscheme(Context& ctx, const std::string& path) {
    if (Trim(path).empty()) return false;
    std::error_code ec;
    fs::path full = SchemeFolderPath(ctx, path);
    // The absolute path is used when it can be formed, so the recorded batch line does not depend
    // on the working folder.
    const fs::path absolute = fs::absolute(full, ec);
    if (!ec) full = absolute;
    if (!ReadAndTell(ctx, full)) return false;
    ctx.state.batchRecording.push_back("LOADWVS " + full.string());
    return true;
}

bool WaveletChoiceChange(Context& ctx) {
    const std::string name = ctx.controls.WaveletChoice.text();
    if (name.empty()) return false;
    // The list holds bare file names, so the name is joined to the working folder directly and is
    // not recorded for batch replay.
    return ReadAndTell(ctx, ctx.workingFolder / name);
}

std::vector<std::string> ListSchemes(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // An error opening or advancing the iterator ends the listing and returns the names gathered
    // so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        const std::string name = it->path().filename().string();
        // The length test drops a file named just ".cwv".
        if (EndsWithNoCase(name, ".cwv") && name.size() > 4) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = ToLower(a), lb = ToLower(b);
        // Case-insensitive order with an exact-byte tie-break, so "A.cwv" sorts before "a.cwv" and
        // equal-looking names keep a fixed order.
        return la != lb ? la < lb : a < b;
    });
    return names;
}

void FillSchemeChoice(Controls& c, const fs::path& folder) {
    const std::string chosen = c.WaveletChoice.text();
    c.WaveletChoice.items = ListSchemes(folder);
    // Resetting first means nothing stays chosen unless selectText re-selects the previous text.
    c.WaveletChoice.itemIndex = -1;
    if (!chosen.empty()) c.WaveletChoice.selectText(chosen);
}

}  // namespace corvane
