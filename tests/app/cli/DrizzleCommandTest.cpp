/*
 * Runs the stack command on eight generated PNG frames, once per option set, and checks the size
 * of each written stack. It then checks that bad drizzle or resample settings are refused with
 * exit status 2.
 */
#include <gtest/gtest.h>

#include "input/PngFile.h"
#include "support/CommandShell.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

using test::kCli;
using test::kMakeSample;
using test::Shell;

TEST(CorvaneCliDrizzle, StacksOnTheEnlargedGridAndRefusesBadFactors) {
    test::TempDir dir;
    const test::CommandRun made = Shell(kMakeSample + " --out '" + (dir / "seq").string() +
                                            "' --format png --frames 8 --width 96 --height 64 --seed 5",
                                        dir.path());
    ASSERT_EQ(made.status, 0) << made.output;
    // The trailing space lets each option string be appended directly; the empty option gives the
    // stack at the input size.
    const std::string stack = kCli + " stack '" + (dir / "seq").string() + "'/frame_*.png --gravity --keep 6 ";
    struct Case {
        const char* option;
        int width, height;  // of the stack
    } cases[] = {{"", 96, 64}, {"--drizzle 2", 191, 127}, {"--drizzle 2 --pixfrac 80", 191, 127}, {"--resample 2", 191, 127}};
    for (const Case& c : cases) {
        const std::string out = (dir / "out.png").string();
        const test::CommandRun r = Shell(stack + c.option + " -o '" + out + "'", dir.path());
        ASSERT_EQ(r.status, 0) << c.option << "\n" << r.output;
        Bitmap24 b;
        ReadPng(out, b, nullptr);
        EXPECT_EQ(b.width(), c.width) << c.option;
        EXPECT_EQ(b.height(), c.height) << c.option;
    }
    // Each setting must end with status 2, the status these tests expect for refused arguments,
    // rather than 1 for failures at run time.
    for (const char* bad : {"--drizzle 4", "--resample 0.5", "--drizzle 2 --resample 2", "--drizzle 2 --pixfrac 5"}) {
        const test::CommandRun r = Shell(stack + bad + " -o '" + (dir / "bad.png").string() + "'", dir.path());
        EXPECT_EQ(r.status, 2) << bad << "\n" << r.output;
    }
}

}  // namespace
}  // namespace corvane
