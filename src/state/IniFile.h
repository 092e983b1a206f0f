#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane {

// An INI text file: "[Section]" headers and "Key=Value" lines. Sections and keys are
// matched without regard to case; reading tolerates CR LF, LF and CR line ends and
// blanks around names; writing keeps the order of sections, keys and comment lines as
// read, appends new ones at the end of their section, and replaces the file
// atomically. Reading and look-ups take time in proportion to the text, whatever it
// holds; a file larger than kMaxSize is refused.
class IniFile {
public:
    // Far above any settings, scheme or points file this program writes.
    static constexpr uintmax_t kMaxSize = 4u << 20;

    IniFile() = default;
    explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}

    // Loads the file; a missing file gives an empty one (returns false), an unreadable
    // or oversized one throws Failure.
    bool load();
    void loadFromText(const std::string& text);
    // Writes the file atomically, creating its folder (throws Failure on error).
    void save() const;
    std::string toText() const;

    const std::filesystem::path& path() const { return path_; }
    void setPath(std::filesystem::path p) { path_ = std::move(p); }

    std::optional<std::string> get(const std::string& section, const std::string& key) const;
    std::string getString(const std::string& section, const std::string& key, const std::string& fallback = {}) const;
    int getInt(const std::string& section, const std::string& key, int fallback) const;
    bool getBool(const std::string& section, const std::string& key, bool fallback) const;
    void set(const std::string& section, const std::string& key, const std::string& value);
    void setInt(const std::string& section, const std::string& key, int value) { set(section, key, std::to_string(value)); }
    void setBool(const std::string& section, const std::string& key, bool value) { set(section, key, value ? "1" : "0"); }
    bool remove(const std::string& section, const std::string& key);
    void eraseSection(const std::string& section);

    bool hasSection(const std::string& section) const;
    std::vector<std::string> sections() const;
    // Keys of a section in file order.
    std::vector<std::string> keys(const std::string& section) const;

private:
    struct Entry {
        std::string key;    // empty for a comment or blank line
        std::string value;  // the raw line for comments
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        std::unordered_map<std::string, size_t> keyIndex;  // upper-cased key → entry
        const Entry* find(const std::string& key) const;
        Entry* find(const std::string& key);
        void reindex();
    };
    Section* findSection(const std::string& name);
    const Section* findSection(const std::string& name) const;
    Section& addSection(const std::string& name);

    std::filesystem::path path_;
    std::vector<Section> sections_;  // sections_[0] holds lines before any header (name "")
    std::unordered_map<std::string, size_t> sectionIndex_;  // upper-cased name → section
};

}  // namespace corvane
