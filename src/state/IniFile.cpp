/*
 * Parses INI text into sections of entries, with comment and blank lines kept as keyless entries
 * holding the raw line, so toText writes them back in place. Each section maps upper-cased keys to
 * entry positions, and sectionIndex_ maps upper-cased names to section positions. Any insert or
 * erase in the middle must therefore rebuild the affected index. Index 0 holds the unnamed
 * preamble, and eraseSection never removes it.
 */
#include "state/IniFile.h"

#include <system_error>

#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {

bool IniFile::load() {
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so an error while checking is
    // treated like a missing file.
    if (!std::filesystem::exists(path_, ec)) {
        sections_.clear();
        sectionIndex_.clear();
        return false;
    }
    // If the size cannot be read, ec is set and the size check is skipped. The message shows whole
    // megabytes, so a 5.5 MB file reads "5 MB".
    const uintmax_t size = std::filesystem::file_size(path_, ec);
    if (!ec && size > kMaxSize)
        throw Failure("File error", path_.string() + " is too large (" + std::to_string(size >> 20) +
                                        " MB) for a settings file; it is left as it is");
    loadFromText(ReadWholeFile(path_));
    return true;
}

void IniFile::loadFromText(const std::string& text) {
    sections_.clear();
    sectionIndex_.clear();
    // Created first so that lines before any header land in section 0.
    Section* current = &addSection("");
    for (const std::string& raw : SplitLines(text)) {
        const std::string line = Trim(raw);
        // A header "[ Stack ]" gives the name "Stack". "[]" gives "", which finds the preamble, so
        // the lines that follow continue it.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // A repeated header continues the earlier section.
            const std::string name = Trim(line.substr(1, line.size() - 2));
            current = findSection(name);
            if (!current) current = &addSection(name);
            continue;
        }
        const size_t eq = line.find('=');
        // Blank lines, comments, lines without '=' and lines starting with '=' (such as "=5") are
        // kept untrimmed as keyless text.
        if (line.empty() || line[0] == ';' || line[0] == '#' || eq == std::string::npos || eq == 0) {
            current->entries.push_back({"", raw});
            continue;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        // For a duplicate key the last value wins, but the entry keeps the first one's position.
        if (Entry* e = current->find(key)) {
            e->value = value;
        } else {
            // The index is recorded before push_back, so it equals the new entry's position.
            current->keyIndex.emplace(ToUpper(key), current->entries.size());
            current->entries.push_back({key, value});
        }
    }
}

const IniFile::Entry* IniFile::Section::find(const std::string& key) const {
    const auto it = keyIndex.find(ToUpper(key));
    return it == keyIndex.end() ? nullptr : &entries[it->second];
}

IniFile::Entry* IniFile::Section::find(const std::string& key) {
    const auto it = keyIndex.find(ToUpper(key));
    return it == keyIndex.end() ? nullptr : &entries[it->second];
}

// Keyless entries are not indexed, so key look-ups never match comment lines.
void IniFile::Section::reindex() {
    keyIndex.clear();
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].key.empty()) keyIndex.emplace(ToUpper(entries[i].key), i);
}

// No duplicate check is made here, so callers first try findSection. The returned reference and
// any earlier Section pointer become invalid once sections_ reallocates.
IniFile::Section& IniFile::addSection(const std::string& name) {
    sectionIndex_.emplace(ToUpper(name), sections_.size());
    sections_.push_back({name, {}, {}});
    return sections_.back();
}

std::string IniFile::toText() const {
    std::string out;
    for (const Section& s : sections_) {
        // The unnamed preamble gets no header when it comes first. Every entry ends with LF,
        // whatever line ends were read.
        if (s.name.empty() && s.entries.empty()) continue;
        if (!s.name.empty() || &s != &sections_.front()) out += "[" + s.name + "]\n";
        for (const Entry& e : s.entries) out += e.key.empty() ? e.value + "\n" : e.key + "=" + e.value + "\n";
    }
    return out;
}

