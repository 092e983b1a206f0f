// The "Flat/Dark/Reference" menu of the button bar, the active-options list and the
// switches that change how frames are decoded (debayering, interlaced frames).
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <cmath>

#include "CalibrationMenu.h"
#include "WaveletPage.h"
#include "WindowFixture.h"
#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/PngFile.h"

namespace corvane::test {
namespace {

// Main-window fixture whose file dialogs are scripted, so menu items that ask for a file can run
// without a person.
class CalibrationMenuTest : public MainWindowTest {
protected:
    CalibrationMenuTest() {
        // Every file dialog "chooses" `chosen` and is recorded.
        window->waveletPage().chooseFile = [this](const FileRequest& request) {
            requests.push_back(request);
            return chosen;
        };
    }

    // Looks an action up by object name in the calibration menu; a missing one fails the test but
    // returns null, so the caller decides whether to stop.
    QAction* Item(const char* name) {
        auto* action = window->calibrationMenu().menu()->findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name;
        return action;
    }

    // Triggers a menu item as a click on it does (checkable items change state first).
    void Choose(const char* name) {
        QAction* action = Item(name);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
    }

    // Row of the ActiveOptions list, as the tests below use it: 0 dark, 1 flat, 2 debayer, 3
    // horizontal interlace.
    bool Active(int row) {
        auto* list = window->findChild<QListWidget*>("ActiveOptions");
        EXPECT_NE(list, nullptr);
        return list && list->item(row)->checkState() == Qt::Checked;
    }

    // The button-bar item is checked while a dark or a flat is in use.
    bool MenuChecked() { return window->findChild<QToolButton*>("FlatDarkReference")->isChecked(); }

