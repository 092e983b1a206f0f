#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// The recent-files list: at most 10 names, newest first, kept in "MRU.ini" (section
// "LAST") beside the registry store. Every addition stores the list at once.
class RecentFiles {
public:
    static constexpr size_t kMaxEntries = 10;

    explicit RecentFiles(std::filesystem::path file);
    static std::filesystem::path DefaultPath();

    // Moves or adds the name to the top and stores the list; a write failure keeps
    // the list for this run.
    void add(const std::string& name);
    const std::vector<std::string>& names() const { return names_; }

private:
    void store() const;
    std::filesystem::path file_;
    std::vector<std::string> names_;
    bool keepFile_ = false;
};

}  // namespace corvane
