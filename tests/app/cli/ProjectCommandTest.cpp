/*
 * Checks that a stack driven by a saved project gives exactly the stack that process wrote,
 * without aligning again. It also checks that a project from another source is refused. TimedShell
 * wraps each run with a steady-clock timer, and the three durations are only printed, never
 * asserted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "state/AtomicFile.h"
#include "support/CommandShell.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::kCli;
using test::kMakeSample;
using test::Shell;

struct Timed {
    test::CommandRun run;
    double seconds;
};

// steady_clock is used because it cannot jump backwards, so the elapsed seconds never come out
// negative.
Timed TimedShell(const std::string& command, const fs::path& home) {
    const auto start = std::chrono::steady_clock::now();
    test::CommandRun r = Shell(command, home);
    return {r, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

TEST(CorvaneCliProject, StackFromASavedProjectGivesTheProcessRunsStackWithoutAligning) {
    test::TempDir dir;
    const test::CommandRun made = Shell(kMakeSample + " --out '" + (dir / "v").string() +
                                            "' --format ser --frames 60 --width 200 --height 150 --seed 5",
                                        dir.path());
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string source = "'" + (dir / "v/frame.ser").string() + "'";

    // Whole-pixel registration so that the stack depends on nothing the project leaves out.
    const Timed process =
        TimedShell(kCli + " process " + source + " -o '" + (dir / "out").string() +
                       "' --feature gravity --points off --subpixel off --keep-percent 25 --optimize fast"
                       " --save-project '" + (dir / "proj/night.C5P").string() + "'",
                   dir.path());
    ASSERT_EQ(process.run.status, 0) << process.run.output;
    // One saved project writes two files with the same stem: .C5P and .C5D.
    ASSERT_TRUE(fs::exists(dir / "proj/night.C5P"));
    ASSERT_TRUE(fs::exists(dir / "proj/night.C5D"));

    // 25 % of 60 frames.
    const Timed stack = TimedShell(kCli + " stack " + source + " --project '" + (dir / "proj/night").string() +
                                       "' --keep 15 -o '" + (dir / "again.png").string() + "'",
                                   dir.path());
    // The project path is given without its extension here. The refused case below passes the .C5P
    // name.
    ASSERT_EQ(stack.run.status, 0) << stack.run.output;
    EXPECT_NE(stack.run.output.find("loaded the registration of 60 frames"), std::string::npos) << stack.run.output;
    // No "aligned" in the output shows that the saved registration was reused instead of aligning
    // again.
    EXPECT_EQ(stack.run.output.find("aligned"), std::string::npos) << stack.run.output;
    // The 16-bit stack PNGs, byte for byte.
    EXPECT_EQ(ReadWholeFile(dir / "out/frame_stack.png"), ReadWholeFile(dir / "again.png"));
    // The same stack aligned again, for the time it takes.
    const Timed aligned = TimedShell(kCli + " stack " + source + " --gravity --keep 15 -o '" +
                                         (dir / "aligned.png").string() + "'",
                                     dir.path());
    ASSERT_EQ(aligned.run.status, 0) << aligned.run.output;
    // The timings are printed for comparison only, so a slow machine cannot fail the test.
    std::printf("process (align, optimise, stack, sharpen): %.2f s; stack aligning again: %.2f s; "
                "stack --project: %.2f s\n",
                process.seconds, aligned.seconds, stack.seconds);

    // A project of another source: refused with the reason, exit 1.
    const test::CommandRun other = Shell(kMakeSample + " --out '" + (dir / "w").string() +
                                             "' --format ser --frames 30 --width 200 --height 150 --seed 6",
                                         dir.path());
    // A second source with 30 frames and another seed, so it does not match the saved project.
    ASSERT_EQ(other.status, 0) << other.output;
    const test::CommandRun foreign = Shell(kCli + " stack '" + (dir / "w/frame.ser").string() + "' --project '" +
                                               (dir / "proj/night.C5P").string() + "' --keep 5 -o '" +
                                               (dir / "foreign.png").string() + "'",
                                           dir.path());
    // The mismatch is a run-time failure with status 1, and no output file is written.
    EXPECT_EQ(foreign.status, 1) << foreign.output;
    EXPECT_NE(foreign.output.find("is not a project of this source"), std::string::npos) << foreign.output;
    EXPECT_FALSE(fs::exists(dir / "foreign.png"));
}

}  // namespace
}  // namespace corvane
