#include "state/Registry.h"

#include <cstdlib>

#include "state/Failure.h"

namespace corvane {

std::filesystem::path RegistryStore::DefaultPath() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".config";
    else base = std::filesystem::temp_directory_path();
    return base / "corvane" / "registry.ini";
}

RegistryStore::RegistryStore() : RegistryStore(DefaultPath()) {}

RegistryStore::RegistryStore(std::filesystem::path file) : ini_(std::move(file)) {
    try {
        ini_.load();
    } catch (const Failure& f) {
        // An unreadable or oversized store behaves as an empty one for this run.
        keepFile_ = true;
        problem_ = f.text();
    }
}

void RegistryStore::tell(const std::string& reason) {
    problem_ = reason;
    if (told_ || !onProblem) return;
    told_ = true;
    onProblem(reason);
}

std::optional<std::string> RegistryStore::read(const std::string& subkey, const std::string& name) const {
    return ini_.get(subkey, name);
}

std::string RegistryStore::readString(const std::string& subkey, const std::string& name,
                                      const std::string& fallback) const {
    return ini_.getString(subkey, name, fallback);
}

void RegistryStore::write(const std::string& subkey, const std::string& name, const std::string& value) {
    // The same value again leaves the file as it is: a save is a flushed write to disk,
    // and a run writes the same folders and types several times.
    if (const auto stored = ini_.get(subkey, name); stored && *stored == value) return;
    ini_.set(subkey, name, value);
    if (keepFile_) {
        tell(problem_);  // said at the first value that cannot be kept
        return;
    }
    try {
        ini_.save();
    } catch (const Failure& f) {
        // Losing a remembered folder is not worth interrupting the user's work.
        tell(f.text());
    }
}

}  // namespace corvane
