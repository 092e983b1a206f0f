/*
 * Reads translations from the INI section "translations" and converts texts between their window
 * form and the one-line form a language template uses. It also builds the template text and its
 * key list from entries sorted by group, reads key-list files, and maps language entries to
 * character-set codes. Only Load touches the disk for translations, through IniFile, and only
 * LoadKeyList reads a key list. Every other function is a pure conversion of its arguments.
 */
#include "state/LanguageFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <utility>

#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {

namespace {

// The only section text() queries; keys in any other section are never returned.
constexpr const char* kTranslationsSection = "translations";

}  // namespace

// setPath must come before load so that load reads this path; errors from load propagate to the
// caller.
LanguageFile LanguageFile::Load(const std::filesystem::path& path) {
    LanguageFile file;
    file.ini_.setPath(path);
    file.ini_.load();
    return file;
}

LanguageFile LanguageFile::FromText(const std::string& text) {
    LanguageFile file;
    file.ini_.loadFromText(text);
    return file;
}

std::optional<std::string> LanguageFile::text(const std::string& key) const {
    auto value = ini_.get(kTranslationsSection, key);
    // A blank translation counts as missing, so a caller gets nothing rather than an empty string.
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// Example: " mainform.A.caption " is trimmed, the last point splits off "caption", and the point
// before it isolates "A". "A." gives an empty property and ".caption" an empty component, so both
// give nothing.
std::optional<LanguageKey> ParseLanguageKey(std::string_view key) {
    const std::string trimmed = Trim(key);
    const size_t last = trimmed.rfind('.');
    if (last == std::string::npos) return std::nullopt;
    const std::string_view path = std::string_view(trimmed).substr(0, last);
    const size_t before = path.rfind('.');
    LanguageKey k{Trim(before == std::string_view::npos ? path : path.substr(before + 1)), Trim(trimmed.substr(last + 1))};
    if (k.component.empty() || k.property.empty()) return std::nullopt;
    return k;
}

std::string WithLineBreak(std::string text) {
    // Only the first star changes: "a*b*c" becomes "a\nb*c".
    if (const size_t star = text.find('*'); star != std::string::npos) text[star] = '\n';
    return text;
}

std::string LineBreakAsStar(std::string text) {
    const size_t lf = text.find('\n');
    if (lf == std::string::npos) {
        // A lone CR becomes a star only when the text has no LF at all.
        if (const size_t cr = text.find('\r'); cr != std::string::npos) text[cr] = '*';
        return text;
    }
    // A CR LF pair collapses into one star, so "a\r\nb" becomes "a*b" and the text shrinks by one.
    if (lf > 0 && text[lf - 1] == '\r') return text.replace(lf - 1, 2, "*");
    text[lf] = '*';
    return text;
}

std::string TemplateText(std::string text) {
    text = LineBreakAsStar(std::move(text));
    for (size_t i = 0; i < text.size(); ++i) {
        // After the erase, text[i] is the LF, which the next line turns into a blank, so each
        // further CR LF becomes a single blank: "a\r\nb\r\nc" gives "a*b c".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') text.erase(i, 1);
        if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
    }
    return text;
}

// Each separator closes a part that is kept even when empty; only the part after the last
// separator is dropped when empty. "a,,b," gives {"a", "", "b"}, "," gives {""} and "" gives {}.
std::vector<std::string> SplitLanguageList(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t sep = text.find(separator, start);
        const std::string part = Trim(text.substr(start, sep == std::string_view::npos ? text.size() - start : sep - start));
        if (sep == std::string_view::npos) {
            if (!part.empty()) parts.push_back(part);
            break;
        }
        parts.push_back(part);
        start = sep + 1;
    }
    return parts;
}

std::string JoinLanguageList(const std::vector<std::string>& items, char separator) {
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += separator;
        joined += items[i];
    }
    return joined;
}

std::optional<int> ParseWholeNumber(std::string_view text) {
    const std::string t = Trim(text);
    if (t.empty()) return std::nullopt;
    // One leading '+' is skipped because from_chars does not take it. Overflow yields an error
    // code and so nothing.
    const char* first = t.data() + (t[0] == '+' ? 1 : 0);
    int value = 0;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), value);
    // The end check rejects trailing characters: "12a" gives nothing.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

std::string ConversionErrorText(std::string_view text) {
    // A file's junk may hold control bytes and be long: the message shows a short, printable part.
    std::string shown = Printable(text.substr(0, 80));
    if (text.size() > 80) shown += "...";
    return "'" + shown + "' is not a valid integer value";
}

