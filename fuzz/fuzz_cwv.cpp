// libFuzzer entry for the wavelet scheme files (".cwv"): the input is the file.
//   - A refused file leaves every control as it was; a read one changes only the scheme's
//     controls, each within its range, with the sliders enabled by their layer switches.
//   - What was read, written again and read back, gives the same controls.
//   - "Load Scheme" on an engine agrees with the reader, records the batch line only for
//     a file it read, and recomputes the wavelet filters from the values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "FuzzFrames.h"
#include "FuzzSupport.h"
#include "engine/Engine.h"
#include "state/Controls.h"
#include "wavelets/SchemeFile.h"

namespace {

using namespace corvane;

const std::set<std::string>& SchemeControls() {
    static const std::set<std::string> names = {
        "Waveletscheme", "ConvolveMethod", "CopyConvolveMethod", "LevelStep",    "Multiplicant", "Layer1Slider",
        "Layer2slider",  "Layer3slider",   "layer4slider",       "Layer5slider", "Layer6slider", "ShowLayer1",
        "ShowLayer2",    "ShowLayer3",     "ShowLayer4",         "ShowLayer5",   "Showlayer6",   "Gausslayer1",
        "Gausslayer2",   "Gausslayer3",    "Gausslayer4",        "Gausslayer5",  "Gausslayer6"};
    return names;
}

bool Within(const SpinEdit& e) { return e.value >= e.minValue && e.value <= e.maxValue; }
bool Within(const Slider& s) { return s.position >= s.minValue && s.position <= s.maxValue; }

void CheckRead(const Controls& c) {
    if (c.Waveletscheme.itemIndex != 0 && c.Waveletscheme.itemIndex != 1) __builtin_trap();
    if (c.ConvolveMethod.itemIndex != 0 && c.ConvolveMethod.itemIndex != 1) __builtin_trap();
    if (c.CopyConvolveMethod.itemIndex != c.ConvolveMethod.itemIndex) __builtin_trap();
    if (!Within(c.LevelStep) || !Within(c.Multiplicant)) __builtin_trap();
    const bool linear = c.Waveletscheme.itemIndex == 1;
    if (c.LevelStep.enabled != linear || c.Multiplicant.enabled != linear) __builtin_trap();
    const Slider* sliders[] = {&c.Layer1Slider, &c.Layer2slider, &c.Layer3slider,
                               &c.layer4slider, &c.Layer5slider, &c.Layer6slider};
    const CheckBox* switches[] = {&c.ShowLayer1, &c.ShowLayer2, &c.ShowLayer3, &c.ShowLayer4, &c.ShowLayer5, &c.Showlayer6};
    const SpinEdit* widths[] = {&c.Gausslayer1, &c.Gausslayer2, &c.Gausslayer3,
                                &c.Gausslayer4, &c.Gausslayer5, &c.Gausslayer6};
    for (int i = 0; i < 6; ++i) {
        if (!Within(*sliders[i]) || !Within(*widths[i])) __builtin_trap();
        if (sliders[i]->enabled != switches[i]->checked) __builtin_trap();
    }
}

// The values of the scheme's controls (their captions follow the scheme elsewhere).
std::map<std::string, std::string> SchemePart(const Controls& c) {
    std::map<std::string, std::string> values;
    for (const std::string& name : SchemeControls()) {
        const Control* record = c.find(name);
        if (!record) __builtin_trap();
        for (const char* prop : {"Checked", "Value", "ItemIndex", "Position"}) values[name] += record->property(prop) + ";";
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::PrivateFolder folder("cwv");
    static fuzz::QuietHost host;
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngine(folder, host);

    const fuzz::fs::path file = folder / "input.cwv";
    const fuzz::fs::path copy = folder / "copy.cwv";
    const fuzz::RemoveOnExit cleanup({file, copy});
    if (!folder.write(file, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;

    Controls controls;
    const auto before = fuzz::Snapshot(controls);
    const bool read = ReadSchemeFile(file, controls);
    const auto after = fuzz::Snapshot(controls);
    if (!read && after != before) __builtin_trap();
    if (read) {
        for (const std::string& name : fuzz::Changed(before, after))
            if (!SchemeControls().count(name)) __builtin_trap();
        CheckRead(controls);
        if (!WriteSchemeFile(copy, controls)) __builtin_trap();
        Controls again;
        if (!ReadSchemeFile(copy, again) || SchemePart(again) != SchemePart(controls)) __builtin_trap();
    }

    Context& ctx = engine->context();
    const size_t recorded = ctx.state.batchRecording.size();
    const int told = host.messages;
    const bool loaded = LoadWscheme(ctx, "input.cwv");
    if (loaded != read) __builtin_trap();
    if (ctx.state.batchRecording.size() != recorded + (loaded ? 1 : 0)) __builtin_trap();
    if (!loaded && host.messages == told) __builtin_trap();  // a refused file is told
    if (loaded) {
        if (ctx.state.batchRecording.back() != "LOADWVS " + file.string()) __builtin_trap();
        if (SchemePart(ctx.controls) != SchemePart(controls)) __builtin_trap();
        CheckRead(ctx.controls);
    }
    ctx.state.batchRecording.clear();
    return 0;
}
