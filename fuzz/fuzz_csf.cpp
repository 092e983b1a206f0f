// libFuzzer entry for the wavelet kernel files (".csf"): the input is the file.
//   - The reader changes only kernel spin edits, no more of them than the values it
//     reports taken, each within its range and a whole number.
//   - The kernel written from the edits reads back whole: all 25 values, unchanged.
//   - "Load" of the kernel editor agrees with the reader and rewrites "savefilter.ini"
//     in the working folder with the same kernel.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzFrames.h"
#include "FuzzSupport.h"
#include "engine/Engine.h"
#include "state/Controls.h"
#include "wavelets/KernelFile.h"

namespace {

using namespace corvane;

bool IsKernelEdit(const std::string& name) {
    return name.size() == 8 && name.starts_with("Filter") && name[6] >= '0' && name[6] <= '4' && name[7] >= '0' &&
           name[7] <= '4';
}

// The 25 values, by edit name.
std::map<std::string, double> Kernel(const Controls& c) {
    std::map<std::string, double> values;
    for (const Control* record : c.all())
        if (IsKernelEdit(record->name)) values[record->name] = static_cast<const SpinEdit*>(record)->value;
    if (values.size() != 25) __builtin_trap();
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::PrivateFolder folder("csf");
    static fuzz::QuietHost host;
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngine(folder, host);

    const fuzz::fs::path file = folder / "input.csf";
    const fuzz::fs::path copy = folder / "copy.csf";
    const fuzz::fs::path saved = folder / kSaveFilterFileName;
    const fuzz::RemoveOnExit cleanup({file, copy, saved});
    if (!folder.write(file, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;

    Controls controls;
    const auto before = fuzz::Snapshot(controls);
    const int taken = ReadKernelFile(file, controls);
    const auto changed = fuzz::Changed(before, fuzz::Snapshot(controls));
    if (taken < -1 || taken > 25) __builtin_trap();
    if (static_cast<int>(changed.size()) > std::max(taken, 0)) __builtin_trap();
    for (const std::string& name : changed)
        if (!IsKernelEdit(name)) __builtin_trap();
    for (const auto& [name, v] : Kernel(controls)) {
        const auto* edit = static_cast<const SpinEdit*>(controls.find(name));
        if (v < edit->minValue || v > edit->maxValue || v != std::round(v)) __builtin_trap();
    }

    if (!WriteKernelFile(copy, controls)) __builtin_trap();
    Controls again;
    if (ReadKernelFile(copy, again) != 25 || Kernel(again) != Kernel(controls)) __builtin_trap();

    Context& ctx = engine->context();
    const auto engineBefore = Kernel(ctx.controls);
    const bool loaded = LoadFilter(ctx, "input.csf");
    if (loaded != (taken >= 0)) __builtin_trap();
    if (!loaded && Kernel(ctx.controls) != engineBefore) __builtin_trap();
    if (loaded) {
        Controls fromCopy;
        if (ReadKernelFile(saved, fromCopy) != 25 || Kernel(fromCopy) != Kernel(ctx.controls)) __builtin_trap();
    }
    return 0;
}
