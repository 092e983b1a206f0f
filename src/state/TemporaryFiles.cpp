/*
 * Hands out temporary names beside a save target and records each one in a fixed table of 64
 * slots, which a signal handler unlinks on SIGINT, SIGTERM or SIGHUP. NewTemporaryBeside installs
 * the handlers on first use, clears leftovers of dead processes once per target per run, then
 * registers the new name. ForgetTemporary frees that slot once the file has been renamed or
 * removed. Writers take a mutex on the table, while the handler reads only the atomic used flags
 * and the path bytes.
 */
#include "state/TemporaryFiles.h"

#include <array>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <unordered_set>
#include <unistd.h>

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Slots a signal handler can read without locks: a path is written, then marked used.
constexpr size_t kSlots = 64;
// A path of this length or longer, counting its terminating NUL, is not registered.
constexpr size_t kPathMax = 4096;
struct Slot {
    // Set only after the path bytes are fully copied, so the handler never reads a half-written
    // path.
    std::atomic<bool> used{false};
    char path[kPathMax];
};
std::array<Slot, kSlots> slots;
std::mutex slotLock;

extern "C" void RemoveTemporariesAndEnd(int signal) {
    for (Slot& s : slots)
        if (s.used.load()) ::unlink(s.path);  // async-signal-safe
    // Restores the default action and raises the signal again, so the process still ends with the
    // status that signal gives.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallHandlersOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            // Reads the current disposition without changing it.
            sigaction(sig, nullptr, &previous);
            // A signal the program was told to ignore stays ignored.
            if (previous.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            // The handler replaces any earlier one, and the signal mask gets no extra signals.
            action.sa_handler = RemoveTemporariesAndEnd;
            sigemptyset(&action.sa_mask);
            sigaction(sig, &action, nullptr);
        }
    });
}

void Register(const fs::path& temp) {
    const std::string text = temp.string();
    // A path too long for a slot is silently left unregistered, and so is any path when all 64
    // slots are in use.
    if (text.size() >= kPathMax) return;
    std::lock_guard<std::mutex> guard(slotLock);
    for (Slot& s : slots)
        if (!s.used.load()) {
            std::memcpy(s.path, text.c_str(), text.size() + 1);
            s.used.store(true);
            return;
        }
}

// ".NAME.tmp<pid>-..." of a process that no longer runs.
void RemoveLeftovers(const fs::path& target) {
    const std::string prefix = "." + target.filename().string() + ".tmp";
    std::error_code ec;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const size_t dash = rest.find('-');
        // Only names with a non-empty run of digits directly before the first dash pass, as in
        // ".stack.png.tmp1234-af".
        if (dash == std::string::npos || dash == 0 || rest.find_first_not_of("0123456789") != dash) continue;
        long pid = 0;
        const auto [stop, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
        // Files carrying this process's own pid are kept, since they may still be in use.
        if (error != std::errc() || stop != rest.data() + dash || pid <= 0 || pid == ::getpid()) continue;
        // Removal happens only when kill with signal 0 reports ESRCH; a pid that exists but is not
        // ours (EPERM) keeps its file.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove(it->path(), ec);
    }
}

}  // namespace

fs::path NewTemporaryBeside(const fs::path& target) {
    InstallHandlersOnce();
    uint64_t random;
    bool firstTime;
    {
        // Leftovers of a target are looked for once a run: a folder of thousands of
        // frames is not listed again at every save.
        static std::mutex lock;
        static std::unordered_set<std::string> cleaned;
        static std::mt19937_64 rng{std::random_device{}()};
        std::lock_guard<std::mutex> guard(lock);
        // True only the first time this exact target string is seen in the run.
        firstTime = cleaned.insert(target.string()).second;
        // Keeps 32 random bits, which are written in hex after the dash.
        random = rng() & 0xffffffffu;
    }
    if (firstTime) RemoveLeftovers(target);
    std::ostringstream name;
    // For target /a/stack.png, pid 1234 and random 0x1f, this gives /a/.stack.png.tmp1234-1f.
    name << '.' << target.filename().string() << ".tmp" << ::getpid() << '-' << std::hex << random;
    const fs::path temp = target.parent_path() / name.str();
    Register(temp);
    return temp;
}

// Frees the first used slot whose path matches exactly; an unknown path changes nothing.
void ForgetTemporary(const fs::path& temp) {
    const std::string text = temp.string();
    std::lock_guard<std::mutex> guard(slotLock);
    for (Slot& s : slots)
        if (s.used.load() && text == s.path) {
            s.used.store(false);
            return;
        }
}

}  // namespace corvane
