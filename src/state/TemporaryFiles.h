#pragma once
#include <filesystem>

namespace corvane {

// Temporary files that a save writes beside its target before renaming them into place.
// While one is being written it is registered: Ctrl-C (SIGINT), SIGTERM or SIGHUP remove
// every registered file before the program ends as the signal asks. A process that was
// killed outright leaves its file behind; the next save of the same target removes the
// leftovers of processes that no longer run.

// A new temporary name beside `target` (".NAME.tmp<pid>-<random>"), registered, after
// removing the leftovers of dead processes for the same target.
std::filesystem::path NewTemporaryBeside(const std::filesystem::path& target);

// The file is renamed into place or removed: no longer removed on a signal.
void ForgetTemporary(const std::filesystem::path& temp);

}  // namespace corvane
