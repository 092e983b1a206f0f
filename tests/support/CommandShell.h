#pragma once
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace corvane::test {

struct CommandRun {
    int status;
    std::string output;  // stdout and stderr together
};

// Runs a command line with the stores in `configHome`; the output holds stderr too
// unless `stdoutOnly`.
inline CommandRun Shell(const std::string& command, const std::filesystem::path& configHome, bool stdoutOnly = false) {
    const std::string full =
        "XDG_CONFIG_HOME='" + configHome.string() + "' " + command + (stdoutOnly ? " 2>/dev/null" : " 2>&1");
    CommandRun r{-1, {}};
    std::FILE* p = popen(full.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

inline const std::string kCli = std::string(CORVANE_BINARY_DIR) + "/src/app/cli/corvane-cli";
inline const std::string kMakeSample = std::string(CORVANE_BINARY_DIR) + "/tools/make-sample";

}  // namespace corvane::test
