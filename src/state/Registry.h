#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "state/IniFile.h"

namespace corvane {

// The per-user store of last folders and file types: one INI file with a section per
// subkey ("Files", "Settings"); value names are matched without regard to case.
// Lives at $XDG_CONFIG_HOME/corvane/registry.ini (default ~/.config/corvane/).
class RegistryStore {
public:
    // Opens the store at its default place.
    RegistryStore();
    // Opens the store in a given file (tests, portable set-ups).
    explicit RegistryStore(std::filesystem::path file);

    static std::filesystem::path DefaultPath();

    std::optional<std::string> read(const std::string& subkey, const std::string& name) const;
    std::string readString(const std::string& subkey, const std::string& name, const std::string& fallback = {}) const;
    // Writes the value and stores the file at once, as a registry would (a value that is
    // already stored leaves the file alone). A store that cannot be written keeps the
    // value for this run only.
    void write(const std::string& subkey, const std::string& name, const std::string& value);

    const std::filesystem::path& path() const { return ini_.path(); }

    // Told once, with the reason, when the store cannot be read or written; the run goes
    // on with the values in memory. A store that could not be read is never written over.
    std::function<void(const std::string& reason)> onProblem;
    const std::string& problem() const { return problem_; }

private:
    void tell(const std::string& reason);
    IniFile ini_;
    bool keepFile_ = false;  // the file could not be read: it is left as it is
    bool told_ = false;
    std::string problem_;
};

}  // namespace corvane
