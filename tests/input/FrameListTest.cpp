/*
 * Checks frame lists: a .cfl file selected alone, whose lines name the frames to load. Tests write
 * PNG frames and the list into the fixture's folder, select the list through the engine, and read
 * back the processing state, the frame checklist and the host's recorded messages.
 * FrameChecklistKey then tags checklist lines with channels and rewrites their text.
 */
#include <gtest/gtest.h>

#include "input/FrameList.h"
#include "input/PngFile.h"
#include "input/SelectFrames.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"

namespace corvane {
namespace {

using test::TexturedFrame;

class FrameListTest : public test::EngineFixture {
protected:
    // Writes a 40 × 30 PNG under the test folder and returns its full path.
    std::string frame(const std::string& name) {
        const auto p = dir / name;
        WritePng8(p, TexturedFrame(40, 30, false), true);
        return p.string();
    }
};

TEST_F(FrameListTest, LinesBecomeFramesWhateverTheLineEnds) {
    const std::string a = frame("a.png"), b = frame("b.png"), c = frame("c.png");
    // CRLF endings and an empty line give three names, with the blank line skipped.
    const auto list = dir.write("night.cfl", a + "\r\n" + b + "\r\n\r\n" + c + "\r\n");
    state().batchMode = true;
    ASSERT_EQ(engine->Select({list.string()}), SelectionOutcome::Sequence);
    EXPECT_EQ(state().sourceKind, SourceKind::Png);
    EXPECT_EQ(state().frameCount, 3);
    EXPECT_EQ(state().FrameNameTable[2], c);
    EXPECT_EQ(state().frames.size(), 4u);
    ASSERT_EQ(controls().Selected_FramesChecklist.lines.size(), 3u);
    // Checklist lines show only the file name, not the path.
    EXPECT_EQ(controls().Selected_FramesChecklist.lines[1].text, "b.png");
    // The default save name is the list's name without .cfl.
    EXPECT_EQ(state().saveDefaultName, "night");
    EXPECT_EQ(ctx().registry.readString("Files", "Lasttype"), "BMP");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(FrameListTest, BrokenListsAreReportedNotLoaded) {
    struct Case { const char* content; const char* title; };
    const Case cases[] = {
        {"", "Frame list error"},
        {"\r\n  \r\n", "Frame list error"},
        {"/no/such/frame.png\n", "File error"},
        {"\x01\x02\xff\xfe binary \x00 junk", "File error"},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        const auto list = dir.write("bad.cfl", std::string(c.content, std::char_traits<char>::length(c.content) + 0));
        EXPECT_EQ(engine->Select({list.string()}), SelectionOutcome::Failed) << c.content;
        ASSERT_EQ(host.messages.size(), 1u) << c.content;
        EXPECT_EQ(host.messages[0].title, c.title);
        // A failed list shows exactly one message and leaves the workflow at stage 0.
        EXPECT_EQ(state().WorkflowStage, 0);
    }
}

TEST_F(FrameListTest, ChecklistKeysTagChannelsAndShowThem) {
    std::string content;
    for (int i = 0; i < 6; ++i) content += frame("f" + std::to_string(i) + ".png") + "\n";
    content += frame("*Rd.png") + "\n";  // a file's own name may start with '*'
    state().batchMode = true;
    ASSERT_EQ(engine->Select({dir.write("l.cfl", content).string()}), SelectionOutcome::Sequence);
    auto& lines = controls().Selected_FramesChecklist.lines;

    FrameChecklistKey(ctx(), 5, 'G');
    EXPECT_EQ(state().ChannelTag[5], 1);
    EXPECT_EQ(lines[5].text, "*G*f5.png");
    FrameChecklistKey(ctx(), 5, 'l');  // a new tag replaces the old prefix
    EXPECT_EQ(state().ChannelTag[5], 3);
    EXPECT_EQ(lines[5].text, "*L*f5.png");
    // 'X' sets the tag to 255 and strips the prefix.
    FrameChecklistKey(ctx(), 5, 'X');
    EXPECT_EQ(state().ChannelTag[5], 255);
    EXPECT_EQ(lines[5].text, "f5.png");
    // 'Q' is not a channel key, so an untagged line keeps its text.
    FrameChecklistKey(ctx(), 2, 'Q');
    EXPECT_EQ(lines[2].text, "f2.png");
    FrameChecklistKey(ctx(), 99, 'R');  // no such line: nothing happens
    FrameChecklistKey(ctx(), 6, 'B');
    // The tag prefix goes before the name's own leading '*'.
    EXPECT_EQ(lines[6].text, "*B**Rd.png");
    FrameChecklistKey(ctx(), 6, 'X');
    EXPECT_EQ(lines[6].text, "*Rd.png");
    // A second X finds no tag prefix and leaves the name's own '*' in place.
    FrameChecklistKey(ctx(), 6, 'X');
    EXPECT_EQ(lines[6].text, "*Rd.png");
}

TEST_F(FrameListTest, AListNamingAFolderGivesAMessageNotACrash) {
    // The folder opens for reading, and its end lies far beyond any file.
    const std::string good = frame("g.png");
    state().batchMode = true;
    EXPECT_EQ(engine->Select({dir.write("l.cfl", dir.path().string() + "\n" + good + "\n").string()}),
              SelectionOutcome::Failed);
    ASSERT_FALSE(host.messages.empty());
    // Select fails, and the last message names the folder as the cause.
    EXPECT_NE(host.messages.back().text.find("it is a folder"), std::string::npos) << host.messages.back().text;
}

}  // namespace
}  // namespace corvane
