/*
 * Runs the built corvane-cli through a shell and checks the info command on a sequence generated
 * by make-sample, including the settings store it writes. Failing cases are checked for both exit
 * status and message. Each run points XDG_CONFIG_HOME at a temporary directory, so the store stays
 * inside it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "support/TempDir.h"

namespace corvane {
namespace {

struct CommandRun {
    int status;
    std::string output;  // stdout and stderr together
};

// Runs a command line with the stores in `configHome`.
CommandRun Shell(const std::string& command, const std::filesystem::path& configHome) {
    // Redirecting stderr into stdout lets one pipe capture both, so the messages can be searched
    // whichever stream carries them.
    const std::string full = "XDG_CONFIG_HOME='" + configHome.string() + "' " + command + " 2>&1";
    CommandRun r{-1, {}};
    std::FILE* p = popen(full.c_str(), "r");
    // If popen fails, the run reports status −1 and no output.
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    const int raw = pclose(p);
    // A process killed by a signal reports −1, so it never matches the statuses 0, 1 or 2 that the
    // tests expect.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

const std::string kCli = std::string(CORVANE_BINARY_DIR) + "/src/app/cli/corvane-cli";
const std::string kMakeSample = std::string(CORVANE_BINARY_DIR) + "/tools/make-sample";

TEST(CorvaneCliInfo, DescribesAGeneratedSequence) {
    test::TempDir dir;
    const CommandRun made = Shell(kMakeSample + " --out '" + (dir / "seq").string() +
                               "' --format png --frames 6 --width 96 --height 64 --colour --seed 3",
                           dir.path());
    ASSERT_EQ(made.status, 0) << made.output;
    const CommandRun info = Shell(kCli + " info '" + (dir / "seq").string() + "'/frame_*.png", dir.path());
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("kind: PNG"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("frames: 6"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("size: 96x64"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("colour: colour"), std::string::npos) << info.output;
    // The last folder is remembered in the user's store.
    EXPECT_TRUE(std::filesystem::exists(dir / "corvane/registry.ini"));
}

TEST(CorvaneCliInfo, FailuresGiveTheMessageAndANonZeroStatus) {
    test::TempDir dir;
    // broken.bmp holds a few bytes that the reader rejects.
    const auto bad = dir.write("broken.bmp", "BM\x10\x00");
    struct Case { std::string args; int status; const char* text; };
    const Case cases[] = {
        {"info '" + (dir / "none.png").string() + "'", 1, "Missing file: non existing file :"},
        {"info '" + bad.string() + "' '" + bad.string() + "'", 1, "File error"},
        {"info", 2, "name at least one file"},
        {"frobnicate", 2, "unknown command"},
    };
    // Status 1 marks a failure on a file, and status 2 marks an argument or command error.
    for (const Case& c : cases) {
        const CommandRun r = Shell(kCli + " " + c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.args << "\n" << r.output;
    }
}

}  // namespace
}  // namespace corvane
