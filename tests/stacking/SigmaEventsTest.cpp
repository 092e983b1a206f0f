/*
 * Drives the sigma-event panel through the fixture's context and checks the shared sigmaDisplay
 * state (frame, circles, box) and the controls each handler updates. An event list is written
 * beside a stack and loaded into Sigmalist, or built by a real search over synthetic frames.
 * Section names carry one-based frame numbers, so a line "FrameN" shows frame index N−1 and moves
 * the stack slider to the rank holding that frame.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

#include "stacking/SigmaEvents.h"
#include "stacking/SigmaStack.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

using Circles = std::vector<std::array<int32_t, 2>>;

class SigmaEventsTest : public test::EngineFixture {
protected:
    // Shortcut to the display state every panel handler writes and every test here reads: the
    // shown frame index, the circle positions and the box.
    ProcessingState::SigmaEventDisplay& display() { return state().sigmaDisplay; }

    // Writes `text` as the stack's event list and loads it into the panel.
    std::filesystem::path loadList(const std::string& text) {
        // The name is the stack's file name with ".CEL" added, written in binary so the CR-LF
        // endings and damaged values reach the parser unchanged.
        const auto cel = dir / "stack.png.CEL";
        std::ofstream(cel, std::ios::binary) << text;
        EXPECT_TRUE(Button4Click(ctx(), cel));
        return cel;
    }
    void click(int item) {
        // SigmalistClick reads the selection from itemIndex, so the index is set before the
        // handler runs, as a real list click would.
        controls().Sigmalist.itemIndex = item;
        SigmalistClick(ctx());
    }
};

TEST(SigmaItemNumberTest, TheNumberBetweenFrameAndEvent) {
    // The digits must follow "Frame" at once, be unsigned and fit an int; a space, a sign, a
    // letter, no digits, an overflowing run or an empty string give -1, and whatever follows the
    // digits is ignored.
    const std::pair<const char*, int> cases[] = {
        {"Frame12 Events 3", 12},      {"Frame8 Events (max: 9)", 8}, {"Frame24 Events No", 24},
        {"Frame7", 7},                 {"FrameX Events No", -1},      {"Frame Events 2", -1},
        {"Frame 3 Events 1", -1},      {"Frame-3 Events 1", -1},      {"Frame99999999999 Events 1", -1},
        {"", -1},
    };
    for (const auto& [item, number] : cases) EXPECT_EQ(SigmaItemNumber(item), number) << item;
}

TEST_F(SigmaEventsTest, NextAndPreviousStepTheFrameAndTheStackSliderFollows) {
    // Ranks 0..5 hold these frames; the slider's tag ends the search at rank 4.
    const int frames[] = {4, 2, 7, 2, 5, 6};
    for (int r = 0; r < 6; ++r) state().rankList[r].frameIndex = frames[r];
    // With the tag 4 only ranks 0..4 are searched, so frame 6 at rank 5 is not found and the
    // slider falls back to rank 0.
    controls().StackSlider.tag = 4;
    controls().StackSlider.maxValue = 5;
    // The preview maximum 9 is the last frame Next can reach; Previous goes down to -1 but no
    // further.
    controls().PreviewSlider.maxValue = 9;
    struct Case {
        const char* name;
        int from;
        bool next;
        int frame, rank;
    };
    const Case cases[] = {
        {"one rank", 3, true, 4, 0},
        {"several ranks: the last wins", 1, true, 2, 3},
        {"back", 3, false, 2, 3},
        {"in no rank", 7, true, 8, 0},
        {"only beyond the tag", 5, true, 6, 0},
        {"at the last frame it stays", 9, true, 9, 0},
        {"back from frame 0", 0, false, -1, 0},
        {"below 0 it stays", -1, false, -1, 0},
        {"forward from below 0", -1, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display().frame = c.from;
        // The slider starts at 5, a rank no case expects, so each expected rank proves the handler
        // moved it.
        controls().StackSlider.position = 5;
        display().circles = {{1, 1}};
        c.next ? NextFrameClick(ctx()) : PreviousFrameClick(ctx());
        EXPECT_EQ(display().frame, c.frame);
        EXPECT_EQ(controls().StackSlider.position, c.rank);
        // Without events of the new frame no circle is left of the old one.
        EXPECT_TRUE(display().circles.empty());
        EXPECT_EQ(controls().CurrentEventnumber.caption, "Events 0");
    }
}

// A list as a damaged or hostile file may hold it: a position that is no number, a count
// far beyond the keys, a section without a frame number, a negative count.
const char* kDamagedList =
    "[Frame3]\r\nEvents=3\r\nX1=10\r\nY1=12\r\nPixval1=220\r\nHival1=150\r\nSigma1=440\r\n"
    "X2=abc\r\nY2=5\r\nSigma2=500\r\nX3=30\r\nY3=31\r\nSigma3=300\r\nHiSigma=440\r\n"
    "[Frame5]\r\nEvents=2000000000\r\nX1=1\r\nY1=2\r\nSigma1=900\r\nHiSigma=xyz\r\n"
    "[FrameX]\r\nEvents=1\r\n"
    "[Frame7]\r\nEvents=-4\r\nX1=3\r\nY1=3\r\nSigma1=900\r\n";

TEST_F(SigmaEventsTest, ADamagedListIsBrowsedWithoutHarm) {
    // Rank r holds frame 7−r, so frame index 2 sits at rank 5 and frame index 4 at rank 3; the tag
    // 7 lets every rank be searched.
    for (int r = 0; r < 8; ++r) state().rankList[r].frameIndex = 7 - r;
    controls().StackSlider.tag = 7;
    loadList(kDamagedList);
    std::vector<std::string> items;
    for (const auto& line : controls().Sigmalist.lines) items.push_back(line.text);
    // One line per section in file order; only [Frame3] gives a maximum, the other three list as
    // "No".
    EXPECT_EQ(items, (std::vector<std::string>{"Frame3 Events (max: 3)", "Frame5 Events No", "FrameX Events No",
                                               "Frame7 Events No"}));

    click(0);
    const auto& events = controls().Eventlist.lines;
    // All 13 key lines of [Frame3] are listed as text, the unparsable "X2=abc" included.
    ASSERT_EQ(events.size(), 13u);
    EXPECT_EQ(events[0].text, "Events=3");
    EXPECT_EQ(events[6].text, "X2=abc");
    EXPECT_EQ(display().frame, 2);
    EXPECT_EQ(controls().StackSlider.position, 5) << "the rank of frame index 2";
    EXPECT_EQ(display().circles, (Circles{{10, 12}, {30, 31}})) << "the event without a position is not drawn";
    EXPECT_EQ(controls().CurrentEventnumber.caption, "Events 2");

    click(1);  // two thousand million events claimed, one there
    EXPECT_EQ(display().circles, (Circles{{1, 2}}));
    click(3);
    EXPECT_TRUE(display().circles.empty());
    EXPECT_EQ(controls().CurrentEventnumber.caption, "Events 0");

    click(2);  // no frame number: nothing to list, the frame shown stays
    EXPECT_TRUE(controls().Eventlist.lines.empty());
    EXPECT_EQ(display().frame, 6);

    // Stepping to a frame of the list selects its line and lists its events.
    controls().PreviewSlider.maxValue = 7;
    display().frame = 3;
    // From frame index 3 the step reaches 4, which is [Frame5]: its line is selected and the
    // slider goes to rank 7−4 = 3.
    NextFrameClick(ctx());
    EXPECT_EQ(controls().Sigmalist.itemIndex, 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].text, "Events=2000000000");
    EXPECT_EQ(controls().StackSlider.position, 3);
    NextFrameClick(ctx());
    EXPECT_EQ(controls().Sigmalist.itemIndex, -1) << "frame index 5 has no line";
    EXPECT_TRUE(events.empty());

    // Without "Autoshow" a click only lists.
    controls().AutoFrame.checked = false;
    // The click fills the event list, but frame index 5, reached by stepping, stays shown until
    // ShowframeClick shows the selected line's frame.
    click(0);
    EXPECT_EQ(controls().Eventlist.lines.size(), 13u);
    EXPECT_EQ(display().frame, 5);
    ShowframeClick(ctx());
    EXPECT_EQ(display().frame, 2);
}

TEST_F(SigmaEventsTest, TheCirclesAreTheEventsAboveTheSigma) {
    const auto cel = loadList(
        "[Frame1]\nEvents=4\nX1=1\nY1=1\nSigma1=199\nX2=2\nY2=2\nSigma2=200\nX3=3\nY3=3\nSigma3=201\n"
        "X4=4\nY4=4\nSigma4=440\nHiSigma=440\n");
    controls().Sigmalist.itemIndex = 0;
    // The control's value times 100 is the cut and an event must lie strictly above it: at 2.0 the
    // events 201 and 440 pass, at 4.0 only 440, and at 4.4 none, since 440 equals the cut.
    const std::pair<double, Circles> cases[] = {
        {2.0, {{3, 3}, {4, 4}}},
        {4.0, {{4, 4}}},
        {4.4, {}},
        {10, {}},
    };
    for (const auto& [sigma, circles] : cases) {
        SCOPED_TRACE(sigma);
        controls().Sigmaeventsigma.value = sigma;
        SigmaeventsigmaChange(ctx(), cel);
        EXPECT_EQ(controls().Sigmalist.itemIndex, 0) << "the selected line stays";
        EXPECT_EQ(display().circles, circles);
        EXPECT_EQ(controls().CurrentEventnumber.caption, "Events " + std::to_string(circles.size()));
    }
    EXPECT_EQ(controls().Sigmalist.lines[0].text, "Frame1 Events No");
}

TEST_F(SigmaEventsTest, ASearchFillsTheListAndItsFrameShowsTheHit) {
    // Twelve flat frames; frame 5 has a bright 2 × 2 hit inside the box the edge leaves.
    std::vector<Bitmap24> frames;
    for (int f = 0; f < 12; ++f) {
        Bitmap24 b(32, 24);
        std::memset(b.data(), 60, b.byteSize());
        if (f == 5)
            for (int y = 11; y <= 12; ++y)
                for (int x = 14; x <= 15; ++x) std::memset(b.pixel(x, y), 200, 3);
        frames.push_back(b);
    }
    selectUnshifted(frames);
    const auto cel = dir / "moon.png.CEL";
    Recordingbutton1Click(ctx(), cel);
    ASSERT_TRUE(StartClick(ctx(), cel));
    ASSERT_EQ(controls().Sigmalist.lines.size(), 1u);
    // Frame index 5 is listed one-based as "Frame6"; its four bright pixels are the four events.
    EXPECT_EQ(controls().Sigmalist.lines[0].text, "Frame6 Events (max: 4)");

    click(0);
    EXPECT_EQ(display().frame, 5);
    EXPECT_EQ(state().rankList[controls().StackSlider.position].frameIndex, 5);
    EXPECT_EQ(display().circles, (Circles{{14, 11}, {14, 12}, {15, 11}, {15, 12}}));
    EXPECT_EQ(controls().Eventlist.lines.front().text, "Events=4");

    NextFrameClick(ctx());
    EXPECT_EQ(state().rankList[controls().StackSlider.position].frameIndex, 6);
    EXPECT_EQ(controls().CurrentEventnumber.caption, "Events 0");
    EXPECT_EQ(controls().Sigmalist.itemIndex, -1);
    EXPECT_TRUE(controls().Eventlist.lines.empty());

    ClearShownEvents(ctx());
    EXPECT_EQ(display().frame, -1);
    EXPECT_TRUE(display().circles.empty() && controls().Eventlist.lines.empty());
    EXPECT_EQ(controls().Sigmalist.itemIndex, -1);

    // Changing a box edge turns the box display on; the bottom 14 is the height 24 less the
    // default edge 10, which leaves the hit inside.
    controls().Sigmaboxleft.setValue(20);
    SigmaboxtopChange(ctx());
    EXPECT_TRUE(display().box);
    EXPECT_EQ(display().left, 20);
    EXPECT_EQ(display().bottom, 14);
}

}  // namespace
}  // namespace corvane
