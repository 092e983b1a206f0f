/*
 * Checks how ReadRememberedTypes turns the stored "Files" values of the registry into the starting
 * type index of each file dialog and into the remembered frame folder. Each test runs on an
 * EngineFixture, so the registry starts empty in a fresh temporary folder and the scripted host
 * collects any messages. The tests expect a first read to write the defaults back, later reads to
 * pick types from stored values whatever their case, and a stored folder that no longer exists to
 * be reported once and left unused.
 */
#include <gtest/gtest.h>

#include "state/RememberedTypes.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

class RememberedTypesTest : public test::EngineFixture {};

// With an empty registry every index is expected to start at 1, and the defaults are written so
// the next read finds them. The folder passed in becomes both Dir and SaveDir.
TEST_F(RememberedTypesTest, AFirstStartWritesTheDefaultsAndStartsEveryDialogOnItsFirstType) {
    const std::string folder = dir.path().string();
    const RememberedTypes t = ReadRememberedTypes(ctx(), folder);
    EXPECT_EQ(t.frames, 1);
    EXPECT_EQ(t.stackSave, 1);
    EXPECT_EQ(t.picture, 1);
    EXPECT_EQ(t.maskSave, 1);
    EXPECT_EQ(ctx().registry.readString("Files", "Lasttype"), "AVI");
    for (const char* name : {"Laststacksavetype", "Lastwaveletsavetype", "LastDarkFlattype", "LastReferencetype",
                             "LastResizetype"})
        EXPECT_EQ(ctx().registry.readString("Files", name), "BMP") << name;
    EXPECT_EQ(ctx().registry.readString("Files", "Dir"), folder);
    EXPECT_EQ(ctx().registry.readString("Files", "SaveDir"), folder);
    // The mask values are only read.
    EXPECT_FALSE(ctx().registry.read("Files", "LastSaveMask"));
    EXPECT_FALSE(ctx().registry.read("Files", "LastloadMask"));
    // A first start is not reported, so no message reaches the host.
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(RememberedTypesTest, StoredValuesChooseTheTypesWhateverTheirCase) {
    struct Case {
        const char* name;
        const char* value;
        // A pointer to member lets one table check a different field of the same result in each
        // row.
        int RememberedTypes::*field;
        int expected;
    } cases[] = {
        {"lasttype", "ser", &RememberedTypes::frames, 7},
        {"Lasttype", "MPEG", &RememberedTypes::frames, 1},
        {"Lasttype", "RAW", &RememberedTypes::frames, 8},
        {"LastStacksavetype", "TIF", &RememberedTypes::stackSave, 6},
        {"laststacksavetype", "PNG", &RememberedTypes::stackSave, 7},
        {"lastwaveletsavetype", "TIF", &RememberedTypes::waveletSave, 4},
        {"LastDarkFlattype", "FTR", &RememberedTypes::darkFlat, 2},
        {"LastResizetype", "PNG", &RememberedTypes::resizeSave, 3},
        {"LastSaveMask", "PNG", &RememberedTypes::maskSave, 2},
        {"Laststacksavetype", "XYZ", &RememberedTypes::stackSave, 1},
    };
    // Rows are written one after another into the same registry without clearing, so each row sets
    // only its own key. Rows spell names with different case, such as lasttype and Lasttype, and
    // the last row rewrites the stacked-save key under another spelling. MPEG and XYZ both expect
    // index 1.
    for (const Case& k : cases) {
        ctx().registry.write("Files", k.name, k.value);
        EXPECT_EQ(ReadRememberedTypes(ctx(), dir.path().string()).*k.field, k.expected) << k.name << "=" << k.value;
    }
    // The mask loaded last decides the picture dialog after the reference's type.
    ctx().registry.write("Files", "LastReferencetype", "JPG");
    // Only the reference type is set here, so JPG gives the picture dialog index 3. Once
    // LastloadMask is stored, the index becomes 2.
    EXPECT_EQ(ReadRememberedTypes(ctx(), dir.path().string()).picture, 3);
    ctx().registry.write("Files", "LastloadMask", "PNG");
    EXPECT_EQ(ReadRememberedTypes(ctx(), dir.path().string()).picture, 2);
}

// Dir names a path inside the fixture folder that was never created, and a different folder is
// passed in. The expected folder stays empty rather than taking the argument, and exactly one
// titled message names the missing path.
TEST_F(RememberedTypesTest, AFolderThatIsGoneIsSaidAndNotUsed) {
    ctx().registry.write("Files", "Dir", (dir / "gone").string());
    const RememberedTypes t = ReadRememberedTypes(ctx(), "/elsewhere");
    EXPECT_TRUE(t.frameFolder.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].title, "Missing directory");
    EXPECT_EQ(host.messages[0].text, "Previously used directory " + (dir / "gone").string() + " not found");
    // Once Dir names the existing fixture folder, it wins over the "/elsewhere" argument.
    ctx().registry.write("Files", "Dir", dir.path().string());
    EXPECT_EQ(ReadRememberedTypes(ctx(), "/elsewhere").frameFolder, dir.path().string());
}

}  // namespace
}  // namespace corvane
