// libFuzzer entry for the INI text store and the two stores built on it: the settings
// store (registry.ini) and the recent-files list (MRU.ini). The input is the file's text.
//   - Reading is a normal form: the text written from what was read reads back to the
//     same text, and every key of every section reads back its value.
//   - Edits chosen by the input's last bytes (set, remove, erase a section) change
//     exactly what they name; every other value stays.
//   - save() and load() through a file of the private folder give the same text.
//   - The settings store and the recent-files list open the text as their file, take a
//     new value, and read back what they stored.
//   - The window's settings file: what is read from the text is saved and read back to
//     the same controls, and the stored bounds never put the window off the screen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "state/Controls.h"
#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/RecentFiles.h"
#include "state/Registry.h"
#include "state/TextUtil.h"
#include "state/WindowSettings.h"

namespace {

using namespace corvane;
using Values = std::map<std::pair<std::string, std::string>, std::string>;  // upper-cased names

Values AllValues(const IniFile& ini) {
    Values out;
    std::vector<std::string> names = ini.sections();
    names.push_back("");
    for (const std::string& s : names)
        for (const std::string& k : ini.keys(s)) {
            const auto v = ini.get(s, k);
            if (!v) __builtin_trap();  // a listed key has a value
            // Sections and keys are unique without regard to case ("" stands for the lines
            // before any header, which an empty header continues).
            if (!out.emplace(std::make_pair(ToUpper(s), ToUpper(k)), *v).second) __builtin_trap();
        }
    return out;
}

// A name for an edit: one that exists (in another case, now and then) or a new one.
std::string PickName(const std::vector<std::string>& names, uint8_t b) {
    if (names.empty() || b % 4 == 3) return "New" + std::to_string(b);
    std::string n = names[(b / 4) % names.size()];
    return b % 4 == 1 ? ToLower(n) : b % 4 == 2 ? ToUpper(n) : n;
}

void CheckEdits(const IniFile& read, const uint8_t* ops, size_t count) {
    IniFile ini = read;
    Values expected = AllValues(ini);
    for (size_t i = 0; i + 2 < count; i += 3) {
        const std::vector<std::string> sections = ini.sections();
        const std::string section = PickName(sections, ops[i + 1]);
        const std::string key = PickName(ini.keys(section), ops[i + 2]);
        const auto had = ini.get(section, key);
        switch (ops[i] % 4) {
            case 0:
            case 1: {
                const std::string value = "v" + std::to_string(ops[i]);
                ini.set(section, key, value);
                if (ini.get(section, key) != value || !ini.hasSection(section)) __builtin_trap();
                expected[{ToUpper(section), ToUpper(key)}] = value;
                break;
            }
            case 2:
                if (ini.remove(section, key) != had.has_value()) __builtin_trap();
                if (ini.get(section, key)) __builtin_trap();
                expected.erase({ToUpper(section), ToUpper(key)});
                break;
            case 3:
                ini.eraseSection(section);
                if (section.empty()) break;  // the lines before any header are no section
                if (ini.hasSection(section)) __builtin_trap();
                for (auto it = expected.begin(); it != expected.end();)
                    it = it->first.first == ToUpper(section) ? expected.erase(it) : std::next(it);
                break;
        }
        if (AllValues(ini) != expected) __builtin_trap();
    }
    // The edited store still writes a text that reads back to the same values.
    IniFile again;
    again.loadFromText(ini.toText());
    if (AllValues(again) != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    static const fuzz::PrivateFolder folder("ini");
    const std::string text(reinterpret_cast<const char*>(data), size);

    IniFile ini;
    ini.loadFromText(text);
    const std::string written = ini.toText();
    const Values values = AllValues(ini);
    IniFile reread;
    reread.loadFromText(written);
    if (reread.toText() != written || AllValues(reread) != values) __builtin_trap();
    if (reread.sections() != ini.sections()) __builtin_trap();

    CheckEdits(ini, data + size - std::min<size_t>(size, 24), std::min<size_t>(size, 24));

    // Through files: the store, the settings store and the recent-files list.
    const fuzz::fs::path file = folder / "store.ini";
    const fuzz::RemoveOnExit cleanup({file});
    if (!folder.write(file, text)) return 0;
    IniFile loaded(file);
    try {
        if (!loaded.load()) __builtin_trap();  // the file exists
    } catch (const Failure&) {
        return 0;  // refused as a whole (too large)
    }
    if (loaded.toText() != written) __builtin_trap();
    loaded.set("Files", "Dir", "/fuzz/folder");
    loaded.save();
    IniFile saved(file);
    saved.load();
    if (saved.toText() != loaded.toText()) __builtin_trap();

    if (!folder.write(file, text)) return 0;
    {
        RegistryStore store(file);
        for (const auto& [name, value] : values)
            if (!name.first.empty() && store.read(name.first, name.second) != value) __builtin_trap();
        store.write("Settings", "LastType", "PNG");
        if (store.readString("settings", "lasttype") != "PNG") __builtin_trap();
        RegistryStore reopened(file);
        if (reopened.readString("SETTINGS", "LASTTYPE") != "PNG") __builtin_trap();
    }

    if (!folder.write(file, text)) return 0;
    {
        Controls controls;
        const LoadedSettings loaded = LoadWindowSettings(file, controls);
        if (!loaded.found) __builtin_trap();  // the file exists and is not too large
        SaveWindowSettings(file, controls, loaded.placement);
        Controls again;
        const LoadedSettings reloaded = LoadWindowSettings(file, again);
        if (reloaded.placement.showCmd != loaded.placement.showCmd || again.storedLanguage != controls.storedLanguage)
            __builtin_trap();
        for (const std::string& key : StoredProperties()) {
            const size_t dot = key.rfind('.');
            const std::string name = key.substr(0, dot), property = key.substr(dot + 1);
            if (controls.find(name)->property(property) != again.find(name)->property(property)) __builtin_trap();
        }
        const ScreenRect screen{0, 0, 1920, 1080};
        if (const auto b = PlacementBounds(loaded.placement, {screen})) {
            if (b->left < 0 || b->top < 0 || b->width <= 0 || b->height <= 0) __builtin_trap();
            if (b->left + b->width > screen.width || b->top + b->height > screen.height) __builtin_trap();
        }
    }

    if (!folder.write(file, text)) return 0;
    RecentFiles recent(file);
    if (recent.names().size() > RecentFiles::kMaxEntries) __builtin_trap();
    for (const std::string& name : recent.names())
        if (name.empty() || Trim(name) != name) __builtin_trap();
    const std::string added = "/videos/jupiter " + std::to_string(size) + ".avi";
    recent.add(added);
    if (recent.names().empty() || recent.names().front() != added || recent.names().size() > RecentFiles::kMaxEntries)
        __builtin_trap();
    const RecentFiles reopened(file);
    if (reopened.names() != recent.names()) __builtin_trap();
    return 0;
}
