/*
 * Reads and writes the 25 kernel-editor spin edits as integer keys of one INI section, in a fixed
 * stored order, and wraps that in the editor's Save and Load actions. Both actions resolve a
 * chosen name against the working folder and report failures through the host. After a success,
 * both rewrite the savefilter.ini copy in the working folder from the current spin edits.
 * ReadKernelFile changes only the edits whose values parse, so a partial file leaves the other
 * edits as they were.
 */
#include "wavelets/KernelFile.h"

#include <array>
#include <system_error>

#include "state/Context.h"
#include "state/Controls.h"
#include "state/IniFile.h"
#include "state/Rounding.h"
#include "state/TextUtil.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSection = "Form";

// The 25 taps in their stored order ("XY": column X, row Y of the editor).
struct StoredTap {
    const char* key;
    SpinEdit Controls::*edit;
};
// Row 4 is stored as 40, 41, 43, 44, 42, so the array order, not the key names, fixes the file
// layout; reading and writing both walk this same array.
const std::array<StoredTap, 25> kStoredOrder = {{
    {"Filter00.Value", &Controls::Filter00}, {"Filter01.Value", &Controls::Filter01},
    {"Filter02.Value", &Controls::Filter02}, {"Filter03.Value", &Controls::Filter03},
    {"Filter04.Value", &Controls::Filter04}, {"Filter10.Value", &Controls::Filter10},
    {"Filter11.Value", &Controls::Filter11}, {"Filter12.Value", &Controls::Filter12},
    {"Filter13.Value", &Controls::Filter13}, {"Filter14.Value", &Controls::Filter14},
    {"Filter20.Value", &Controls::Filter20}, {"Filter21.Value", &Controls::Filter21},
    {"Filter22.Value", &Controls::Filter22}, {"Filter23.Value", &Controls::Filter23},
    {"Filter24.Value", &Controls::Filter24}, {"Filter30.Value", &Controls::Filter30},
    {"Filter31.Value", &Controls::Filter31}, {"Filter32.Value", &Controls::Filter32},
    {"Filter33.Value", &Controls::Filter33}, {"Filter34.Value", &Controls::Filter34},
    {"Filter40.Value", &Controls::Filter40}, {"Filter41.Value", &Controls::Filter41},
    {"Filter43.Value", &Controls::Filter43}, {"Filter44.Value", &Controls::Filter44},
    {"Filter42.Value", &Controls::Filter42},
}};

// Files of a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxKernelBytes = 1 << 20;

fs::path InWorkingFolder(const Context& ctx, const std::string& path) {
    fs::path p(path);
    // Absolute paths pass unchanged; with no working folder a relative name stays relative to the
    // process's current directory.
    if (p.is_relative() && !ctx.workingFolder.empty()) p = ctx.workingFolder / p;
    return p;
}

void WriteCopy(Context& ctx) {
    // Without a working folder no copy is kept.
    if (ctx.workingFolder.empty()) return;
    // A failure here is only reported; it does not turn a successful Save or Load into a failure.
    if (!WriteKernelFile(ctx.workingFolder / kSaveFilterFileName, ctx.controls))
        ctx.host.message("File error", "Cannot write " + (ctx.workingFolder / kSaveFilterFileName).string());
}

}  // namespace

bool WriteKernelFile(const fs::path& path, const Controls& controls) {
    IniFile ini(path);
    for (const StoredTap& t : kStoredOrder) ini.setInt(kSection, t.key, (controls.*t.edit).intValue());
    try {
        ini.save();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

int ReadKernelFile(const fs::path& path, Controls& controls) {
    IniFile ini(path);
    try {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        // A missing file, one over 1 MiB, or one IniFile cannot load all give -1 before any edit
        // is touched.
        if (ec || size > kMaxKernelBytes || !ini.load()) return -1;
    } catch (const std::exception&) {
        return -1;
    }
    int taken = 0;
    for (const StoredTap& t : kStoredOrder) {
        const auto text = ini.get(kSection, t.key);
        double v;
        // NaN fails the range test too, since every comparison with it is false; such a key is
        // skipped, not counted.
        if (!text || !ParseNumber(*text, v) || !(v > -1e9 && v < 1e9)) continue;
        (controls.*t.edit).setValue(RoundEven(v));
        ++taken;
    }
    return taken;
}

bool SaveFilter(Context& ctx, const std::string& chosen) {
    if (Trim(chosen).empty()) return false;
    const fs::path path = InWorkingFolder(ctx, chosen);
    std::error_code ec;
    if (fs::exists(path, ec) &&
        ctx.Ask({"File exists", " Overwrite existing projectfile ?", kYes | kNo, {}, false, kYes}).button != kYes)
        return false;
    // The old file is replaced only once the new one is complete.
    if (!WriteKernelFile(path, ctx.controls)) {
        ctx.host.message("File error", "Cannot write the kernel file " + path.string());
        return false;
    }
    WriteCopy(ctx);
    return true;
}

bool LoadFilter(Context& ctx, const std::string& chosen) {
    if (Trim(chosen).empty()) return false;
    const fs::path path = InWorkingFolder(ctx, chosen);
    std::error_code ec;
    // A file with none of the keys still loads, with 0 values taken, and still triggers the copy.
    if (!fs::is_regular_file(path, ec) || ReadKernelFile(path, ctx.controls) < 0) {
        ctx.host.message("File error", "Cannot read the kernel file " + path.string());
        return false;
    }
    WriteCopy(ctx);
    return true;
}

}  // namespace corvane
