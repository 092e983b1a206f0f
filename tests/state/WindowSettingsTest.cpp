/*
 * Tests the window settings file: the list of stored control properties, saving Controls with a
 * window placement through SaveWindowSettings, and reading them back through LoadWindowSettings.
 * It also covers foreign or damaged files, the choice of the start processing area, and the
 * fitting of stored bounds to the screens present now. Each file test writes into a fresh TempDir.
 * A Controls that has not loaded anything holds its defaults, so a default remaining after a load
 * shows that the stored value was skipped.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "state/Controls.h"
#include "state/IniFile.h"
#include "state/ProcessingState.h"
#include "state/WindowSettings.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

using test::TempDir;

// Each key has the form Control.Property, and the part before the last dot must be a name that
// Controls::find knows.
TEST(WindowSettings, EveryStoredPropertyNamesARecordThatCarriesIt) {
    Controls c;
    // The fixed count means that adding or dropping a stored property fails here until the number
    // is updated.
    ASSERT_EQ(StoredProperties().size(), 58u);
    for (const std::string& key : StoredProperties()) {
        const std::string name = key.substr(0, key.rfind('.'));
        const std::string property = key.substr(key.rfind('.') + 1);
        const Control* record = c.find(name);
        ASSERT_NE(record, nullptr) << key;
        // Every property reads back as what it was set to (lists filled at run time excepted).
        Controls copy;
        const std::string value = record->property(property);
        if (key == "Languagebox.Text" || key == "CopyAlignmethods.ItemIndex" || key == "CopyResize.ItemIndex") continue;
        // Setting each default onto a fresh Controls checks that property and setProperty agree on
        // the text form.
        EXPECT_TRUE(copy.find(name)->setProperty(property, value)) << key << " = " << value;
    }
}

// Values changed from their defaults on several kinds of record, together with a placement, are
// saved and then read into a fresh Controls. Processarea index 1 reads back as the text 1024.
TEST(WindowSettings, ChangedValuesAndThePlacementSurviveASaveAndALoad) {
    TempDir dir;
    const auto file = dir / "corvane.ini";
    Controls a;
    a.Holdprocesarea.checked = true;
    a.Processarea.itemIndex = 1;
    a.Refframes.setValue(120);
    a.Trackobject.checked = false;
    a.debayergroup.itemIndex = 3;
    a.Autoprocessbox.alignment = "taLeftJustify";
    a.storedLanguage = "lang_de";
    SaveWindowSettings(file, a, {"1", "10,20,810,620"});

    Controls b;
    const LoadedSettings loaded = LoadWindowSettings(file, b);
    EXPECT_TRUE(loaded.found);
    EXPECT_EQ(loaded.placement.showCmd, "1");
    EXPECT_EQ(loaded.placement.normPos, "10,20,810,620");
    EXPECT_TRUE(b.Holdprocesarea.checked);
    EXPECT_EQ(b.Processarea.text(), "1024");
    EXPECT_EQ(b.Refframes.value, 120);
    EXPECT_FALSE(b.Trackobject.checked);
    EXPECT_EQ(b.debayergroup.itemIndex, 3);
    EXPECT_EQ(b.Autoprocessbox.alignment, "taLeftJustify");
    // The language's file is not in the (empty) list: its name is kept for the next save.
    EXPECT_EQ(b.storedLanguage, "lang_de");
    EXPECT_EQ(b.Languagebox.itemIndex, -1);
}

// The file holds another section and a lower-case form header. Its values include text that is not
// a number, a non-boolean, an out-of-range index and an unknown control, and each of those leaves
// its default of 50, checked or index 2. The valid QualityFilter value and ShowCmd are still
// taken.
TEST(WindowSettings, ForeignAndDamagedValuesAreSkippedAndOtherSectionsKept) {
    TempDir dir;
    const auto file = dir / "corvane.ini";
    {
        std::ofstream out(file, std::ios::binary);
        out << "[Other]\nKeep=me\n[form]\nrefframes.value=abc\nTrackobject.Checked=maybe\n"
               "debayergroup.ItemIndex=99\nQualityFilter.Value=7\nNoSuchControl.Checked=1\nShowCmd=3\n";
    }
    Controls c;
    const LoadedSettings loaded = LoadWindowSettings(file, c);
    EXPECT_EQ(c.Refframes.value, 50);
    EXPECT_TRUE(c.Trackobject.checked);
    EXPECT_EQ(c.debayergroup.itemIndex, 2);
    EXPECT_EQ(c.QualityFilter.value, 7);
    EXPECT_EQ(loaded.placement.showCmd, "3");
    // Saving over the same file is expected to keep the Other section and to write Refframes back
    // as its default 50.
    SaveWindowSettings(file, c, loaded.placement);
    IniFile ini(file);
    ini.load();
    EXPECT_EQ(ini.getString("Other", "Keep"), "me");
    EXPECT_EQ(ini.getString("Form", "Refframes.Value"), "50");
}

// Processarea is set to 1024 and saved both with and without Holdprocesarea. After loading,
// ChooseStartProcessArea is expected to keep 1024 only when hold was stored, otherwise to return
// to 512, and the processing state's area width follows the chosen entry.
TEST(WindowSettings, TheStoredProcessingAreaIsChosenAgainOnlyWithHoldSettings) {
    for (const bool hold : {false, true}) {
        TempDir dir;
        Controls a;
        a.Holdprocesarea.checked = hold;
        a.Processarea.selectText("1024");
        SaveWindowSettings(dir / "corvane.ini", a, {});
        Controls b;
        ProcessingState s;
        LoadWindowSettings(dir / "corvane.ini", b);
        ChooseStartProcessArea(b, s);
        EXPECT_EQ(b.Processarea.text(), hold ? "1024" : "512");
        EXPECT_EQ(s.area.areaWidth, hold ? 1024 : 512);
    }
}

// A folder in place of the file cannot be read, so found is false and problem holds a reason,
// while Refframes keeps its default of 50.
TEST(WindowSettings, AMissingOrUnreadableFileChangesNothing) {
    TempDir dir;
    Controls c;
    EXPECT_FALSE(LoadWindowSettings(dir / "none.ini", c).found);
    std::filesystem::create_directory(dir / "folder.ini");
    const LoadedSettings loaded = LoadWindowSettings(dir / "folder.ini", c);
    EXPECT_FALSE(loaded.found);
    EXPECT_FALSE(loaded.problem.empty());
    EXPECT_EQ(c.Refframes.value, 50);
}

// NormPos is left,top,right,bottom, and the result is left,top,width,height on the screen that
// holds the window. For example, 1000,500,2280,1360 on 1920 × 1080 is cut to a width of
// 1920-1000=920 and a height of 1080-500=580. A top above the screen is moved down to 0 with its
// height kept at 860. Only ShowCmd 1 gives bounds, and malformed text, an empty rectangle or a
// window on no present screen gives none.
TEST(WindowSettings, StoredBoundsAreKeptOnTheScreensThereAreNow) {
    const std::vector<ScreenRect> one = {{0, 0, 1920, 1080}};
    const std::vector<ScreenRect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        WindowPlacement placement;
        std::vector<ScreenRect> screens;
        std::optional<ScreenRect> expected;
    } cases[] = {
        {{"1", "100,50,1380,910"}, one, ScreenRect{100, 50, 1280, 860}},
        {{"1", "1000,500,2280,1360"}, one, ScreenRect{1000, 500, 920, 580}},  // cut at the edges
        {{"1", "2000,100,3280,960"}, one, std::nullopt},                     // on a screen gone now
        {{"1", "2000,100,3280,960"}, two, ScreenRect{2000, 100, 1200, 860}},
        {{"1", "100,-40,1380,820"}, one, ScreenRect{100, 0, 1280, 860}},     // top above the screen
        {{"3", "100,50,1380,910"}, one, std::nullopt},                       // maximised
        {{"0", "100,50,1380,910"}, one, std::nullopt},
        {{"1", "0"}, one, std::nullopt},
        {{"1", "1,2,x,4"}, one, std::nullopt},
        {{"1", "500,500,400,400"}, one, std::nullopt},
        {{"1", "-2147483648,0,2147483647,100"}, one, std::nullopt},
        {{"1", "0,-2147483648,100,2147483647"}, one, ScreenRect{0, 0, 100, 1080}},
    };
    // A huge height starting far above the screen is expected at the top, cut to the screen's
    // height of 1080.
    for (const Case& k : cases) {
        const auto b = PlacementBounds(k.placement, k.screens);
        ASSERT_EQ(b.has_value(), k.expected.has_value()) << k.placement.normPos;
        if (!b) continue;
        EXPECT_EQ(b->left, k.expected->left) << k.placement.normPos;
        EXPECT_EQ(b->top, k.expected->top) << k.placement.normPos;
        EXPECT_EQ(b->width, k.expected->width) << k.placement.normPos;
        EXPECT_EQ(b->height, k.expected->height) << k.placement.normPos;
    }
}

}  // namespace
}  // namespace corvane
