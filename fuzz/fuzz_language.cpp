// libFuzzer entry for language files and their key lists. The input is the file's text.
//   - Every key of the "translations" section reads back trimmed and non-empty, or as
//     nothing; the file read from disk reads the same as the text.
//   - Keys split into a component and a property without points; list values split
//     into trimmed parts without separators, no more than the separators allow.
//   - The "*" rule adds one line feed at most; a template text keeps to one line, and
//     template lines put " =" at column 50.
//   - A template built from the file's own keys and texts lists every key once in the
//     key list, and the key list reads back to those keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/LanguageFile.h"
#include "state/TextUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    static const fuzz::PrivateFolder folder("language");
    const std::string text(reinterpret_cast<const char*>(data), size);

    const LanguageFile file = LanguageFile::FromText(text);
    IniFile ini;
    ini.loadFromText(text);
    std::vector<TemplateEntry> entries;
    for (const std::string& key : ini.keys("Translations")) {
        const auto value = file.text(key);
        if (value && (value->empty() || Trim(*value) != *value)) __builtin_trap();
        if (value && !file.text(ToLower(key))) __builtin_trap();  // keys without regard to case

        if (const auto parts = ParseLanguageKey(key)) {
            if (parts->component.empty() || parts->property.empty()) __builtin_trap();
            if (parts->component.find('.') != std::string::npos || parts->property.find('.') != std::string::npos)
                __builtin_trap();
        }
        const std::string shown = value.value_or("");
        size_t separators = 0;
        for (const char c : shown) separators += c == kLanguageListSeparator;
        const auto items = SplitLanguageList(shown);
        if (items.size() > separators + 1) __builtin_trap();
        for (const std::string& item : items)
            if (Trim(item) != item || item.find(kLanguageListSeparator) != std::string::npos) __builtin_trap();

        const std::string broken = WithLineBreak(shown);
        if (broken.size() != shown.size()) __builtin_trap();
        size_t added = 0;
        for (size_t i = 0; i < shown.size(); ++i) added += broken[i] != shown[i];
        if (added > 1) __builtin_trap();

        const std::string one = TemplateText(shown);
        if (one.find_first_of("\r\n") != std::string::npos || one.size() > shown.size()) __builtin_trap();
        const std::string line = TemplateLine(key, one);
        if (key.size() < kTemplateKeyWidth && line.compare(kTemplateKeyWidth, 2, " =") != 0) __builtin_trap();
        entries.push_back({static_cast<int>(key.size() % 1200) - 100, key, shown});
    }

    const LanguageTemplate t = BuildLanguageTemplate(entries);
    if (SplitLines(t.keyList).size() != entries.size()) __builtin_trap();
    std::vector<std::string> expected;
    for (const TemplateEntry& e : entries) expected.push_back(Trim(e.key));
    std::erase(expected, std::string());
    if (ParseKeyList(t.keyList).size() != expected.size()) __builtin_trap();
    for (const std::string& key : ParseKeyList(text))
        if (key.empty() || Trim(key) != key) __builtin_trap();
    (void)CharsetOfLanguage(text.substr(0, 7));
    (void)LanguageEntryOfFile(text.substr(0, 11));

    // Through a file: the same table.
    const fuzz::fs::path path = folder / "lang_fz.txt";
    const fuzz::RemoveOnExit cleanup({path});
    if (!folder.write(path, text)) return 0;
    try {
        const LanguageFile loaded = LanguageFile::Load(path);
        for (const std::string& key : ini.keys("translations"))
            if (loaded.text(key) != file.text(key)) __builtin_trap();
    } catch (const Failure&) {
        return 0;  // refused as a whole (too large)
    }
    return 0;
}
