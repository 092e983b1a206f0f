/*
 * Tests how a processed wavelet result is named, stamped and saved. ImageInfoName builds a name
 * from the object name and date plus the parts enabled by the Show boxes. StampedImage adds a
 * 100-row text band below a display bitmap. SaveWaveletImage writes the result in the chosen
 * format, asks before replacing a file, and asks about Do All when its last argument is false. It
 * also stores the type and folder in the registry and records a SAVEWAVELET command. The fixture
 * supplies a small result, the name Moon and 17 stacked frames.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input/BmpFile.h"
#include "state/AtomicFile.h"
#include "support/EngineFixture.h"
#include "wavelets/ImageInfoName.h"
#include "wavelets/Stamp.h"
#include "wavelets/WaveletSave.h"

namespace corvane {
namespace {

// Channels are computed from x and y, so any moved pixel shows in a comparison. The uint8_t casts
// wrap larger products.
Bitmap24 Gradient(int w, int h) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, uint8_t(x * 5), uint8_t(y * 7), uint8_t(x + y));
    return b;
}

TEST(ImageInfoName, EachBoxAddsItsPartInOrder) {
    struct Case {
        const char* name;
        void (*set)(Controls&);
        MaskClipInfo mask;
        const char* expected;
    };
    // Each case starts from a fresh form named Moon dated 0130, which leads every expected name.
    // The stack count 42 appears as ST42 only when ShowStacksize is on.
    const Case cases[] = {
        {"linear scheme",
         [](Controls& c) {
             c.ShowWaveletscheme.checked = true;
             c.Waveletscheme.itemIndex = 1;
             c.LevelStep.setValue(2);
             c.Multiplicant.setValue(1);
         },
         {}, "Moon_0130_WSL2_`1"},
        {"every box",
         [](Controls& c) {
             for (CheckBox* b : {&c.ShowStacksize, &c.ShowWaveletscheme, &c.ShowWaveletvalues,
                                 &c.ShowContrastBrightness, &c.ShowGamma, &c.ShowMaskinfo, &c.CreateMask})
                 b->checked = true;
             c.Waveletscheme.itemIndex = 0;
             c.ConvolveMethod.itemIndex = 1;
             c.Layer1Slider.position = 10;
             c.Layer2slider.position = 20;
             // A layer that is switched off shows as X in the weight list instead of its position;
             // here that is layers 3 and 6.
             c.ShowLayer3.checked = false;
             c.layer4slider.position = -40;
             c.Layer5slider.position = 50;
             c.Showlayer6.checked = false;
             c.ContrastSlider.position = 300;
             c.Brightnessslider.position = -6;
             // Gamma 1.5 gives GA150. The mask part comes from the default MaskClipInfo, because
             // this case passes {}.
             c.Gamma1spin.setValue(1.5);
         },
         {}, "Moon_0130_ST42_WSDG_WV10_20_X_-40_50_X_CB120_-2_GA150_Mask_Cl-L0H255F5"},
        {"mask info without masking",
         [](Controls& c) { c.ShowMaskinfo.checked = true; }, {}, "Moon_0130"},
        {"gradient mask",
         [](Controls& c) { c.ShowMaskinfo.checked = c.CreateMask.checked = true; },
         {MaskClipInfo::Mode::LoHiGradient, 10, 200, 7}, "Moon_0130_Mask_Gr-L10H200F7"},
    };
    for (const Case& k : cases) {
        Controls c;
        c.Objectnameedit.text = "Moon";
        c.Datetimeedit.text = "0130";
        k.set(c);
        // The mask part needs both ShowMaskinfo and CreateMask: the case with only the first gets
        // just Moon_0130.
        EXPECT_EQ(ImageInfoName(c, 42, k.mask), k.expected) << k.name;
    }
}

TEST(Stamp, TextsFromTheControlsAndABandOf100RowsBelowTheImage) {
    Controls c;
    c.Objectnameedit.text = "Jupiter";
    c.Datetimeedit.text = "2026-12-13";
    c.LevelStep.setValue(2);
    c.Multiplicant.setValue(3);
    c.Layer2slider.position = 25;
    c.Layer6slider.position = -5;
    // The values line lists all six positions, with untouched sliders at their default 10.
    const StampText t = StampTextFromControls(c, 120);
    EXPECT_EQ(t.name, "Name  Jupiter_2026-12-13");
    EXPECT_EQ(t.stack, "Stack 120");
    EXPECT_EQ(t.scheme, "WScheme 2_3");
    EXPECT_EQ(t.values, "Wvalues10_25_10_10_10_-5");

    const Bitmap24 display = Gradient(200, 30);
    // The copy keeps the width and gains 100 rows; the first 30 rows must be byte-equal to the
    // display.
    const Bitmap24 out = StampedImage(display, t);
    ASSERT_EQ(out.width(), 200);
    ASSERT_EQ(out.height(), 130);
    for (int y = 0; y < 30; ++y)
        ASSERT_EQ(0, std::memcmp(out.row(y), display.row(y), display.stride())) << y;
    // Ink only in the four text lines, each starting at x = 5.
    bool lineInked[4] = {};
    for (int y = 30; y < 130; ++y) {
        const int line = (y - 35) / 20, inLine = (y - 35) % 20;
        const bool textRow = y >= 35 && line < 4 && inLine < 14;
        bool ink = false;
        for (int x = 0; x < 200; ++x) {
            const uint8_t* p = out.pixel(x, y);
            ASSERT_TRUE((p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255));
            if (p[0]) {
                ink = true;
                EXPECT_GE(x, 5);
            }
        }
        if (!textRow) {
            EXPECT_FALSE(ink) << y;
        } else if (ink) {
            lineInked[line] = true;
        }
    }
    // Each of the four lines must carry some ink.
    for (bool inked : lineInked) EXPECT_TRUE(inked);
}

class WaveletSaveTest : public test::EngineFixture {
protected:
    WaveletSaveTest() {
        state().folder = dir.path().string();
        controls().Objectnameedit.text = "Moon";
        state().workWidth = 40;
        state().workHeight = 30;
        state().resultImage16.resize(41, 31);
        for (int y = 0; y < 31; ++y)
            for (int x = 0; x < 41; ++x) state().resultImage16.pixel(x, y)[1] = uint16_t(x * 1000 + y);
        state().stackedFrames = 17;
    }
    std::vector<std::filesystem::path> save(WaveletSaveType type, const std::string& name = {}) {
        // The final true suppresses the Do All question, and no Do All callback is given.
        return SaveWaveletImage(ctx(), type, name, display, nullptr, true);
    }
    Bitmap24 display = Gradient(40, 30);
};

TEST_F(WaveletSaveTest, EachTypeWritesItsFileRemembersTheTypeAndRecordsTheName) {
    struct Case { WaveletSaveType type; const char* file; const char* remembered; };
    const Case cases[] = {
        {WaveletSaveType::Bmp, "Moon.bmp", "BMP"}, {WaveletSaveType::Jpeg, "Moon.jpg", "JPG"},
        {WaveletSaveType::Fit, "Moon.fit", "FIT"}, {WaveletSaveType::Tiff, "Moon.tif", "TIF"},
        {WaveletSaveType::Png, "Moon.png", "PNG"},
    };
    for (const Case& k : cases) {
        const auto written = save(k.type);
        ASSERT_EQ(written.size(), 1u) << k.file;
        EXPECT_EQ(written[0], dir / k.file);
        EXPECT_TRUE(std::filesystem::exists(dir / k.file)) << k.file;
        EXPECT_EQ(ctx().registry.readString("Files", "lastwaveletsavetype"), k.remembered);
        EXPECT_EQ(ctx().registry.readString("Files", "SaveDir"), dir.path().string());
        // The recorded command holds the bare file name, not the full path.
        EXPECT_EQ(state().batchRecording.back(), std::string("SAVEWAVELET ") + k.file);
        bool known = false;
        // The extension maps back to the same type and is reported as known, whatever folder
        // precedes it.
        EXPECT_EQ(WaveletSaveTypeFromName(std::string("x/") + k.file, &known), k.type);
        EXPECT_TRUE(known);
    }
    Bitmap24 back;
    ReadBmp(dir / "Moon.bmp", back);
    EXPECT_EQ(back, display);  // no stamp while the box is off
    EXPECT_TRUE(host.questions.empty());

    // An empty name, or one starting with ".", becomes "default".
    controls().Objectnameedit.text.clear();
    EXPECT_EQ(save(WaveletSaveType::Bmp), std::vector{dir / "default.bmp"});
    EXPECT_EQ(save(WaveletSaveType::Bmp, ".hidden"), std::vector{dir / "default.bmp"});
}

TEST_F(WaveletSaveTest, TheStampedBmpIs100RowsTaller) {
    // With StampImage checked, the BMP holds the stamped display built from the fixture's controls
    // and its 17 frames.
    controls().StampImage.checked = true;
    ASSERT_EQ(save(WaveletSaveType::Bmp, "stamped").size(), 1u);
    Bitmap24 back;
    ReadBmp(dir / "stamped.bmp", back);
    EXPECT_EQ(back.width(), 40);
    EXPECT_EQ(back.height(), 130);
    EXPECT_EQ(back, StampedImage(display, StampTextFromControls(controls(), 17)));
}

TEST_F(WaveletSaveTest, TheDoAllQuestionRunsDoAllOnlyOnYes) {
    struct Case { DialogButton answer; bool batch; int runs; size_t questions; };
    // Yes runs the callback once after one question, and No skips it after one question. Batch
    // mode runs it without asking, even though the answer is No.
    const Case cases[] = {{kYes, false, 1, 1}, {kNo, false, 0, 1}, {kNo, true, 1, 0}};
    for (const Case& k : cases) {
        host.questions.clear();
        state().batchMode = k.batch;
        if (!k.batch) host.willAnswer(k.answer);
        int runs = 0;
        SaveWaveletImage(ctx(), WaveletSaveType::Png, "q", display, [&] { ++runs; }, false);
        EXPECT_EQ(runs, k.runs);
        ASSERT_EQ(host.questions.size(), k.questions);
        if (k.questions) {
            EXPECT_EQ(host.questions[0].title, "Image not fully processed");
            EXPECT_EQ(host.questions[0].text, "You have NOT used the DO ALL function, perform this now ?");
        }
        EXPECT_TRUE(std::filesystem::exists(dir / "q.png"));  // saved either way
        std::filesystem::remove(dir / "q.png");
    }
}

TEST_F(WaveletSaveTest, AnExistingFileIsReplacedOnlyOnYesOrInBatchMode) {
    const auto old = dir.write("Moon.bmp", "old");
    host.willAnswer(kNo);
    // Refusing returns no paths and leaves the old bytes.
    EXPECT_TRUE(save(WaveletSaveType::Bmp).empty());
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].title, "File exists");
    EXPECT_EQ(host.questions[0].text, " Overwrite existing file ?");
    EXPECT_EQ(ReadWholeFile(old), "old");

    state().batchMode = true;
    // In batch mode the file is replaced without a second question and then reads back as the
    // display.
    EXPECT_EQ(save(WaveletSaveType::Bmp).size(), 1u);
    EXPECT_EQ(host.questions.size(), 1u);
    Bitmap24 back;
    ReadBmp(old, back);
    EXPECT_EQ(back, display);
}

TEST_F(WaveletSaveTest, NoResultIsToldAndNotRecorded) {
    // Without a result image nothing is written. Each call gives one message and an empty list,
    // and neither is recorded.
    state().resultImage16.clear();
    const size_t recorded = state().batchRecording.size(), told = host.messages.size();
    EXPECT_TRUE(save(WaveletSaveType::Tiff).empty());
    EXPECT_TRUE(SaveWaveletImage(ctx(), WaveletSaveType::Bmp, "", Bitmap24(), nullptr, true).empty());
    EXPECT_EQ(host.messages.size(), told + 2);
    EXPECT_EQ(state().batchRecording.size(), recorded);
    EXPECT_FALSE(std::filesystem::exists(dir / "Moon.tif"));
}

}  // namespace
}  // namespace corvane
