/*
 * Tests the current project format, a text .C5P file paired with a binary .C5D data file, through
 * ProjectSaving, Projectloading, the batch SAVEPROJECT line and ProjectBase. The fixture writes
 * ten grey PNG frames and a frame list. Helpers select and align them at the centre of gravity or
 * at two loaded points, then limit and stack. Fresh builds a second engine as a new program run,
 * which selects the same frames before loading, so its stack can be compared bit for bit. A
 * damaged file must be refused with one message while Take's Snapshot stays unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "multipoint/PointEditing.h"
#include "multipoint/PointsFile.h"
#include "project/BatchRunner.h"
#include "project/ProjectFile.h"
#include "registration/Alignment.h"
#include "registration/Optimiser.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "state/AtomicFile.h"
#include "state/IniFile.h"
#include "support/EngineFixture.h"
#include "support/SampleFiles.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using test::EngineFixture;
using test::ScriptedHost;

constexpr int kFrames = 10;

// A generated sequence of grey PNG frames, selected through a frame list.
class ProjectFileTest : public EngineFixture {
protected:
    // Writes ten 160×120 grey frames from seed 11 and lists their full paths in frames/night.cfl.
    ProjectFileTest() {
        sample::SampleOptions o;
        o.width = 160;
        o.height = 120;
        o.colour = false;
        o.seed = 11;
        fs::create_directories(dir / "frames");
        const sample::SampleSequence seq(o, kFrames);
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
    }

    // Each helper takes the engine to use, so the fixture engine and fresh ones go through the
    // same steps.
    void SelectAndAlignAtGravity(Engine& e) {
        e.controls().GravityCentre.checked = true;
        ASSERT_EQ(e.Select({list.string()}), SelectionOutcome::Sequence);
        CalcGravityCentre(e.context());
        ASSERT_TRUE(AlignAll(e.context()));
    }

    void SelectAndAlignAtPoints(Engine& e) {
        // Two points are listed under Number=3, the same count that a saved two-point project
        // writes.
        dir.write("frames/points.cap", "[Points]\nNumber=3\nX1=60\nY1=50\nFFT1=32\nZP1=0\n"
                                       "X2=100\nY2=70\nFFT2=32\nZP2=0\n");
        ASSERT_EQ(e.Select({list.string()}), SelectionOutcome::Sequence);
        // The alignment method is switched to 1 before LOADCAP reads the points.
        Change_alignmethod(e.context(), 1);
        ASSERT_TRUE(LOADCAP(e.context(), dir / "frames/points.cap"));
        ASSERT_TRUE(AlignAll(e.context()));
    }

    // Limit at rank `keep` − 1 and stack.
    static void LimitAndStack(Engine& e, int keep) {
        // The preview position is a zero-based rank, so keep 6 puts the limit at rank 5. The stack
        // slider is then moved to that limitIndex before stacking.
        ChangePreviewSlider(e.context(), keep - 1);
        Setlimit(e.context());
        e.controls().StackSlider.position = e.controls().StackSlider.tag = e.state().limitIndex;
        ASSERT_TRUE(Start_Stacking(e.context()));
    }

    // An engine of its own, as a new run of the program.
    struct Fresh {
        // Each Fresh has its own ScriptedHost, and the registry, recent-files list and working
        // folder all sit under folder.
        explicit Fresh(const fs::path& folder) {
            Engine::Paths paths;
            paths.registryFile = folder / "registry.ini";
            paths.recentFile = folder / "MRU.ini";
            paths.workingFolder = folder;
            engine = std::make_unique<Engine>(host, paths);
        }
        // host is declared before engine, so it is built before the engine that receives it and
        // destroyed after it.
        ScriptedHost host;
        std::unique_ptr<Engine> engine;
    };

    // Compares the count, the frame list and each channel's float sums, column by column, with
    // memcmp.
    static void ExpectSameStack(const ProcessingState& a, const ProcessingState& b) {
        EXPECT_EQ(a.stackedFrames, b.stackedFrames);
        EXPECT_EQ(a.StackFrameList, b.StackFrameList);
        for (int ch = 0; ch < 3; ++ch) {
            const T2d_Varray& pa = a.stackSum[ch];
            const T2d_Varray& pb = b.stackSum[ch];
            ASSERT_EQ(pa.columns(), pb.columns());
            ASSERT_EQ(pa.rows(), pb.rows());
            for (int x = 0; x < pa.columns(); ++x)
                ASSERT_EQ(0, std::memcmp(pa[x], pb[x], sizeof(float) * static_cast<size_t>(pa.rows()))) << ch << " " << x;
        }
    }

    // The registration a load would change.
    struct Snapshot {
        // Holds every point result of every frame, frame after frame.
        std::vector<PointResult> points;
        std::vector<int> ranks;
        std::vector<uint8_t> excluded;
        int stage = 0, pointCount = 0, method = 0, referenceFrame = 0;
        bool operator==(const Snapshot& o) const {
            return std::memcmp(points.data(), o.points.data(), points.size() * sizeof(PointResult)) == 0 &&
                   points.size() == o.points.size() && ranks == o.ranks && excluded == o.excluded &&
                   stage == o.stage && pointCount == o.pointCount && method == o.method &&
                   referenceFrame == o.referenceFrame;
        }
    };
    // Walks frames 0 to lastFrameIndex, collecting each frame's point results, the rankList entry
    // at that position and the excluded flag. It also takes the stage, point count, method and
    // reference frame a load would overwrite.
    static Snapshot Take(ProcessingState& s) {
        Snapshot n;
        for (int i = 0; i <= s.lastFrameIndex; ++i) {
            for (PointResult& p : s.frames.points(static_cast<size_t>(i))) n.points.push_back(p);
            n.ranks.push_back(s.rankList[i].frameIndex);
            n.excluded.push_back(s.frames[i].excluded);
        }
        n.stage = s.WorkflowStage;
        n.pointCount = s.alignPointCount;
        n.method = s.alignMethod;
        n.referenceFrame = s.referenceFrame;
        return n;
    }

    fs::path list;
};

// The project is saved after optimising but before stacking, so it carries the optimised
// registration and limit. The second engine must select the same frames before it loads.
TEST_F(ProjectFileTest, SavedAfterOptimisingStacksTheSameInANewRunWithoutAligning) {
    ASSERT_NO_FATAL_FAILURE(SelectAndAlignAtGravity(*engine));
    ChangePreviewSlider(ctx(), 6);
    Setlimit(ctx());
    ASSERT_TRUE(Optimize_Alignpoint(ctx()));
    const fs::path base = dir / "frames/night";
    ASSERT_TRUE(ProjectSaving(ctx(), base));
    ASSERT_NO_FATAL_FAILURE(LimitAndStack(*engine, 6));

    // The text: the keys in their order, "Frames " with its blank, the data file named
    // as the base was given.
    const std::string text = ReadWholeFile(base.string() + ".C5P");
    // "Frames =9" is the last frame index of ten frames. The data file is the base exactly as
    // given, with .C5D appended.
    EXPECT_NE(text.find("[Data]\r\nfile=" + base.string() + ".C5D\r\nFrames =9\r\n"), std::string::npos) << text;
    IniFile ini;
    ini.loadFromText(text);
    // A centre-of-gravity project writes at most one point entry.
    EXPECT_LE(ini.getInt("Points", "Number", 99), 1);
    EXPECT_EQ(ini.getInt("Data", "AlignImage", -1), state().referenceFrame);
    // One align box: one record a frame after the header.
    EXPECT_EQ(fs::file_size(base.string() + ".C5D"), (kFrames + 1) * sizeof(PointResult));

    Fresh fresh(dir / "fresh");
    Engine& second = *fresh.engine;
    ASSERT_EQ(second.Select({list.string()}), SelectionOutcome::Sequence);
    // Projectloading takes the base without an extension and finds both files from it.
    ASSERT_TRUE(Projectloading(second.context(), base));
    EXPECT_TRUE(fresh.host.messages.empty());
    // Loading restores stage 4 and enables LimitButton, so LimitAndStack follows directly without
    // AlignAll.
    EXPECT_EQ(second.state().WorkflowStage, 4);
    EXPECT_TRUE(second.controls().LimitButton.enabled);
    EXPECT_EQ(second.state().alignBox.feature, state().alignBox.feature);
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(second.state().frames.point(i, 0).dx, state().frames.point(i, 0).dx) << i;
        EXPECT_EQ(second.state().frames.point(i, 0).dy, state().frames.point(i, 0).dy) << i;
        EXPECT_EQ(second.state().frames.point(i, 0).quality, state().frames.point(i, 0).quality) << i;
    }
    ASSERT_NO_FATAL_FAILURE(LimitAndStack(second, 6));
    EXPECT_GT(second.state().stackedFrames, 1);
    ExpectSameStack(state(), second.state());
}

TEST_F(ProjectFileTest, MultipointProjectKeepsItsPointsAndADeletedGridRowIsLeftOut) {
    ASSERT_NO_FATAL_FAILURE(SelectAndAlignAtPoints(*engine));
    const fs::path base = dir / "frames/points";
    ASSERT_TRUE(ProjectSaving(ctx(), base));
    // Two points give two records a frame plus the header, 21 records for ten frames. The align
    // box's own result is not stored; on loading it takes point 1's result.
    EXPECT_EQ(fs::file_size(base.string() + ".C5D"), (kFrames * 2 + 1) * sizeof(PointResult));
    IniFile ini;
    ini.loadFromText(ReadWholeFile(base.string() + ".C5P"));
    EXPECT_EQ(ini.getInt("Points", "Number", 0), 3);

    // The grid held a deleted point between the two.
    ini.setInt("Points", "Number", 4);
    ini.set("Points", "X2", "-1");
    ini.set("Points", "Y2", "-1");
    ini.setInt("Points", "X3", 100);
    ini.setInt("Points", "Y3", 70);
    ini.setInt("Points", "FFT3", 32);
    ini.setInt("Points", "ZP3", -1);
    const std::string edited = ini.toText();
    // The edited text replaces the .C5P file before the fresh engine reads it.
    WriteFileAtomically(base.string() + ".C5P", std::span(reinterpret_cast<const uint8_t*>(edited.data()), edited.size()));

    Fresh fresh(dir / "fresh");
    Engine& second = *fresh.engine;
    ASSERT_EQ(second.Select({list.string()}), SelectionOutcome::Sequence);
    ASSERT_TRUE(Projectloading(second.context(), base)) << (fresh.host.messages.empty() ? "" : fresh.host.messages[0].text);
    const ProcessingState& s = second.state();
    EXPECT_EQ(s.alignMethod, 1);
    EXPECT_EQ(s.alignPoints.count, 2);
    EXPECT_EQ(s.alignPointCount, 2);
    EXPECT_TRUE(s.alignPoints.locked);
    EXPECT_EQ(PointPositions(s, false), (std::vector<Point>{{60, 50}, {100, 70}}));
    for (int i = 0; i < kFrames; ++i) {
        for (int p = 1; p <= 2; ++p) {
            EXPECT_EQ(s.frames.point(i, p).dx, state().frames.point(i, p).dx) << i << " " << p;
            EXPECT_EQ(s.frames.point(i, p).quality, state().frames.point(i, p).quality) << i << " " << p;
        }
        // The align box takes the first point's result.
        EXPECT_EQ(s.frames.point(i, 0).dx, s.frames.point(i, 1).dx);
        EXPECT_EQ(s.frames.point(i, 0).quality, s.frames.point(i, 1).quality);
    }
}

TEST_F(ProjectFileTest, DamagedOrForeignProjectsAreRefusedAndTheOpenWorkStays) {
    ASSERT_NO_FATAL_FAILURE(SelectAndAlignAtGravity(*engine));
    const fs::path base = dir / "frames/night";
    ASSERT_TRUE(ProjectSaving(ctx(), base));
    const std::string goodText = ReadWholeFile(base.string() + ".C5P");
    const std::string goodData = ReadWholeFile(base.string() + ".C5D");
    const Snapshot before = Take(state());

    // Copies the good data and rewrites one frame's record. It sits at (frame + 1) records because
    // the header record comes first.
    auto withRecord = [&](int frame, auto change) {
        std::string d = goodData;
        PointResult p;
        std::memcpy(&p, d.data() + (frame + 1) * sizeof(PointResult), sizeof p);
        change(p);
        std::memcpy(d.data() + (frame + 1) * sizeof(PointResult), &p, sizeof p);
        return d;
    };
    // The first 32-bit value of the header becomes 3, so the data claims a frame count other than
    // the ten opened.
    std::string otherSource = goodData;
    const int32_t three = 3;
    std::memcpy(otherSource.data(), &three, sizeof three);
    // Replaces the 9 characters "night.C5D" in the [Data] file key with gone.C5D, a file that does
    // not exist.
    std::string textNamingNothing = goodText;
    textNamingNothing.replace(textNamingNothing.find("night.C5D"), 9, "gone.C5D");

    struct Case {
        const char* what;
        std::string text, data;
        const char* message;
    };
    // Each case overwrites night.C5P and night.C5D before loading. The cases cover data of the
    // wrong length, a header from another source, a missing data file, unreadable text, text
    // lacking [Data], more points than the records hold, a NaN quality, and a shift far beyond the
    // 160-pixel frame.
    const Case cases[] = {
        {"truncated data", goodText, goodData.substr(0, goodData.size() - 10), "is damaged"},
        {"a record too many", goodText, goodData + std::string(36, '\0'), "is damaged"},
        {"header only", goodText, goodData.substr(0, 36), "is damaged"},
        {"empty data", goodText, "", "is damaged"},
        {"another frame count", goodText, otherSource, "is not a project of this source"},
        {"missing data file", textNamingNothing, goodData, "does not exist"},
        {"garbage text", std::string("\x7f\0\x01garbage", 10), goodData, "is damaged"},
        {"text without [Data]", "[Points]\r\nNumber=1\r\n", goodData, "is damaged"},
        {"points the data lacks", goodText + "[Points]\r\nNumber=3\r\nX1=10\r\nY1=10\r\nFFT1=32\r\nX2=20\r\nY2=20\r\nFFT2=32\r\n",
         goodData, "is damaged"},
        {"quality not a number", goodText,
         withRecord(4, [](PointResult& p) { p.quality = std::numeric_limits<float>::quiet_NaN(); }), "is damaged"},
        {"shift beyond the frame", goodText, withRecord(2, [](PointResult& p) { p.dx = 100000; }), "is damaged"},
    };
    for (const Case& c : cases) {
        dir.write("frames/night.C5P", c.text);
        dir.write("frames/night.C5D", c.data);
        host.messages.clear();
        EXPECT_FALSE(Projectloading(ctx(), base)) << c.what;
        ASSERT_EQ(host.messages.size(), 1u) << c.what;
        EXPECT_NE(host.messages[0].text.find(c.message), std::string::npos) << c.what << ": " << host.messages[0].text;
        // Equality with before shows that a refused load changed none of the registration.
        EXPECT_TRUE(Take(state()) == before) << c.what;
    }
    // No project at all.
    host.messages.clear();
    // Neither frames/nothing.C5P nor its data file exists, and that too gives exactly one message.
    EXPECT_FALSE(Projectloading(ctx(), dir / "frames/nothing"));
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(Take(state()) == before);
}

TEST_F(ProjectFileTest, BatchSaveProjectWritesBothFilesBesideTheFrames) {
    controls().GravityCentre.checked = true;
    BatchRunner runner(ctx());
    runner.runList = {"select " + list.string(), "ALIGN", "LIMIT 0", "SAVEPROJECT jup.c5p"};
    // SAVEPROJECT runs after ALIGN and LIMIT 0 with no dialog or message.
    ASSERT_EQ(runner.Run(), BatchStatus::Finished);
    EXPECT_TRUE(host.messages.empty());
    // The batch line is upper-cased; its extension gives way to the project's two.
    ASSERT_TRUE(fs::exists(dir / "frames/JUP.C5P"));
    // "jup.c5p" is upper-cased and its extension replaced, giving JUP.C5P and JUP.C5D beside the
    // frames.
    ASSERT_TRUE(fs::exists(dir / "frames/JUP.C5D"));

    Fresh fresh(dir / "fresh");
    ASSERT_EQ(fresh.engine->Select({list.string()}), SelectionOutcome::Sequence);
    // Loading JUP into a fresh engine shows the pair is complete.
    EXPECT_TRUE(Projectloading(fresh.engine->context(), dir / "frames/JUP"));
    // Without a name the runner asks; a cancelled dialog skips the line.
    runner.chooseFile = [](const std::string&) { return std::string(); };
    // A SAVEPROJECT without a name asks through chooseFile. The empty answer skips the line and
    // the run still finishes.
    runner.runList = {"SAVEPROJECT"};
    EXPECT_EQ(runner.Run(), BatchStatus::Finished);
}

// Only .C5P, in any case, is removed; a path without it or with another extension comes back
// unchanged.
TEST(ProjectBaseTest, TakesOffTheProjectExtensionsOnly) {
    EXPECT_EQ(ProjectBase("x/jup.C5P"), fs::path("x/jup"));
    EXPECT_EQ(ProjectBase("x/jup.c5p"), fs::path("x/jup"));
    EXPECT_EQ(ProjectBase("x/jup"), fs::path("x/jup"));
    EXPECT_EQ(ProjectBase("x/jup.avi"), fs::path("x/jup.avi"));
}

}  // namespace
}  // namespace corvane
