/*
 * Keeps the recent-files list in memory. It is loaded once from the LAST section when constructed,
 * and each add rewrites it from the in-memory list.
 */
#include "state/RecentFiles.h"

#include <algorithm>

#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/Registry.h"

namespace corvane {

std::filesystem::path RecentFiles::DefaultPath() { return RegistryStore::DefaultPath().parent_path() / "MRU.ini"; }

RecentFiles::RecentFiles(std::filesystem::path file) : file_(std::move(file)) {
    IniFile ini(file_);
    try {
        ini.load();
    } catch (const Failure&) {
        keepFile_ = true;  // unreadable or oversized: used as empty, never written over
        return;
    }
    for (const std::string& key : ini.keys("LAST")) {
        std::string name = ini.getString("LAST", key);
        // Empty values are skipped, and names beyond the tenth are dropped; the list keeps the
        // order in which the INI returns its keys.
        if (!name.empty() && names_.size() < kMaxEntries) names_.push_back(name);
    }
}

void RecentFiles::add(const std::string& name) {
    // Any copy that matches exactly, case included, is removed first so the name appears once;
    // adding b to [a, b, c] gives [b, a, c].
    names_.erase(std::remove(names_.begin(), names_.end(), name), names_.end());
    names_.insert(names_.begin(), name);
    if (names_.size() > kMaxEntries) names_.resize(kMaxEntries);
    store();
}

void RecentFiles::store() const {
    if (keepFile_) return;
    IniFile ini(file_);
    // Keys are numbered from File1 in list order, so File1 is always the newest name.
    for (size_t i = 0; i < names_.size(); ++i) ini.set("LAST", "File" + std::to_string(i + 1), names_[i]);
    try {
        // A failed save is ignored and the list lives on in memory for this run.
        ini.save();
    } catch (const Failure&) {
    }
}

}  // namespace corvane
