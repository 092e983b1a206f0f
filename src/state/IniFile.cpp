#include "state/IniFile.h"

#include <system_error>

#include "state/AtomicFile.h"
#include "state/TextUtil.h"

namespace corvane {

bool IniFile::load() {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) {
        sections_.clear();
        return false;
    }
    loadFromText(ReadWholeFile(path_));
    return true;
}

void IniFile::loadFromText(const std::string& text) {
    sections_.clear();
    sections_.push_back({"", {}});
    for (const std::string& raw : SplitLines(text)) {
        const std::string line = Trim(raw);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string name = Trim(line.substr(1, line.size() - 2));
            if (Section* existing = findSection(name)) {
                // A repeated header continues the earlier section: move it last so
                // following lines stay in order.
                Section moved = std::move(*existing);
                sections_.erase(sections_.begin() + (existing - sections_.data()));
                sections_.push_back(std::move(moved));
            } else {
                sections_.push_back({name, {}});
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == ';' || line[0] == '#' || eq == std::string::npos || eq == 0) {
            sections_.back().entries.push_back({"", raw});
            continue;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        bool replaced = false;
        for (Entry& e : sections_.back().entries)
            if (!e.key.empty() && EqualsNoCase(e.key, key)) {
                e.value = value;
                replaced = true;
                break;
            }
        if (!replaced) sections_.back().entries.push_back({key, value});
    }
}

std::string IniFile::toText() const {
    std::string out;
    for (const Section& s : sections_) {
        if (s.name.empty() && s.entries.empty()) continue;
        if (!s.name.empty() || &s != &sections_.front()) out += "[" + s.name + "]\n";
        for (const Entry& e : s.entries) out += e.key.empty() ? e.value + "\n" : e.key + "=" + e.value + "\n";
    }
    return out;
}

void IniFile::save() const {
    const std::string text = toText();
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path());
    WriteFileAtomically(path_, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

IniFile::Section* IniFile::findSection(const std::string& name) {
    for (Section& s : sections_)
        if (EqualsNoCase(s.name, name)) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::findSection(const std::string& name) const {
    for (const Section& s : sections_)
        if (EqualsNoCase(s.name, name)) return &s;
    return nullptr;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries)
            if (!e.key.empty() && EqualsNoCase(e.key, key)) return e.value;
    return std::nullopt;
}

std::string IniFile::getString(const std::string& section, const std::string& key, const std::string& fallback) const {
    return get(section, key).value_or(fallback);
}

int IniFile::getInt(const std::string& section, const std::string& key, int fallback) const {
    int v;
    auto text = get(section, key);
    return text && ParseInt(*text, v) ? v : fallback;
}

bool IniFile::getBool(const std::string& section, const std::string& key, bool fallback) const {
    auto text = get(section, key);
    if (!text) return fallback;
    if (*text == "1" || EqualsNoCase(*text, "true")) return true;
    if (*text == "0" || EqualsNoCase(*text, "false")) return false;
    return fallback;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
    Section* s = findSection(section);
    if (!s) {
        if (sections_.empty()) sections_.push_back({"", {}});
        sections_.push_back({section, {}});
        s = &sections_.back();
    }
    for (Entry& e : s->entries)
        if (!e.key.empty() && EqualsNoCase(e.key, key)) {
            e.value = value;
            return;
        }
    // New keys go after the last key of the section, before trailing blank lines.
    auto pos = s->entries.end();
    while (pos != s->entries.begin() && (pos - 1)->key.empty() && Trim((pos - 1)->value).empty()) --pos;
    s->entries.insert(pos, {key, value});
}

bool IniFile::remove(const std::string& section, const std::string& key) {
    Section* s = findSection(section);
    if (!s) return false;
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
        if (!it->key.empty() && EqualsNoCase(it->key, key)) {
            s->entries.erase(it);
            return true;
        }
    return false;
}

void IniFile::eraseSection(const std::string& section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (!it->name.empty() && EqualsNoCase(it->name, section)) {
            sections_.erase(it);
            return;
        }
}

bool IniFile::hasSection(const std::string& section) const { return findSection(section) != nullptr; }

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> names;
    for (const Section& s : sections_)
        if (!s.name.empty()) names.push_back(s.name);
    return names;
}

std::vector<std::string> IniFile::keys(const std::string& section) const {
    std::vector<std::string> names;
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries)
            if (!e.key.empty()) names.push_back(e.key);
    return names;
}

}  // namespace corvane
