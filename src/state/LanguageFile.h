#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/IniFile.h"

namespace corvane {

// A language file: INI text whose section "translations" maps keys such as
// "TabSheet1.caption" (a component name, a point and a property name) to a translated
// text. Section and key names are compared without regard to case; blanks around key
// and text are ignored, as is every other section.
class LanguageFile {
public:
    // Loads the file. A missing file gives an empty table (every key reads as empty);
    // an unreadable or oversized one (see IniFile::kMaxSize) throws Failure.
    static LanguageFile Load(const std::filesystem::path& path);
    static LanguageFile FromText(const std::string& text);

    // The key's text, or nothing when the key is missing or its text is empty.
    std::optional<std::string> text(const std::string& key) const;

private:
    IniFile ini_;
};

// The separator of list values (items of a list, tabs of a tab bar).
inline constexpr char kLanguageListSeparator = ',';
// A template line puts " =" at this column when the key is shorter.
inline constexpr size_t kTemplateKeyWidth = 50;
// The key list holds at most this many keys; more lines are ignored.
inline constexpr size_t kMaxLanguageKeys = 20000;

// A key split into the component it names and the property: "A.caption" → {"A",
// "caption"}. A longer path ("mainform.A.caption") names the last component before the
// property. Nothing for a key without a point or with an empty part.
struct LanguageKey {
    std::string component;
    std::string property;
};
std::optional<LanguageKey> ParseLanguageKey(std::string_view key);

// The first "*" of a text becomes a line feed.
std::string WithLineBreak(std::string text);
// The first line break (LF or CR LF) of a label's caption written as "*", for templates.
std::string LineBreakAsStar(std::string text);
// A current text as a template writes it: the first line break as "*" and any further
// one as a blank, so that every key keeps to its one line.
std::string TemplateText(std::string text);
// A list value split at the separator, each part trimmed; an empty last part (a
// trailing separator) is left out, empty inner parts stay.
std::vector<std::string> SplitLanguageList(std::string_view text, char separator = kLanguageListSeparator);
// List entries joined with the separator, without a trailing one.
std::string JoinLanguageList(const std::vector<std::string>& items, char separator = kLanguageListSeparator);
// A whole number in a text (blanks around allowed), or nothing.
std::optional<int> ParseWholeNumber(std::string_view text);
// The message of a text that is not a whole number.
std::string ConversionErrorText(std::string_view text);

// The template's opening lines, for the translator; the program reads only the
// section that follows them.
std::vector<std::string> LanguageTemplateHeader();
// "************** tabpage N ***************".
std::string TabPageLine(int page);
// "; componentgroupT".
std::string ComponentGroupLine(int tag);
// The key padded with blanks to kTemplateKeyWidth (none when it is that long or
// longer), " =" and the text.
std::string TemplateLine(std::string_view key, std::string_view text);

// One translatable property of the running window, in the order the template lists it.
struct TemplateEntry {
    int group = 0;  // tab page × 100 + panel
    std::string key;
    std::string text;  // the current text, list values already joined
};
// The template text (header, page and group lines, one line per entry; entries are
// written by ascending group, in their given order within a group) and the key list.
struct LanguageTemplate {
    std::string templateText;
    std::string keyList;
};
LanguageTemplate BuildLanguageTemplate(const std::vector<TemplateEntry>& entries);

// The keys of a key list text ("caplist.txt"): one a line, trimmed, empty lines left
// out, at most kMaxLanguageKeys.
std::vector<std::string> ParseKeyList(std::string_view text);
// Reads a key list file; nothing when it does not exist. An unreadable or oversized
// file throws Failure.
std::optional<std::vector<std::string>> LoadKeyList(const std::filesystem::path& path);

// A language list entry from a file name: "lang_de.txt" → "lang_de"; nothing for a name
// not of the form "lang_??.txt".
std::optional<std::string> LanguageEntryOfFile(std::string_view fileName);

// The character-set code of a row of the character-set list (ComboBox5), or −1.
int CharsetCodeOfRow(int row);
// The character set a language list entry calls for ("lang_ru" → 204); 1 for others.
int CharsetOfLanguage(std::string_view entry);

}  // namespace corvane
