/*
 * Tests opening projects of the older text format through LoadProjectClick and ParseOlderProject.
 * The fixture writes eight grey PNG frames plus two unrelated pictures in the same folder. Input
 * builds the [Input] section that locates the frames, and Registration adds exclusions, shifts,
 * qualities, a ranking and form values. Tests check that frames, shifts, qualities, ranking and
 * controls are restored so stacking can follow without aligning. A refused project must give
 * exactly one message and leave the open work untouched unless the source was already opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "input/VideoSource.h"
#include "project/OlderProject.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "support/EngineFixture.h"
#include "support/SampleFiles.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using test::EngineFixture;

constexpr int kFrames = 8;
// Frame n's quality; frames 3 and 6 are excluded.
constexpr double kQuality[kFrames] = {5.5, 9.25, 3, 8, 7, 1.5, 6, 4};

// The registration part of a project over kFrames frames: shifts, qualities, two
// excluded frames and a ranking in quality order.
std::string Registration() {
    // These keys follow Input's keys, so they sit inside [Input]. Ex3=1 and Ex6=True both mark a
    // frame excluded, while Ex0=0 does not.
    std::string t = "Ex3=1\r\nEx6=True\r\nEx0=0\r\nstackslider=4\r\nstackdifslider=700\r\nactivepage=1\r\n"
                    "[Shifts]\r\n";
    // Frame n is shifted by n % 3 in X and −(n % 2) in Y, so frame 5 moves by (2, −1).
    for (int n = 0; n < kFrames; ++n) t += "X" + std::to_string(n) + "=" + std::to_string(n % 3) + "\r\nY" + std::to_string(n) + "=-" + std::to_string(n % 2) + "\r\n";
    t += "[Info]\r\n";
    // Differences use a decimal comma, "0,25", which reads as 0.25. Qualities come from
    // std::to_string, for example "9.250000".
    for (int n = 0; n < kFrames; ++n) t += "D" + std::to_string(n) + "=0,25\r\nQ" + std::to_string(n) + "=" + std::to_string(kQuality[n]) + "\r\n";
    t += "[Ranking]\r\n";
    // This ranking lists frames by falling quality: 1 (9.25), 3 (8), 4 (7), 6 (6), 0 (5.5), 7 (4),
    // 2 (3), 5 (1.5).
    const int order[kFrames] = {1, 3, 4, 6, 0, 7, 2, 5};
    for (int r = 0; r < kFrames; ++r) t += "Rank" + std::to_string(r) + "=" + std::to_string(order[r]) + "\r\n";
    // The load still succeeds with Unknown.Thing present, so unknown form keys are ignored rather
    // than refused.
    t += "[Form]\r\nOptimizeQualitySpin.Value=70\r\nUnknown.Thing=3\r\n";
    return t;
}

class OlderProjectTest : public EngineFixture {
protected:
    // Writes eight 160×120 grey frames from seed 5 to night/f1000.png through f1007.png. names
    // keeps their full paths for later comparison.
    OlderProjectTest() {
        sample::SampleOptions o;
        o.width = 160;
        o.height = 120;
        o.colour = false;
        o.seed = 5;
        const sample::SampleSequence seq(o, kFrames);
        fs::create_directories(dir / "night");
        sample::RgbImage img;
        Bitmap24 bmp;
        for (int k = 0; k < kFrames; ++k) {
            seq.MakeFrame(k, img);
            sample::ToBitmap24(img, bmp);
            names.push_back((dir / ("night/f" + std::to_string(1000 + k) + ".png")).string());
            WritePng8(names.back(), bmp, true, kPngFastCompression);
        }
        // Pictures of another run in the same folder: before the sequence, and of another kind.
        fs::copy_file(names[0], dir / "night/a_other.png");
        fs::copy_file(names[0], dir / "night/z_other.jpg");
    }

    // usedframes=5 becomes the Sliderset limit, refframe becomes the reference frame, and
    // hotx/hoty give the align-box feature (80, 60). Any extra keys in changed are appended to
    // [Input].
    std::string Input(const std::string& changed = {}) const {
        return "[Input]\r\nfiletype=PNG\r\nfiledir=" + (dir / "night").string() +
               "\r\nfilename=f1000.png\r\nsequencelength=8\r\nusedframes=5\r\nrefframe=1\r\nhotx=80\r\nhoty=60\r\n" +
               changed;
    }
    fs::path Write(const std::string& text, const std::string& name = "night.csp") { return dir.write(name, text); }
    // The sequence as a grey video, jup.avi.
    fs::path WriteAvi() {
        const fs::path avi = dir / "jup.avi";
        AviWriter w(avi, 160, 120, 25, true);
        Bitmap24 b;
        for (int k = 0; k < kFrames; ++k) {
            // Each PNG is read back, so the video holds exactly the frames of the image sequence.
            ReadPng(names[k], b, nullptr);
            w.add(b);
        }
        w.close();
        return avi;
    }

    std::vector<std::string> names;
};

TEST_F(OlderProjectTest, RestoresTheRegistrationOfAnImageSequenceReadyToStack) {
    // The warning is answered with OK and its "do not show again" box ticked. That is why the
    // second load asks no further question.
    host.willAnswer(kOk, true);
    const fs::path project = Write(Input() + Registration());
    const ProjectOpened opened = LoadProjectClick(ctx(), project, kOlderProjectType);
    ASSERT_TRUE(opened.loaded) << (host.messages.empty() ? "" : host.messages.back().text);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(opened.activePage, 1);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].checkBoxCaption, "Do not show this message again");

    ProcessingState& s = state();
    EXPECT_EQ(s.frameCount, kFrames);  // the pictures of the other run are not frames
    EXPECT_EQ(s.FrameNameTable[0], names[0]);
    EXPECT_EQ(s.FrameNameTable[kFrames - 1], names[kFrames - 1]);
    EXPECT_EQ(s.WorkflowStage, 4);
    EXPECT_EQ(s.referenceFrame, 1);
    EXPECT_EQ(s.alignBox.feature, (Point{80, 60}));
    for (int n = 0; n < kFrames; ++n) {
        const PointResult& p = s.frames.point(n, 0);
        EXPECT_EQ(p.dx, n % 3) << n;
        EXPECT_EQ(p.dy, -(n % 2)) << n;
        EXPECT_FLOAT_EQ(p.quality, static_cast<float>(kQuality[n])) << n;
        EXPECT_FLOAT_EQ(p.difference, 0.25f) << n;
        EXPECT_EQ(s.frames[n].excluded, n == 3 || n == 6) << n;
    }
    // Quality order, the excluded frames last.
    const int expected[kFrames] = {1, 4, 0, 7, 2, 5, 3, 6};
    // The project ranking with excluded frames 3 and 6 moved to the end: {1,3,4,6,0,7,2,5} becomes
    // {1,4,0,7,2,5,3,6}.
    for (int r = 0; r < kFrames; ++r) EXPECT_EQ(s.rankList[r].frameIndex, expected[r]) << r;
    EXPECT_DOUBLE_EQ(controls().OptimizeQualitySpin.value, 70);
    // The project's stackdifslider=700 lands on differencecutslider.
    EXPECT_EQ(controls().differencecutslider.position, 700);
    // Loading leaves Autoprocessbox unchecked.
    EXPECT_FALSE(controls().Autoprocessbox.checked);
    EXPECT_TRUE(controls().LimitButton.enabled);
    // The working folder follows the folder that holds the project file, made absolute.
    EXPECT_EQ(ctx().workingFolder, fs::absolute(dir.path()));

    // The limit at the frames the project kept, then the stack, without aligning.
    EXPECT_EQ(controls().Sliderset.value, 5);
    controls().differencecutslider.position = 1000;  // equal differences: none is cut
    // Sliderset holds the project's usedframes, 5. Setting the limit there and moving the stack
    // slider to limitIndex stacks exactly five frames.
    Setlimit(ctx());
    controls().StackSlider.position = controls().StackSlider.tag = s.limitIndex;
    ASSERT_TRUE(Start_Stacking(ctx())) << (host.messages.empty() ? "" : host.messages.back().text);
    EXPECT_EQ(s.stackedFrames, 5);

    // Asked not to, the warning is not shown again.
    ASSERT_TRUE(LoadProjectClick(ctx(), project, kOlderProjectType).loaded);
    EXPECT_EQ(host.questions.size(), 1u);
}

TEST_F(OlderProjectTest, RestoresAVideoProjectWithSeveralPoints) {
    // filedir and filename name a D: path that does not exist here, so the load falls back to
    // jup.avi beside the project.
    WriteAvi();
    // Made on another system: the video is found beside the project.
    std::string text = "[Input]\r\nfiletype=AVI\r\nfiledir=D:\\capture"
                       "\r\navicount=0\r\nfilename=D:\\capture\\jup.avi\r\nsequencelength=8\r\nusedframes=8\r\nrefframe=0\r\n"
                       "alignpoints=2\r\nhotx1=50\r\nhoty1=40\r\nhotfft1=32\r\nhotx2=110\r\nhoty2=80\r\nhotfft2=32\r\n";
    // Point p has its own [Shifts p] and [Info p] sections, with quality Qn = p·10 + n. Frame 4
    // therefore scores 14 at point 1 and 24 at point 2.
    for (int p = 1; p <= 2; ++p) {
        text += "[Shifts" + std::to_string(p) + "]\r\n[Info" + std::to_string(p) + "]\r\n";
        for (int n = 0; n < kFrames; ++n) text += "Q" + std::to_string(n) + "=" + std::to_string(p * 10 + n) + "\r\n";
    }
    // A second [Shifts2] section still adds X5=-3 for point 2. [Ishifts] and [IInfo] keys with the
    // suffix a set the second field of frame 2: Xa2=1, and Qa2=4,5 (4.5).
    text += "[Shifts2]\r\nX5=-3\r\n[Ishifts]\r\nXa2=1\r\n[IInfo]\r\nQa2=4,5\r\n";
    state().batchMode = true;  // no warning
    ASSERT_TRUE(LoadProjectClick(ctx(), Write(text), kOlderProjectType).loaded)
        << (host.messages.empty() ? "" : host.messages.back().text);
    ProcessingState& s = state();
    EXPECT_EQ(s.frameCount, kFrames);
    EXPECT_EQ(s.sourceKind, SourceKind::Video);
    EXPECT_EQ(s.alignMethod, 1);
    ASSERT_EQ(s.alignPointCount, 2);
    EXPECT_EQ(s.alignPoints[2].x, 110);
    EXPECT_EQ(s.alignPoints[2].boxSize, 32);
    EXPECT_FLOAT_EQ(s.frames.point(4, 2).quality, 24);
    EXPECT_EQ(s.frames.point(5, 2).dx, -3);
    EXPECT_FLOAT_EQ(s.frames.point(4, 0).quality, 14);  // the first point stands for the frame
    // Point 1's qualities, 10 to 17, stand for the frames, so frame 7 with 17 ranks first.
    EXPECT_EQ(s.rankList[0].frameIndex, 7);
    EXPECT_EQ(s.frames[2].secondField.dx, 1);
    EXPECT_FLOAT_EQ(s.frames[2].secondField.quality, 4.5f);
    EXPECT_EQ(s.WorkflowStage, 4);
}

TEST_F(OlderProjectTest, ADamagedOrForeignProjectIsRefusedWithOneMessage) {
    struct Case {
        const char* what;
        std::string text;
        const char* title;
        const char* says;
        bool sourceOpened;  // refused only after its source was opened
    };
    // The sourceOpened cases are refused only after comparing against the opened source: lengths 9
    // and 7 differ from its eight frames, and x=900 lies outside 160 pixels. All other cases fail
    // on the text alone. The 9-frame text cuts the original 17 characters "sequencelength=8\r", so
    // 9 is its only length.
    const Case cases[] = {
        {"missing video", "[Input]\r\nfiletype=AVI\r\nfilename=nothere.avi\r\nsequencelength=8\r\n", "Missing file",
         "Error : Avifile nothere.avi missing, project not loaded", false},
        {"missing picture", "[Input]\r\nfiletype=BMP\r\nfilename=nothere.bmp\r\nsequencelength=8\r\n", "Missing file",
         "Error : Bitmapfile nothere.bmp missing, project not loaded", false},
        {"more frames than the source", Input("sequencelength=9\r\n").replace(Input().find("sequencelength=8"), 17, ""),
         "Project", "made for 9 frames, the source has 8", true},
        {"video of another length", "[Input]\r\nfiletype=AVI\r\nfilename=jup.avi\r\nsequencelength=7\r\n", "Project",
         "made for 7 frames, the source has 8", true},
        {"exclusion beyond the sequence", Input("Ex8=1\r\n"), "Project", "Ex8 names a frame beyond", false},
        {"shift beyond the sequence", Input() + "[Shifts]\r\nX12=3\r\n", "Project", "X12 names a frame beyond", false},
        {"rank naming no frame", Input() + "[Ranking]\r\nRank0=99\r\n", "Project", "Rank0 names a frame beyond", false},
        {"quality no number", Input() + "[Info]\r\nQ1=abc\r\n", "Project", "Q1 is not a number", false},
        {"quality not finite", Input() + "[Info]\r\nQ1=nan\r\n", "Project", "Q1 is not a number", false},
        {"point outside the frame", Input("alignpoints=2\r\nhotx1=10\r\nhoty1=10\r\nhotfft1=32\r\nhotx2=900\r\nhoty2=10\r\nhotfft2=32\r\n"),
         "Project", "point 2 lies outside", true},
        {"no frames", "[Input]\r\nfiletype=PNG\r\nfilename=f1000.png\r\n", "Project", "0 as its number of frames", false},
        {"garbage", "hello\r\nthis is no project\r\n", "Project", "no [Input] section", false},
        {"binary junk", std::string("[Input]\r\n\x01\x00\xff\xfe", 13), "Project", "not a text file", false},
        {"huge", std::string(kMaxOlderProjectBytes + 1, 'x'), "Project", "too large", false},
    };
    // The video lets the AVI length case find jup.avi with its eight frames.
    WriteAvi();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An open, aligned piece of work that a refused project must leave alone.
        selectUnshifted({Bitmap24(40, 30), Bitmap24(40, 30), Bitmap24(40, 30)});
        controls().Autoprocessbox.checked = true;
        host.messages.clear();
        // Batch mode means the case raises no warning question, so only its error message is
        // counted.
        state().batchMode = true;
        EXPECT_FALSE(LoadProjectClick(ctx(), Write(c.text, "bad.csp"), kOlderProjectType).loaded);
        state().batchMode = false;
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].title, c.title);
        EXPECT_NE(host.messages[0].text.find(c.says), std::string::npos) << host.messages[0].text;
        if (c.sourceOpened) {
            EXPECT_EQ(state().frameCount, kFrames);
            EXPECT_EQ(state().WorkflowStage, 1);  // opened, not aligned
        } else {
            EXPECT_EQ(state().frameCount, 3);
            EXPECT_EQ(state().WorkflowStage, 4);
            // A file that is no project changes nothing at all.
            if (std::string(c.title) == "Project") EXPECT_TRUE(controls().Autoprocessbox.checked);
        }
    }
}

TEST_F(OlderProjectTest, FramesBeyondTheSizeLimitStopTheLoadWithTheSourceOpenedButNotAligned) {
    // A frame MaxFrameSide + 10 pixels wide opens as a source. The size check then stops the load
    // before shifts are applied, so X1=1 leaves frame 1's dx at 0 and the stage at 1.
    const Bitmap24 wide(MaxFrameSide + 10, 2);
    fs::create_directories(dir / "wide");
    for (int k = 0; k < 2; ++k) WritePng8(dir / ("wide/w" + std::to_string(k) + ".png"), wide, true, kPngFastCompression);
    state().batchMode = true;
    EXPECT_FALSE(LoadProjectClick(ctx(), Write("[Input]\r\nfiletype=PNG\r\nfiledir=" + (dir / "wide").string() +
                                                   "\r\nfilename=w0.png\r\nsequencelength=2\r\n[Shifts]\r\nX1=1\r\n"),
                                  kOlderProjectType)
                     .loaded);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back().title, "Frame size error");
    EXPECT_EQ(host.messages.back().text, "AVI or BMP too large !!!!");
    EXPECT_EQ(state().frameCount, 2);
    EXPECT_EQ(state().WorkflowStage, 1);
    EXPECT_EQ(state().frames.point(1, 0).dx, 0);
}

TEST_F(OlderProjectTest, TheDarkFrameIsTakenOnlyWhileItsUseIsOn) {
    const fs::path dark = dir / "dark.png";
    fs::copy_file(names[0], dark);
    const fs::path project = Write(Input("darkfiletype=PNG\r\ndarkfile=" + dark.string() + "\r\n"));
    state().batchMode = true;
    // With UseDarkframe off, the project's darkfile is ignored; with it on, darkFile takes the
    // path. Clearing darkFile before each load keeps the second result from coming from the first.
    for (const bool inUse : {false, true}) {
        SCOPED_TRACE(inUse);
        controls().UseDarkframe.checked = inUse;
        state().darkFile.clear();
        ASSERT_TRUE(LoadProjectClick(ctx(), project, kOlderProjectType).loaded);
        EXPECT_EQ(state().darkFile, inUse ? dark.string() : "");
    }
}

TEST_F(OlderProjectTest, AFrameListIsOpenedAsItsLoadDoes) {
    std::string list;
    for (int n = 2; n < 6; ++n) list += names[n] + "\r\n";
    // A .cfl opened as kFrameListType loads its four frames, names[2] to names[5], in list order,
    // and stops at stage 1 with nothing aligned.
    const ProjectOpened opened = LoadProjectClick(ctx(), dir.write("some.cfl", list), kFrameListType);
    EXPECT_TRUE(opened.loaded);
    EXPECT_EQ(state().frameCount, 4);
    EXPECT_EQ(state().FrameNameTable[0], names[2]);
    EXPECT_EQ(state().WorkflowStage, 1);
}

// Rank0 and Rank1 both name frame 2, so the ranking is dropped and left to the qualities. Without
// a filetype the type is kTypeBmp, and a lower-case "tif" gives kTypeTiff.
TEST(OlderProjectParse, AnIncompleteRankingIsLeftToTheQualities) {
    OlderProject p;
    std::string error;
    ASSERT_TRUE(ParseOlderProject("[Input]\nsequencelength=3\n[Ranking]\nRank0=2\nRank1=2\nRank2=0\n", false, false, p, error))
        << error;
    EXPECT_TRUE(p.ranking.empty());
    EXPECT_EQ(p.type, kTypeBmp);
    ASSERT_TRUE(ParseOlderProject("[Input]\nsequencelength=3\nfiletype=tif\n[Ranking]\nRank0=2\nRank1=1\nRank2=0\n", false,
                                  false, p, error));
    EXPECT_EQ(p.ranking, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(p.type, kTypeTiff);
}

// A text of some kilobytes declares 400 points. Over 50000 frames that would ask for 20,000,000
// point results, and the parser refuses it; over 100 frames it is accepted with one result entry
// per point, 400.
TEST(OlderProjectParse, AShortTextAskingForMorePointResultsThanKeptIsRefused) {
    auto text = [](int frames) {
        std::string t = "[Input]\nsequencelength=" + std::to_string(frames) + "\nalignpoints=400\n";
        for (int n = 1; n <= 400; ++n)
            t += "hotx" + std::to_string(n) + "=10\nhoty" + std::to_string(n) + "=10\nhotfft" + std::to_string(n) + "=32\n";
        return t;
    };
    OlderProject p;
    std::string error;
    EXPECT_FALSE(ParseOlderProject(text(50000), false, false, p, error));
    EXPECT_NE(error.find("more than this program keeps"), std::string::npos) << error;
    ASSERT_TRUE(ParseOlderProject(text(100), false, false, p, error)) << error;
    EXPECT_EQ(p.results.size(), 400u);
}

}  // namespace
}  // namespace corvane