    // Path and filter index that the scripted dialog returns; an empty path with -1 acts as a
    // cancelled dialog.
    std::pair<QString, int> chosen{QString(), -1};
    std::vector<FileRequest> requests;
};

TEST_F(CalibrationMenuTest, DarkAndFlatAreLoadedAndSwitchedThroughTheMenu) {
    ProcessingState& s = window->state();
    EXPECT_FALSE(Item("UseDarkframe")->isEnabled()) << "nothing to use before a dark is loaded";
    EXPECT_FALSE(Item("RawDarkframe")->isEnabled());
    EXPECT_FALSE(Item("CreateDarkframe")->isEnabled()) << "no frames selected";
    EXPECT_FALSE(MenuChecked());

    // A BMP dark with the pixel (red 10, green 20, blue 30), offered as the type used last.
    Bitmap24 dark(240, 180);
    // setPixel takes blue, green, red in that order.
    dark.setPixel(5, 7, 30, 20, 10);
    WriteBmp24(dir / "dark.bmp", dark);
    // The remembered type picks the dialog's initial filter; after the load it is replaced by the
    // type of the file chosen.
    window->context().registry.write("Files", "LastDarkFlattype", "PNG");
    // Filter 0 is the BMP type.
    chosen = {QString::fromStdString((dir / "dark.bmp").string()), 0};
    Choose("LoadDarkframe");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Load Darkframe");
    EXPECT_EQ(requests[0].initialFilter, 3) << "the PNG type remembered";
    EXPECT_EQ(requests[0].filters.split(";;").size(), 4);
    EXPECT_EQ(Item("UseDarkframe")->text(), "Use Darkframe:dark.bmp");
    EXPECT_TRUE(Item("UseDarkframe")->isChecked());
    EXPECT_TRUE(Item("RawDarkframe")->isEnabled());
    // Dark values are kept at 128 times the 8-bit level: red 10 × 128 = 1280 in plane 0 and blue
    // 30 × 128 = 3840 in plane 2.
    EXPECT_EQ(s.DarkFrame[0].at(5, 7), 1280);
    EXPECT_EQ(s.DarkFrame[2].at(5, 7), 3840);
    EXPECT_EQ(window->context().registry.readString("Files", "LastDarkFlattype"), "BMP");
    EXPECT_TRUE(MenuChecked());
    EXPECT_TRUE(Active(0));

    // Cancelling the dialog changes nothing.
    chosen = {QString(), -1};
    Choose("LoadDarkframe");
    // The dark file and the Use check stay as the first load left them.
    EXPECT_EQ(s.darkFile, (dir / "dark.bmp").string());
    EXPECT_TRUE(window->controls().UseDarkframe.checked);

    // "Use Darkframe" and "Use Raw-Darkframe" exclude each other.
    struct Toggle {
        const char* item;
        bool use, raw;
    };
    // Each trigger flips the item chosen and the other follows, so exactly one stays checked:
    // unchecking Use turns Raw on, and choosing Raw turns Use off.
    const Toggle toggles[] = {
        {"RawDarkframe", false, true},
        {"UseDarkframe", true, false},
        {"UseDarkframe", false, true},
        {"RawDarkframe", true, false},
    };
    for (const Toggle& t : toggles) {
        Choose(t.item);
        EXPECT_EQ(window->controls().UseDarkframe.checked, t.use) << t.item;
        EXPECT_EQ(window->controls().RawDarkframe.checked, t.raw) << t.item;
        EXPECT_EQ(Item("UseDarkframe")->isChecked(), t.use) << t.item;
        EXPECT_EQ(Item("RawDarkframe")->isChecked(), t.raw) << t.item;
        EXPECT_TRUE(Active(0)) << "the dark is in use either way";
    }

    // The factor is edited in the menu.
    auto* factor = window->calibrationMenu().menu()->findChild<QDoubleSpinBox*>("DarkframeAdjust");
    ASSERT_NE(factor, nullptr);
    // The menu's spin box is capped at 10 in steps of 0.5, and its value reaches the controls at
    // once.
    EXPECT_EQ(factor->maximum(), 10);
    EXPECT_EQ(factor->singleStep(), 0.5);
    factor->setValue(2.5);
    EXPECT_EQ(window->controls().DarkframeAdjust.value, 2.5);

    // A PNG flat of one level: factors 1; the chosen filter decides the type.
    Bitmap24 flat(240, 180);
    // An even level of 200 divides to a factor of 1 at every pixel.
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 240; ++x) flat.setPixel(x, y, 200, 200, 200);
    WritePng8(dir / "flat.png", flat, false);
    chosen = {QString::fromStdString((dir / "flat.png").string()), 3};
    Choose("LoadFlatfield");
    EXPECT_EQ(requests.back().title, "Load Flatfield");
    // The flat dialog opens on the type remembered from the dark (BMP, index 0), though the PNG
    // filter (3) is then chosen.
    EXPECT_EQ(requests.back().initialFilter, 0) << "the BMP type of the dark";
    EXPECT_EQ(Item("UseFlatfield")->text(), "Use Flatfield:flat.png");
    EXPECT_NEAR(s.FlatField[1].at(100, 100), 1.0, 1e-6);
    EXPECT_TRUE(Active(1));
    // Choosing the checked item unchecks it: row 1 goes off, but the dark still keeps the menu
    // button checked.
    Choose("UseFlatfield");
    EXPECT_FALSE(window->controls().UseFlatfield.checked);
    EXPECT_FALSE(Active(1));
    EXPECT_TRUE(MenuChecked()) << "the dark is still in use";
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(CalibrationMenuTest, CreatedDarkIsShownSavedAtTheCalibrationScaleAndLoadsBackExactly) {
    // CreateDarkframe stacks the whole selection without aligning and switches the window into
    // master mode on the Stack tab.
    window->selectFiles(MakeSequence(6));
    Choose("CreateDarkframe");
    EXPECT_EQ(window->currentTab(), MainWindow::StackTab);
    EXPECT_EQ(window->state().stackedFrames, 6) << "every frame, unaligned";
    EXPECT_EQ(window->controls().LimitStack.value, 6);
    EXPECT_TRUE(window->state().masterMode);

    // Saved as 16-bit FITS: the values × 128 without offset, under the name chosen.
    chosen = {QString::fromStdString((dir / "master.fit").string()), 2};
    // Filter 2 is the FITS type; the saved values are the stack sums × 128, rounded, with BZERO 0.
    Click("SaveButton");
    const FitsImage saved = ReadFitsImage(dir / "master.fit", false);
    EXPECT_EQ(saved.calibrationScale, 128);
    EXPECT_EQ(saved.bzero, 0);
    const float sum = window->state().stackSum[1].at(120, 90);
    ASSERT_GT(sum, 0);
    // For example, a sum of 10.5 would be stored as 1344.
    EXPECT_EQ(saved.data.at(120, 90), std::round(sum * 128));

    // Loaded back as a dark of the "fits" type it is not scaled a second time.
    chosen = {QString::fromStdString((dir / "master.fit").string()), 2};
    // A dark read from FITS is taken at its stored scale: the plane equals the saved value, not
    // ×128 again, and FIT becomes the remembered type.
    Choose("LoadDarkframe");
    EXPECT_EQ(window->state().DarkFrame[1].at(120, 90), std::round(sum * 128));
    EXPECT_EQ(window->context().registry.readString("Files", "LastDarkFlattype"), "FIT");
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(CalibrationMenuTest, UseDebayerColoursThePreviewAndThePatternRedrawsIt) {
    // A Bayer mosaic of an even colour (red 200, green 100, blue 30) in the cell B G / G R.
    const int w = 240, h = 180;
    const QString avi = QString::fromStdString((dir / "mosaic.avi").string());
    {
        // Four identical mosaic frames, each value written to all three channels, so the preview
        // is grey until it is debayered.
        AviWriter writer(dir / "mosaic.avi", w, h, 25, true);
        Bitmap24 frame(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Even rows alternate 30 (blue) and 100 (green), odd rows 100 (green) and 200
                // (red).
                const uint8_t v = y % 2 == 0 ? (x % 2 == 0 ? 30 : 100) : (x % 2 == 0 ? 100 : 200);
                frame.setPixel(x, y, v, v, v);
            }
        for (int k = 0; k < 4; ++k) writer.add(frame);
        writer.close();
    }
    window->selectFiles({avi});
    ASSERT_EQ(window->state().frameCount, 4);
    // Preview pixel at (100,100); the bitmap holds blue, green, red, so the bytes are read back in
    // reverse.
    auto shown = [&] {
        const uint8_t* p = window->state().FrameBitmap.pixel(100, 100);
        return std::array<int, 3>{p[2], p[1], p[0]};  // red, green, blue
    };
    const auto grey = shown();
    EXPECT_EQ(grey[0], grey[2]) << "the mosaic is grey";

    auto* debayer = window->findChild<QCheckBox*>("Avidebay");
    ASSERT_NE(debayer, nullptr);
    // Debayering rebuilds the preview at once and marks the colour stack, renaming its check box.
    debayer->click();
    EXPECT_EQ(shown(), (std::array<int, 3>{200, 100, 30}));
    EXPECT_EQ(window->controls().Colourstack.caption, "Colour(Debayered)");
    EXPECT_TRUE(window->controls().Colourstack.checked);
    EXPECT_TRUE(Active(2));

    // The pattern read the other way round swaps red and blue.
    auto* pattern = window->findChild<QComboBox*>("debayergroup");
    ASSERT_NE(pattern, nullptr);
    pattern->setCurrentIndex(1);  // RG
    // setCurrentIndex does not emit activated, which only a user's choice sends, so the signal is
    // emitted by hand to run the handler.
    emit pattern->activated(1);
    EXPECT_EQ(shown(), (std::array<int, 3>{30, 100, 200}));

    // Switched off, the preview returns to the same grey and the caption to Colour.
    debayer->click();
    EXPECT_EQ(shown(), grey);
    EXPECT_EQ(window->controls().Colourstack.caption, "Colour");
    EXPECT_FALSE(Active(2));

    // Debayering camera RAW files here switches the video debayering off.
    debayer->click();
    auto* pureRaw = window->findChild<QCheckBox*>("Pure_RAWDSLR");
    ASSERT_NE(pureRaw, nullptr);
    // RAW debayering turns the video debayering off, so the preview is grey again while list row 2
    // stays checked.
    pureRaw->click();
    EXPECT_TRUE(window->controls().Pure_RAWDSLR.checked);
    EXPECT_FALSE(window->controls().Avidebay.checked);
    EXPECT_FALSE(debayer->isChecked());
    EXPECT_EQ(shown(), grey);
    EXPECT_TRUE(Active(2)) << "the list's Debayer follows the RAW debayering too";
}

TEST_F(CalibrationMenuTest, HorizontalIsShownAndKeptOnlyWithInterlacedFrames) {
    auto* interlaced = window->findChild<QCheckBox*>("interlaced");
    auto* horizontal = window->findChild<QCheckBox*>("Interlacehoriz");
    ASSERT_NE(interlaced, nullptr);
    ASSERT_NE(horizontal, nullptr);
    EXPECT_FALSE(window->controls().Interlacehoriz.visible);
    // Horizontal is shown only while interlaced is checked.
    interlaced->click();
    EXPECT_TRUE(window->controls().Interlacehoriz.visible);
    EXPECT_FALSE(horizontal->isHidden());
    horizontal->click();
    EXPECT_TRUE(window->controls().Interlacehoriz.checked);
    EXPECT_TRUE(Active(3));
    // Unchecking interlaced also unchecks and hides horizontal, so row 3 drops out.
    interlaced->click();
    EXPECT_FALSE(window->controls().Interlacehoriz.checked);
    EXPECT_TRUE(horizontal->isHidden());
    EXPECT_FALSE(Active(3));
}

}  // namespace
}  // namespace corvane::test
