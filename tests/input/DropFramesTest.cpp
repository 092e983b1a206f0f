// Files dropped on the window: what joins the frames already listed.
#include <gtest/gtest.h>

#include "input/DropFrames.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"

namespace corvane::test {
namespace {

class DropFramesTest : public EngineFixture {};

TEST_F(DropFramesTest, DroppedFilesOfTheFirstOnesKindJoinTheListedFramesSortedOnce) {
    const std::vector<std::string> listed = writePngs({TexturedFrame(40, 30, false, 1), TexturedFrame(40, 30, false, 2)});  // f1000, f1001
    state().batchMode = true;
    ASSERT_EQ(engine->Select(listed), SelectionOutcome::Sequence);
    const std::string other = (dir / "notes.txt").string();
    SourceType type = kTypeUnknown;
    // Another extension is left out; a frame dropped again is listed once.
    const auto names = DropFrames(ctx(), {(dir / "z.png").string(), other, listed[1], (dir / "a.png").string()}, type);
    // z.png, the first dropped name, sets the kind to PNG. a.png and z.png sort around the two
    // listed names, giving four names in order.
    EXPECT_EQ(type, kTypePng);
    EXPECT_EQ(names, (std::vector<std::string>{(dir / "a.png").string(), listed[0], listed[1], (dir / "z.png").string()}));
}

TEST_F(DropFramesTest, AnEndingNoReaderTakesIsRefusedAndASerFileStandsAlone) {
    SourceType type = kTypeUnknown;
    // A .mov ending yields no names and one warning through the host.
    EXPECT_TRUE(DropFrames(ctx(), {(dir / "clip.mov").string()}, type).empty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].title, "Warning");
    EXPECT_EQ(host.messages[0].text, "USed File-format not available for drag&drop");

    // For .ser only the first dropped name, b.ser, is kept, though a.ser would sort first.
    const auto names = DropFrames(ctx(), {(dir / "b.ser").string(), (dir / "a.ser").string()}, type);
    EXPECT_EQ(type, kTypeSer);
    EXPECT_EQ(names, (std::vector<std::string>{(dir / "b.ser").string()}));
    // An upper-case .MRW ending still counts as raw.
    EXPECT_EQ(DropFrames(ctx(), {(dir / "x.MRW").string()}, type).size(), 1u);
    EXPECT_EQ(type, kTypeRaw);
}

}  // namespace
}  // namespace corvane::test
