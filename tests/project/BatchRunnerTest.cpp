/*
 * Tests batch scripts end to end. SplitBatchLine and ResolveBatchPath turn a text line into an
 * upper-cased word, an argument and a real path on disk. WriteBatchFile and ReadBatchFile store
 * the lines as CRLF text. BatchRunner executes runList against the fixture's engine. Each test
 * runs lines such as SELECT, ALIGN, LIMIT, STACK and SAVESTACK on a ten-frame grey PNG sequence
 * named by one frame list, then checks the engine state, the host's messages and the engine's
 * batchRecording. Runs can pause and resume through resumeIndex, and they fail at the index
 * reported by currentLine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "multipoint/PointEditing.h"
#include "project/BatchFile.h"
#include "project/BatchRunner.h"
#include "registration/Alignment.h"
#include "registration/Ranking.h"
#include "stacking/StackOutputs.h"
#include "stacking/Stacking.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "state/TextUtil.h"
#include "support/EngineFixture.h"
#include "support/SampleFiles.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using test::EngineFixture;
using test::ScriptedHost;

// Only the first blank separates the word from the argument. So "STACK  12" keeps its second blank
// as " 12", a trailing blank leaves an empty argument, and an empty line gives two empty strings.
// Both parts come back upper-cased, spaces inside a path included.
TEST(BatchLineTest, SplitsAtTheFirstBlankAndUpperCasesBoth) {
    struct Case {
        const char* line;
        const char* word;
        const char* argument;
    };
    const Case cases[] = {
        {"savestack jup.fit", "SAVESTACK", "JUP.FIT"},
        {"ALIGN", "ALIGN", ""},
        {"LIMIT", "LIMIT", ""},
        {"LIMIT ", "LIMIT", ""},
        {"select /data/my frames/a.ser", "SELECT", "/DATA/MY FRAMES/A.SER"},
        {"STACK  12", "STACK", " 12"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const BatchLine l = SplitBatchLine(c.line);
        EXPECT_EQ(l.word, c.word) << c.line;
        EXPECT_EQ(l.argument, c.argument) << c.line;
    }
}

// The four files differ only in case, so only a lookup that ignores case but prefers an exact
// spelling returns the expected paths. a.png and A.PNG are two distinct files only where the file
// system tells case apart.
TEST(BatchPathTest, FindsUpperCasedNamesOnACaseSensitiveFileSystem) {
    test::TempDir dir;
    fs::create_directories(dir / "Night 1");
    dir.write("Night 1/jupiter.ser", "x");
    dir.write("Night 1/a.png", "x");
    dir.write("Night 1/A.PNG", "x");
    dir.write("Night 1/b.Png", "x");
    const fs::path night = dir / "Night 1";
    // Relative to the folder, component by component.
    EXPECT_EQ(ResolveBatchPath(dir.path(), "NIGHT 1/JUPITER.SER"), night / "jupiter.ser");
    // Absolute names (a recorded SELECT holds the full path) are resolved from the root.
    EXPECT_EQ(ResolveBatchPath("/elsewhere", ToUpper((night / "jupiter.ser").string())), night / "jupiter.ser");
    // An exact spelling wins over other spellings.
    EXPECT_EQ(ResolveBatchPath(night, "A.PNG"), night / "A.PNG");
    // No file is spelled B.PNG, so the single case-insensitive match is returned with its own
    // spelling, b.Png.
    EXPECT_EQ(ResolveBatchPath(night, "B.PNG"), night / "b.Png");
    // Nothing matches: the name stays as written, folders included.
    EXPECT_EQ(ResolveBatchPath(night, "JUP.FIT"), night / "JUP.FIT");
    // NEW does not exist, so nothing after it is matched either. "NIGHT 1" stays upper-cased even
    // though "Night 1" exists under dir.
    EXPECT_EQ(ResolveBatchPath(dir.path(), "NEW/NIGHT 1/X.FIT"), dir / "NEW/NIGHT 1/X.FIT");
}

// Writing ends every line with CR LF, the empty one included. Reading accepts that, a bare LF, or
// a missing final ending, and each form gives back the same vector.
TEST(BatchFileTest, RoundTripsWithCrLfAndRefusesWhatIsNoBatchFile) {
    test::TempDir dir;
    const std::vector<std::string> lines = {"SELECT /data/a.ser", "ALIGN", "", "LIMIT 0", "SAVESTACK JUP.FIT"};
    WriteBatchFile(dir / "run.c5b", lines);
    EXPECT_EQ(ReadWholeFile(dir / "run.c5b"), "SELECT /data/a.ser\r\nALIGN\r\n\r\nLIMIT 0\r\nSAVESTACK JUP.FIT\r\n");
    EXPECT_EQ(ReadBatchFile(dir / "run.c5b"), lines);
    // Lines ended by LF alone, or a last line without an ending, read the same.
    EXPECT_EQ(ReadBatchFile(dir.write("lf.c5b", "ALIGN\nSTACK 3")), (std::vector<std::string>{"ALIGN", "STACK 3"}));

    // This is one byte over kMaxBatchFileBytes, so the size check is hit exactly at its edge.
    const std::string huge(static_cast<size_t>(kMaxBatchFileBytes) + 1, 'A');
    // Each of these must throw Failure: a file past the size limit, text holding a NUL and a
    // control byte (the explicit length 9 keeps the embedded '\0'), a path that does not exist,
    // and a folder in place of a file.
    for (const fs::path& bad : {dir.write("huge.c5b", huge), dir.write("nul.c5b", std::string("ALIGN\r\n\0\x01", 9)),
                                dir / "missing.c5b", dir.path()}) {
        EXPECT_THROW(ReadBatchFile(bad), Failure) << bad;
    }
    // A line with its own CR LF would read back as two lines, so writing it is refused.
    EXPECT_THROW(WriteBatchFile(dir / "x.c5b", {"ALIGN\r\nSTACK"}), Failure);
}

// A sequence that one name selects: a frame list of generated PNG files in frames/.
class BatchRunnerTest : public EngineFixture {
protected:
    // Writes ten 160×120 grey frames from seed 7 as f1000.png to f1009.png. Their full paths, one
    // per CRLF line, form frames/night.cfl. Checking GravityCentre lets ALIGN choose its feature
    // without a click.
    BatchRunnerTest() {
        sample::SampleOptions o;
        o.width = 160;
        o.height = 120;
        o.colour = false;
        o.seed = 7;
        fs::create_directories(dir / "frames");
        const sample::SampleSequence seq(o, 10);
        std::string listText;
        sample::RgbImage img;
        Bitmap24 bmp;
        for (int k = 0; k < seq.frameCount(); ++k) {
            seq.MakeFrame(k, img);
            sample::ToBitmap24(img, bmp);
            const fs::path p = dir / ("frames/f" + std::to_string(1000 + k) + ".png");
            WritePng8(p, bmp, true, kPngFastCompression);
            listText += p.string() + "\r\n";
        }
        list = dir.write("frames/night.cfl", listText);
        controls().GravityCentre.checked = true;
    }

    // Replaces the run list and runs it.
    BatchStatus Run(std::vector<std::string> lines) {
        runner.runList = std::move(lines);
        return runner.Run();
    }
    // The word is lower case here, so every run that uses it also exercises the upper-casing of
    // the split.
    std::string Select() const { return "select " + list.string(); }
    // True when the exact line, as upper-cased and path-resolved by the engine, appears anywhere
    // in batchRecording. Neither order nor count is checked.
    bool Recorded(const std::string& line) const {
        const auto& r = engine->state().batchRecording;
        return std::find(r.begin(), r.end(), line) != r.end();
    }

    fs::path list;
    // Built from the engine that the base class creates before this member, so the runner and the
    // test share one state.
    BatchRunner runner{engine->context()};
};

// LIMIT 0 means no cut: limitIndex goes to lastFrameIndex, 9 for ten frames, and no frame is
// excluded. LIMIT 3 sets limitIndex to 3 and is recorded upper-cased.
TEST_F(BatchRunnerTest, LimitZeroKeepsAllFramesAndANumberKeepsThatRank) {
    ASSERT_EQ(Run({Select(), "align", "limit 0"}), BatchStatus::Finished);
    EXPECT_EQ(state().limitIndex, state().lastFrameIndex);
    EXPECT_EQ(state().lastFrameIndex, 9);
    for (int i = 0; i <= state().lastFrameIndex; ++i) EXPECT_FALSE(state().frames[i].excluded) << i;

    ASSERT_EQ(Run({Select(), "ALIGN", "LIMIT 3"}), BatchStatus::Finished);
    EXPECT_EQ(state().limitIndex, 3);
    EXPECT_TRUE(Recorded("LIMIT 3"));
    // gtest evaluates the streamed text only when the expectation fails, that is when messages is
    // non-empty, so messages[0] is valid there.
    EXPECT_TRUE(host.messages.empty()) << host.messages[0].title << ": " << host.messages[0].text;
}

// Each bad line sits at index 2, after SELECT and ALIGN. So currentLine() must be 2, the STACK at
// index 3 must not run, and the caption returns to "RUN". The message quotes the argument as
// written: '' when it is missing, "1O" with a letter O, and "2.5" as a non-integer.
TEST_F(BatchRunnerTest, AConversionErrorStopsTheRunBeforeTheNextLine) {
    struct Case {
        const char* line;
        const char* text;
    };
    const Case cases[] = {
        {"LIMIT", "'' is not a valid integer value"},
        {"LIMIT 1O", "'1O' is not a valid integer value"},
        {"CREATEREF", "'' is not a valid integer value"},
        {"CREATEREF 2.5", "'2.5' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        ASSERT_EQ(Run({Select(), "ALIGN", c.line, "STACK"}), BatchStatus::Failed) << c.line;
        EXPECT_EQ(runner.currentLine(), 2) << c.line;
        ASSERT_EQ(host.messages.size(), 1u) << c.line;
        EXPECT_EQ(host.messages[0].text, c.text);
        EXPECT_EQ(state().stackedFrames, 0) << c.line << ": the STACK line ran";
        EXPECT_EQ(runner.runCaption(), "RUN");
    }
}

// "STACK", "STACK 0" and "STACK 99" all stack stackCount as set by LimitStackChange(6), and the
// LimitStack control stays at 6. The second Run holds only the STACK line and relies on the
// selection, alignment and limit left by the first.
TEST_F(BatchRunnerTest, StackWithoutACountUsesTheCurrentSetting) {
    for (const char* line : {"STACK", "STACK 0", "STACK 99"}) {
        ASSERT_EQ(Run({Select(), "ALIGN", "LIMIT 0"}), BatchStatus::Finished);
        LimitStackChange(ctx(), 6);
        const int expected = state().stackCount;
        ASSERT_EQ(Run({line}), BatchStatus::Finished) << line;
        EXPECT_EQ(state().stackedFrames, expected) << line;
        EXPECT_EQ(controls().LimitStack.value, 6) << line;
    }
    // A count that fits the ten frames, 4, stacks exactly that many and leaves Showstackcount
    // unchecked.
    ASSERT_EQ(Run({Select(), "ALIGN", "LIMIT 0", "STACK 4"}), BatchStatus::Finished);
    EXPECT_EQ(state().stackedFrames, 4);
    EXPECT_FALSE(controls().Showstackcount.checked);
}

TEST_F(BatchRunnerTest, SaveStackWritesA32BitFitUnderTheUpperCasedName) {
    // An existing file of another spelling is the one replaced.
    dir.write("frames/mars.Fit", "old");
    // The lower-case "jup.fit" becomes JUP.FIT beside the frames. "mars.fit" resolves to the
    // existing mars.Fit, which is overwritten instead of gaining a MARS.FIT sibling.
    ASSERT_EQ(Run({Select(), "ALIGN", "LIMIT 0", "STACK", "savestack jup.fit", "SAVESTACK mars.fit"}),
              BatchStatus::Finished);
    const fs::path jup = dir / "frames/JUP.FIT";
    ASSERT_TRUE(fs::exists(jup));
    // FITS headers come in 2880-byte blocks, so BITPIX is in the first one; a value of 32 means
    // 32-bit integer samples.
    const std::string header = ReadWholeFile(jup).substr(0, 2880);
    EXPECT_NE(header.find("BITPIX  =                   32"), std::string::npos) << header.substr(0, 240);
    EXPECT_NE(ReadWholeFile(dir / "frames/mars.Fit"), "old");
    // Collecting every .fit in any case proves that exactly two such files remain.
    std::vector<std::string> fits;
    for (const auto& e : fs::directory_iterator(dir / "frames"))
        if (EqualsNoCase(e.path().extension().string(), ".fit")) fits.push_back(e.path().filename().string());
    std::sort(fits.begin(), fits.end());
    EXPECT_EQ(fits, (std::vector<std::string>{"JUP.FIT", "mars.Fit"}));
    // The recording holds the resolved full path, so a replay does not depend on the working
    // folder.
    EXPECT_TRUE(Recorded("SAVESTACK " + jup.string()));
}

// PAUSE at index 3 ends the run as Paused with resumeIndex 4, which points at STACK. The button
// then reads "Continue" and stays pressed, and nothing is stacked yet.
TEST_F(BatchRunnerTest, PauseEndsTheRunAndTheNextRunContinuesAfterIt) {
    runner.runList = {Select(), "ALIGN", "LIMIT 0", "PAUSE", "STACK"};
    ASSERT_EQ(runner.Run(), BatchStatus::Paused);
    EXPECT_EQ(runner.runCaption(), "Continue");
    EXPECT_TRUE(runner.runPressed());
    EXPECT_EQ(runner.resumeIndex(), 4);
    EXPECT_EQ(state().limitIndex, 9);
    EXPECT_EQ(state().stackedFrames, 0);

    // Counting the recorded ALIGN lines before resuming shows whether the second Run repeats any
    // earlier line.
    const auto aligns = std::count(state().batchRecording.begin(), state().batchRecording.end(), "ALIGN");
    // The resumed run executes only index 4. It stacks all ten frames under the earlier LIMIT 0,
    // then resets resumeIndex to 0 and the caption to "RUN".
    ASSERT_EQ(runner.Run(), BatchStatus::Finished);
    EXPECT_EQ(runner.runCaption(), "RUN");
    EXPECT_FALSE(runner.runPressed());
    EXPECT_EQ(runner.resumeIndex(), 0);
    EXPECT_EQ(state().stackedFrames, 10);
    // Only the STACK line ran: nothing was aligned again.
    EXPECT_EQ(std::count(state().batchRecording.begin(), state().batchRecording.end(), "ALIGN"), aligns);

    // Then a Run starts from the top again.
    ASSERT_EQ(runner.Run(), BatchStatus::Paused);
    // Starting from index 0 again runs ALIGN once more before the run pauses, adding exactly one
    // recorded ALIGN.
    EXPECT_EQ(std::count(state().batchRecording.begin(), state().batchRecording.end(), "ALIGN"), aligns + 1);
}

TEST_F(BatchRunnerTest, UnknownWordsAreIgnoredAndFailuresEndTheRun) {
    // USERDIR and REM are passed over without a message, and the SELECT after them still opens all
    // ten frames.
    ASSERT_EQ(Run({"USERDIR /somewhere/else", "REM a note", Select()}), BatchStatus::Finished);
    EXPECT_EQ(state().frameCount, 10);
    EXPECT_TRUE(host.messages.empty());

    struct Case {
        std::vector<std::string> lines;
        int stopLine;
        const char* title;
    };
    // Each case gives the index where the run stops and the title of its only message. A missing
    // frame list stops at 0, a LOADCAP naming no file at 1, a LIMIT before any ALIGN at 1, and a
    // bare SELECT at 0.
    const Case cases[] = {
        {{"SELECT " + (dir / "frames/none.cfl").string(), "ALIGN", "STACK"}, 0, "Missing file"},
        {{Select(), "LOADCAP POINTS.CAP", "ALIGN"}, 1, "Batch processing"},
        {{Select(), "LIMIT 0"}, 1, "Batch processing"},
        {{"SELECT", "ALIGN"}, 0, "Batch processing"},  // no argument and nobody to ask
    };
    for (const Case& c : cases) {
        host.messages.clear();
        EXPECT_EQ(Run(c.lines), BatchStatus::Failed) << c.lines[c.stopLine];
        EXPECT_EQ(runner.currentLine(), c.stopLine) << c.lines[c.stopLine];
        EXPECT_EQ(host.countTitled(c.title), 1u) << c.lines[c.stopLine];
    }
    // A dialog that is cancelled skips its line.
    runner.chooseFile = [](const std::string&) { return std::string(); };
    // With chooseFile set, a SAVESTACK without a name asks for one. The empty answer makes the
    // runner skip the line and still finish.
    EXPECT_EQ(Run({"SAVESTACK"}), BatchStatus::Finished);
}

TEST_F(BatchRunnerTest, ARecordedSessionReplaysToTheSameStack) {
    // By hand: select, the feature without a click (centre of gravity), align, limit at
    // a browsed rank, stack, save.
    ASSERT_EQ(engine->Select({list.string()}), SelectionOutcome::Sequence);
    // Calling the operations directly records their batch lines. Choosing the centre of gravity
    // records no line, while ChangePreviewSlider(6) followed by Setlimit records "LIMIT 6".
    CalcGravityCentre(ctx());
    ASSERT_TRUE(AlignAll(ctx()));
    ChangePreviewSlider(ctx(), 6);
    Setlimit(ctx());
    ASSERT_TRUE(Start_Stacking(ctx()));
    // Png16 with the bare name "manual" is read back later as frames/manual.png.
    ASSERT_FALSE(SaveStackImage(ctx(), StackSaveType::Png16, "manual").empty());
    const std::vector<std::string> expectedLines = {"SELECT " + list.string(), "ALIGN", "LIMIT 6", "STACK",
                                                    "SAVESTACK manual"};
    EXPECT_EQ(state().batchRecording, expectedLines);

    // "Copy ->", saved as a batch file and replayed on a fresh engine.
    runner.CopyScratch();
    runner.runList.back() = "SAVESTACK replay.png";
    runner.Save(dir / "session");
    ScriptedHost freshHost;
    // The second engine gets its own registry, recent-files list and working folder under fresh/,
    // so no setting of the first engine reaches the replay.
    Engine::Paths paths;
    paths.registryFile = dir / "fresh/registry.ini";
    paths.recentFile = dir / "fresh/MRU.ini";
    paths.workingFolder = dir / "fresh";
    Engine fresh(freshHost, paths);
    // The recording has no line choosing the centre of gravity, so the replay engine needs this
    // box checked before it runs.
    fresh.controls().GravityCentre.checked = true;
    BatchRunner replay(fresh.context());
    replay.Load(dir / "session");
    ASSERT_EQ(replay.runList.size(), 5u);
    ASSERT_EQ(replay.Run(), BatchStatus::Finished);
    EXPECT_TRUE(freshHost.messages.empty());

    EXPECT_EQ(fresh.state().alignBox.feature, state().alignBox.feature);
    EXPECT_EQ(fresh.state().stackedFrames, state().stackedFrames);
    // Each channel sum is compared column by column with memcmp. Equal therefore means
    // bit-identical floats, not merely close ones.
    for (int ch = 0; ch < 3; ++ch) {
        const T2d_Varray& a = state().stackSum[ch];
        const T2d_Varray& b = fresh.state().stackSum[ch];
        ASSERT_EQ(a.columns(), b.columns());
        ASSERT_EQ(a.rows(), b.rows());
        for (int x = 0; x < a.columns(); ++x)
            ASSERT_EQ(0, std::memcmp(a[x], b[x], sizeof(float) * static_cast<size_t>(a.rows()))) << ch << " " << x;
    }
    // Identical file bytes show that the saved image, not just the sum, is reproduced.
    EXPECT_EQ(ReadWholeFile(dir / "frames/manual.png"), ReadWholeFile(dir / "frames/REPLAY.PNG"));
}

TEST_F(BatchRunnerTest, LoadCapTakesThePointsBesideTheFramesAndLocksThem) {
    // Written in another session (lower case); the recorded line names it without a folder.
    dir.write("frames/points.cap", "[Frame]\nNumber=2\n[Points]\nNumber=3\nX1=60\nY1=50\nFFT1=32\nZP1=0\n"
                                   "X2=100\nY2=70\nFFT2=32\nZP2=0\n[Filter]\nFFT=12\n");
    // With GravityCentre unchecked, ALIGN can only use the loaded points. The file lists two
    // points under Number=3 and sets reference frame 2. LOADCAP switches alignMethod to 1 and
    // locks the points, and the run records the real lower-case spelling it resolved.
    controls().GravityCentre.checked = false;
    ASSERT_EQ(Run({Select(), "LOADCAP POINTS.CAP", "ALIGN"}), BatchStatus::Finished);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(state().alignMethod, 1);
    EXPECT_EQ(PointPositions(state(), false), (std::vector<Point>{{60, 50}, {100, 70}}));
    EXPECT_TRUE(state().alignPoints.locked);
    EXPECT_EQ(state().referenceFrame, 2);
    EXPECT_TRUE(Recorded("LOADCAP points.cap"));
    EXPECT_TRUE(controls().LimitButton.enabled);

    // A file that is no points file ends the run at its line.
    dir.write("frames/points.cap", "[Points]\nNumber=-5\n");
    // Number=-5 is refused with an "Alignment points" message, and the run stops at index 1.
    EXPECT_EQ(Run({Select(), "LOADCAP POINTS.CAP", "ALIGN"}), BatchStatus::Failed);
    EXPECT_EQ(runner.currentLine(), 1);
    EXPECT_EQ(host.countTitled("Alignment points"), 1u);
}

}  // namespace
}  // namespace corvane
