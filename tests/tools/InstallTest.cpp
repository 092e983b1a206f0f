// `cmake --install` puts the programs, the desktop entry, the icon and the languages where
// a desktop and the window find them, and the installed command line runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/CommandShell.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

// Installs the build tree into a prefix inside a TempDir, so the test writes to no system folder
// and the whole install is removed when dir goes out of scope.
TEST(Install, ProgramsDesktopEntryAndIconLandUnderThePrefix) {
    test::TempDir dir;
    const auto prefix = dir / "usr";
    const test::CommandRun run = test::Shell(
        "cmake --install '" + std::string(CORVANE_BINARY_DIR) + "' --prefix '" + prefix.string() + "'", dir.path());
    // A failed install stops the test here, because every later check would fail only for that
    // reason; the command's output is printed to show why.
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* file : {"bin/corvane-cli", "share/applications/corvane.desktop",
                             "share/icons/hicolor/scalable/apps/corvane.svg", "share/corvane/languages/lang_en.txt"})
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix / file)) << file;
    // The window program is required only when the build produced it at this path. The
    // command-line program is always required.
    if (std::filesystem::exists(std::string(CORVANE_BINARY_DIR) + "/src/app/gui/corvane"))
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "bin/corvane"));

    std::ifstream in(prefix / "share/applications/corvane.desktop");
    std::stringstream entry;
    entry << in.rdbuf();
    // Each key is searched for with its newline, so a line that merely starts with the expected
    // text and goes on does not match.
    for (const char* line : {"[Desktop Entry]\n", "Type=Application\n", "Exec=corvane %F\n", "Icon=corvane\n"})
        EXPECT_NE(entry.str().find(line), std::string::npos) << line;

    // Runs the installed copy rather than the build's copy, to show that it starts from its new
    // place.
    const test::CommandRun version = test::Shell("'" + (prefix / "bin/corvane-cli").string() + "' --version", dir.path());
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_NE(version.output.find("corvane-cli"), std::string::npos) << version.output;
}

}  // namespace
}  // namespace corvane