void IniFile::save() const {
    const std::string text = toText();
    // The folder is created first, and a failure to create it throws Failure before anything is
    // written.
    if (path_.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path_.parent_path(), ec);
        if (ec) throw Failure("File error", "Cannot create the folder " + path_.parent_path().string() + ": " + ec.message());
    }
    WriteFileAtomically(path_, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

IniFile::Section* IniFile::findSection(const std::string& name) {
    const auto it = sectionIndex_.find(ToUpper(name));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniFile::Section* IniFile::findSection(const std::string& name) const {
    const auto it = sectionIndex_.find(ToUpper(name));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
    if (const Section* s = findSection(section))
        if (const Entry* e = s->find(key)) return e->value;
    return std::nullopt;
}

std::string IniFile::getString(const std::string& section, const std::string& key, const std::string& fallback) const {
    return get(section, key).value_or(fallback);
}

int IniFile::getInt(const std::string& section, const std::string& key, int fallback) const {
    int v;
    auto text = get(section, key);
    // An unparsable value such as "abc" returns the fallback.
    return text && ParseInt(*text, v) ? v : fallback;
}

bool IniFile::getBool(const std::string& section, const std::string& key, bool fallback) const {
    auto text = get(section, key);
    if (!text) return fallback;
    // Only "1"/"0" and a case-insensitive "true"/"false" are accepted; "yes" returns the fallback.
    if (*text == "1" || EqualsNoCase(*text, "true")) return true;
    if (*text == "0" || EqualsNoCase(*text, "false")) return false;
    return fallback;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
    // This keeps the unnamed preamble at index 0 after load() found no file.
    if (sections_.empty()) addSection("");
    Section* s = findSection(section);
    if (!s) s = &addSection(section);
    if (Entry* e = s->find(key)) {
        e->value = value;
        return;
    }
    // New keys go after the last key of the section, before trailing blank lines.
    auto pos = s->entries.end();
    while (pos != s->entries.begin() && (pos - 1)->key.empty() && Trim((pos - 1)->value).empty()) --pos;
    // For entries [a=1, ;c, "", ""] the new key goes to index 2, ahead of the two blanks. Only an
    // append can index it directly; otherwise reindex rebuilds the positions.
    const bool atEnd = pos == s->entries.end();
    s->entries.insert(pos, {key, value});
    if (atEnd) s->keyIndex.emplace(ToUpper(key), s->entries.size() - 1);
    else s->reindex();
}

bool IniFile::remove(const std::string& section, const std::string& key) {
    Section* s = findSection(section);
    if (!s) return false;
    const auto it = s->keyIndex.find(ToUpper(key));
    if (it == s->keyIndex.end()) return false;
    // Entries after the erased one move down by one, so the key index must be rebuilt.
    s->entries.erase(s->entries.begin() + static_cast<std::ptrdiff_t>(it->second));
    s->reindex();
    return true;
}

void IniFile::eraseSection(const std::string& section) {
    const auto it = sectionIndex_.find(ToUpper(section));
    // An unknown name, or the unnamed preamble, is left alone.
    if (it == sectionIndex_.end() || sections_[it->second].name.empty()) return;
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
    sectionIndex_.clear();
    // The sections after the erased one have moved, so every position is indexed again.
    for (size_t i = 0; i < sections_.size(); ++i) sectionIndex_.emplace(ToUpper(sections_[i].name), i);
}

bool IniFile::hasSection(const std::string& section) const { return findSection(section) != nullptr; }

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> names;
    // The unnamed preamble is never listed.
    for (const Section& s : sections_)
        if (!s.name.empty()) names.push_back(s.name);
    return names;
}

std::vector<std::string> IniFile::keys(const std::string& section) const {
    std::vector<std::string> names;
    // Comment and blank lines have no key and are skipped.
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries)
            if (!e.key.empty()) names.push_back(e.key);
    return names;
}

}  // namespace corvane
