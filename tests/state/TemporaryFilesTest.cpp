// Temporary files of a save: removed when the program is interrupted, and leftovers of
// killed runs removed by the next save of the same target.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "state/TemporaryFiles.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

int TemporaryCount(const fs::path& folder) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().filename().string().find(".tmp") != std::string::npos;
    return n;
}

TEST(TemporaryFiles, AnInterruptedSaveLeavesNeitherItsTemporaryNorAHalfFile) {
    test::TempDir dir;
    const fs::path target = dir / "stack.png";
    dir.write("stack.png", "previous");
    for (int sig : {SIGINT, SIGTERM}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Interrupted in the middle of writing, as Ctrl-C would do.
            WriteFileAtomically(target, [&](std::FILE* f) {
                std::fputs("half", f);
                std::fflush(f);
                std::raise(sig);
            });
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(TemporaryCount(dir.path()), 0) << "after signal " << sig;
        EXPECT_EQ(ReadWholeFile(target), "previous");
    }
}

TEST(TemporaryFiles, LeftoversOfRunsThatNoLongerRunGoAtTheNextSave) {
    test::TempDir dir;
    // A process id that is not running now.
    pid_t gone = 4000000;
    while (gone > 2 && (kill(gone, 0) == 0 || errno != ESRCH)) --gone;
    const std::string dead = ".out.fit.tmp" + std::to_string(gone) + "-1a2b";
    const std::string alive = ".out.fit.tmp" + std::to_string(getppid()) + "-3c4d";  // a running process
    dir.write(dead, "debris");
    dir.write(alive, "in use");
    dir.write(".other.fit.tmp" + std::to_string(gone) + "-5e6f", "another target's");
    dir.write("out.fit.tmp-notes", "not ours");
    const std::string huge = ".out.fit.tmp99999999999999999999-1";  // no process id: left alone, no exception
    dir.write(huge, "odd");
    const std::vector<uint8_t> bytes = {1, 2, 3};
    WriteFileAtomically(dir / "out.fit", bytes);
    EXPECT_FALSE(fs::exists(dir / dead));
    EXPECT_TRUE(fs::exists(dir / alive));
    EXPECT_TRUE(fs::exists(dir / ("out.fit.tmp-notes")));
    EXPECT_TRUE(fs::exists(dir / huge));
    EXPECT_EQ(TemporaryCount(dir.path()), 4);

    // The folder is looked through once a run for each target.
    dir.write(dead, "debris again");
    WriteFileAtomically(dir / "out.fit", bytes);
    EXPECT_TRUE(fs::exists(dir / dead));
}

}  // namespace
}  // namespace corvane