std::vector<std::string> LanguageTemplateHeader() {
    return {"[Translator]", "language =", "name =", " ", "[translations]"};
}

std::string TabPageLine(int page) {
    return "************** tabpage " + std::to_string(page) + " ***************";
}

std::string ComponentGroupLine(int tag) { return "; componentgroup" + std::to_string(tag); }

std::string TemplateLine(std::string_view key, std::string_view text) {
    std::string line(key);
    if (line.size() < kTemplateKeyWidth) line.append(kTemplateKeyWidth - line.size(), ' ');
    line += " =";
    line += text;
    return line;
}

// stable_sort on pointers keeps the given order within a group; the pointers stay valid because
// entries is not changed here.
LanguageTemplate BuildLanguageTemplate(const std::vector<TemplateEntry>& entries) {
    std::vector<const TemplateEntry*> sorted;
    sorted.reserve(entries.size());
    for (const TemplateEntry& e : entries) sorted.push_back(&e);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->group < b->group; });

    LanguageTemplate out;
    for (const std::string& line : LanguageTemplateHeader()) out.templateText += line + "\n";
    size_t next = 0;
    // Groups 0..999 give ten tab pages, each opening at a multiple of 100. A group line is written
    // only when at least one entry falls in that group. With groups {-5, 3, 1200}, -5 is written
    // under group 0, 3 under group 3 and 1200 under 999.
    for (int t = 0; t <= 999; ++t) {
        if (t % 100 == 0) out.templateText += "\n" + TabPageLine(t / 100) + "\n\n";
        bool first = true;
        // Groups outside 0..999 are written with the nearest group.
        for (; next < sorted.size() && (sorted[next]->group <= t || t == 999); ++next) {
            const TemplateEntry& e = *sorted[next];
            if (first) {
                out.templateText += " \n" + ComponentGroupLine(t) + "\n";
                first = false;
            }
            out.templateText += TemplateLine(e.key, e.text) + "\n";
            // The key list repeats the keys in template order, one per line.
            out.keyList += e.key + "\n";
        }
    }
    return out;
}

std::vector<std::string> ParseKeyList(std::string_view text) {
    std::vector<std::string> keys;
    for (const std::string& line : SplitLines(text)) {
        std::string key = Trim(line);
        if (key.empty()) continue;
        // Checked before the push, so at most kMaxLanguageKeys are kept; skipped empty lines do
        // not count.
        if (keys.size() == kMaxLanguageKeys) break;
        keys.push_back(std::move(key));
    }
    return keys;
}

std::optional<std::vector<std::string>> LoadKeyList(const std::filesystem::path& path) {
    std::error_code ec;
    // A missing path, a directory or a status error all give nothing instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    // The limit matches the one IniFile applies to language files.
    if (ec || size > IniFile::kMaxSize)
        throw Failure("File error", "The key list " + path.string() + " is too large or cannot be read.");
    return ParseKeyList(ReadWholeFile(path));
}

std::optional<std::string> LanguageEntryOfFile(std::string_view fileName) {
    // The name must be exactly "lang_", two characters and ".txt", which is 11 in all.
    if (fileName.size() != 11 || fileName.substr(0, 5) != "lang_" || fileName.substr(7) != ".txt") return std::nullopt;
    for (const char c : fileName.substr(5, 2))
        if (c == '/' || c == '\\' || c == '.' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    return std::string(fileName.substr(0, 7));
}

int CharsetCodeOfRow(int row) {
    static constexpr std::array<int, 17> kCodes = {0, 1, 2, 128, 129, 134, 136, 255, 130,
                                                   177, 178, 161, 162, 163, 222, 238, 204};
    // Any row outside the table gives -1.
    return row >= 0 && row < static_cast<int>(kCodes.size()) ? kCodes[row] : -1;
}

int CharsetOfLanguage(std::string_view entry) {
    static const std::pair<std::string_view, int> kTable[] = {
        {"lang_kr", 129}, {"lang_gr", 161}, {"lang_cn", 136}, {"lang_sg", 134}, {"lang_hk", 134},
        {"lang_jp", 128}, {"lang_tr", 162}, {"lang_sr", 204}, {"lang_ru", 204}, {"lang_bg", 204},
        {"lang_ee", 186}, {"lang_lt", 186}, {"lang_pl", 238}, {"lang_hu", 238}, {"lang_ro", 238},
        {"lang_sk", 238},
    };
    // The western languages ("lang_de", "lang_en", …) and every other name keep 1.
    for (const auto& [name, code] : kTable)
        if (entry == name) return code;
    return 1;
}

}  // namespace corvane
