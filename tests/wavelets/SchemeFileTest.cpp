/*
 * Checks reading and writing of wavelet scheme files (.cwv) and kernel files (.csf) against the
 * Controls form, and the commands built on them. SetDistinctScheme puts non-default values into
 * every scheme control, so a round trip or a rejected read shows exactly which values moved.
 * Snapshot turns the whole form into comparable strings. The file functions run on a TempDir. The
 * command tests use EngineFixture, whose host records questions and messages and answers as set by
 * willAnswer, and whose state holds the batch recording.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/AtomicFile.h"
#include "state/Controls.h"
#include "state/IniFile.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"
#include "wavelets/KernelFile.h"
#include "wavelets/SchemeFile.h"

namespace corvane {
namespace {

using test::TempDir;

// Every stored property of the form, to see that a failed read changes nothing.
std::vector<std::string> Snapshot(const Controls& c) {
    std::vector<std::string> values;
    // Reads the same four property names from every control, so a change to any stored value of
    // any control changes the vector.
    for (const Control* r : c.all())
        for (const char* prop : {"Value", "Position", "ItemIndex", "Checked"})
            values.push_back(r->name + "." + prop + "=" + r->property(prop));
    return values;
}

// Every value differs from its default, including slider position 0, the negative -50 and 1000.
// 1000 is also what an out-of-range 99999 is read as below, so each case can see a reset or a
// clamp.
void SetDistinctScheme(Controls& c) {
    c.Waveletscheme.itemIndex = 1;
    c.ConvolveMethod.itemIndex = 1;
    c.LevelStep.setValue(3);
    c.Multiplicant.setValue(2);
    const bool on[6] = {true, false, true, true, false, true};
    CheckBox* switches[6] = {&c.ShowLayer1, &c.ShowLayer2, &c.ShowLayer3, &c.ShowLayer4, &c.ShowLayer5, &c.Showlayer6};
    for (int i = 0; i < 6; ++i) switches[i]->checked = on[i];
    c.Layer1Slider.setPosition(-50);
    c.Layer2slider.setPosition(0);
    c.Layer3slider.setPosition(25);
    c.layer4slider.setPosition(1000);
    c.Layer5slider.setPosition(137);
    c.Layer6slider.setPosition(11);
    // Widths are stored times 100 as integers, so 0.37 is written as 37 and 0.456 as 46, which
    // reads back as 0.46.
    c.Gausslayer1.setValue(0.37);
    c.Gausslayer2.setValue(1.25);
    c.Gausslayer3.setValue(0.05);
    c.Gausslayer4.setValue(2.5);
    c.Gausslayer5.setValue(0.456);  // kept to two decimals
    c.Gausslayer6.setValue(99.99);
}

TEST(SchemeFile, RoundTripRestoresTheWholeSchemeInTheFileLayout) {
    TempDir dir;
    Controls written;
    SetDistinctScheme(written);
    ASSERT_TRUE(WriteSchemeFile(dir / "s.cwv", written));
    // The expected text fixes the order of sections and keys: [scheme] holds the item index, then
    // LevelStep as initial and Multiplicant as step; sliders are stored as raw positions.
    EXPECT_EQ(ReadWholeFile(dir / "s.cwv"),
              "[scheme]\nitemindex=1\ninitial=3\nstep=2\n"
              "[method]\nitemindex=1\n"
              "[checkbox]\nlayer1=1\nlayer2=0\nlayer3=1\nlayer4=1\nlayer5=0\nlayer6=1\n"
              "[slider]\nlayer1=-50\nlayer2=0\nlayer3=25\nlayer4=1000\nlayer5=137\nlayer6=11\n"
              "[Gauss]\nlayer1=37\nlayer2=125\nlayer3=5\nlayer4=250\nlayer5=46\nlayer6=9999\n");

    // The reading form starts from other values and enable states, so the read has to set them
    // rather than keep them.
    Controls read;
    read.Waveletscheme.itemIndex = 0;
    read.LevelStep.enabled = false;
    read.ShowLayer3.checked = false;
    read.Layer2slider.enabled = true;
    ASSERT_TRUE(ReadSchemeFile(dir / "s.cwv", read));
    // A read also copies the method index into CopyConvolveMethod, so the expected form needs that
    // as well as the rounded fifth width.
    Controls expected;
    SetDistinctScheme(expected);
    expected.Gausslayer5.setValue(0.46);
    expected.CopyConvolveMethod.itemIndex = 1;
    EXPECT_EQ(Snapshot(read), Snapshot(expected));
    EXPECT_DOUBLE_EQ(read.Gausslayer1.value, 0.37);
    // Enable states follow the read values too: LevelStep started disabled here.
    EXPECT_TRUE(read.LevelStep.enabled);
    EXPECT_FALSE(read.Layer2slider.enabled);  // its layer is off
}

TEST(SchemeFile, MissingAndBadValuesTakeTheirDefaults) {
    TempDir dir;
    struct Case {
        const char* text;
        int scheme, initial, slider1, slider2;
        double gauss1;
        bool layer1;
    };
    // Defaults seen here are slider position 10, width 0.10, checkbox off and method 0.
    // Out-of-range numbers are clamped: initial 99 becomes 32, slider 99999 becomes 1000 and width
    // -3 becomes 0.0. An item index of 7 and the unparsable abc fall back to 0 and 10.
    const Case cases[] = {
        // No [slider] and no [Gauss]: weights 1.0, widths 0.10.
        {"[scheme]\nitemindex=1\ninitial=4\nstep=1\n[checkbox]\nlayer1=1\n", 1, 4, 10, 10, 0.10, true},
        // Cut off in the middle of a line.
        {"[scheme]\nitemindex=1\ninitial=5\nst", 1, 5, 10, 10, 0.10, false},
        // Unparsable and out-of-range values.
        {"[scheme]\nitemindex=7\ninitial=99\n[slider]\nlayer1=abc\nlayer2=99999\n[Gauss]\nlayer1=-3\n", 0, 32, 10,
         1000, 0.0, false},
    };
    for (const Case& k : cases) {
        const auto path = dir.write("k.cwv", k.text);
        Controls c;
        // Starting from the distinct scheme shows that every key missing from the file is reset,
        // not kept; ConvolveMethod goes from 1 to 0 in every case.
        SetDistinctScheme(c);
        ASSERT_TRUE(ReadSchemeFile(path, c)) << k.text;
        EXPECT_EQ(c.Waveletscheme.itemIndex, k.scheme) << k.text;
        EXPECT_EQ(c.ConvolveMethod.itemIndex, 0) << k.text;
        EXPECT_EQ(c.LevelStep.value, k.initial) << k.text;
        EXPECT_EQ(c.Layer1Slider.position, k.slider1) << k.text;
        EXPECT_EQ(c.Layer2slider.position, k.slider2) << k.text;
        EXPECT_EQ(c.Layer6slider.position, 10) << k.text;
        EXPECT_DOUBLE_EQ(c.Gausslayer1.value, k.gauss1) << k.text;
        EXPECT_DOUBLE_EQ(c.Gausslayer6.value, 0.10) << k.text;
        EXPECT_EQ(c.ShowLayer1.checked, k.layer1) << k.text;
        EXPECT_FALSE(c.Showlayer6.checked) << k.text;
    }
}

TEST(SchemeFile, AFileThatIsNoSchemeLeavesTheControlsUnchanged) {
    TempDir dir;
    const std::string garbage("\x00\xff\x13[\n=\x89PNG\r\n\x1a\n", 14);
    // Each path must be rejected whole: bytes that are no ini text, an empty file, an ini with
    // none of the scheme sections, a missing file and a directory.
    const std::filesystem::path files[] = {
        dir.write("garbage.cwv", garbage), dir.write("empty.cwv", ""),
        dir.write("other.ini", "[Form]\nLayer1Slider.Position=30\n"), dir / "missing.cwv", dir.path(),
    };
    for (const auto& f : files) {
        Controls c;
        SetDistinctScheme(c);
        const auto before = Snapshot(c);
        EXPECT_FALSE(ReadSchemeFile(f, c)) << f;
        // A false return has to come with every control untouched.
        EXPECT_EQ(Snapshot(c), before) << f;
    }
}

class SchemeCommandsTest : public test::EngineFixture {};

TEST_F(SchemeCommandsTest, SaveAsksBeforeReplacingAndLoadRecordsTheFullPath) {
    SetDistinctScheme(controls());
    ASSERT_TRUE(SaveScheme(ctx(), "Moon"));  // bare name: scheme folder, extension added
    const auto file = dir / "Moon.cwv";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(host.questions.empty());
    const std::string saved = ReadWholeFile(file);

    controls().Layer1Slider.setPosition(500);
    host.willAnswer(kNo);
    // Refusing the overwrite makes SaveScheme return false. The bytes stay those saved before the
    // slider moved to 500.
    EXPECT_FALSE(SaveScheme(ctx(), file.string()));
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].title, "File exists");
    EXPECT_EQ(host.questions[0].text, " overwrite existing waveletsettings ?");
    EXPECT_EQ(ReadWholeFile(file), saved);

    // Clearing the flag first proves that the load itself marks the layers for recalculation.
    engine->wavelet().layersStale = false;
    ASSERT_TRUE(LoadWscheme(ctx(), "Moon.cwv"));
    EXPECT_EQ(controls().Layer1Slider.position, -50);
    // The loaded settings take effect: new layers, buttons showing the weights.
    EXPECT_TRUE(engine->wavelet().layersStale);
    // The caption is the position divided by 10 with one decimal, so -50 gives -5.0.
    EXPECT_EQ(controls().Layer1button.caption, "-5.0");
    ASSERT_FALSE(state().batchRecording.empty());
    // The recorded command holds the resolved full path, not the bare name that was passed in.
    EXPECT_EQ(state().batchRecording.back(), "LOADWVS " + file.string());

    host.willAnswer(kYes);
    ASSERT_TRUE(SaveScheme(ctx(), (dir / "Moon.cwv").string()));
    controls().Layer1Slider.setPosition(0);
    ASSERT_TRUE(LoadWscheme(ctx(), file.string()));
    EXPECT_EQ(controls().Layer1Slider.position, -50);
}

TEST_F(SchemeCommandsTest, AMissingSchemeIsToldAndNotRecorded) {
    const size_t recorded = state().batchRecording.size(), told = host.messages.size();
    const auto before = Snapshot(controls());
    // A missing file gives one message, no recorded command and no change to any control.
    EXPECT_FALSE(LoadWscheme(ctx(), "nothere.cwv"));
    EXPECT_EQ(host.messages.size(), told + 1);
    EXPECT_EQ(state().batchRecording.size(), recorded);
    EXPECT_EQ(Snapshot(controls()), before);
}

TEST_F(SchemeCommandsTest, TheSchemeFolderFillsTheChoiceAndAChoiceLoads) {
    Controls c;
    c.Layer3slider.setPosition(77);
    for (const char* name : {"b.cwv", "Saturn.CWV", "a.cwv"}) ASSERT_TRUE(WriteSchemeFile(dir / name, c));
    dir.write("notes.txt", "x");
    // Saturn.CWV sorts after b.cwv, which plain byte order would not do. The upper-case extension
    // still counts as a scheme file, while notes.txt does not.
    EXPECT_EQ(ListSchemes(dir.path()), (std::vector<std::string>{"a.cwv", "b.cwv", "Saturn.CWV"}));
    EXPECT_TRUE(ListSchemes(dir / "missing").empty());

    FillSchemeChoice(controls(), dir.path());
    EXPECT_EQ(controls().WaveletChoice.itemIndex, -1);
    controls().WaveletChoice.itemIndex = 2;
    const size_t recorded = state().batchRecording.size();
    // Index 2 is Saturn.CWV. Choosing it loads that scheme but, unlike LoadWscheme, records
    // nothing.
    ASSERT_TRUE(WaveletChoiceChange(ctx()));
    EXPECT_EQ(controls().Layer3slider.position, 77);
    EXPECT_EQ(state().batchRecording.size(), recorded);

    std::filesystem::remove(dir / "a.cwv");
    // Once a.cwv is gone, Saturn.CWV moves from index 2 to 1, so refilling has to keep the choice
    // by its text.
    FillSchemeChoice(controls(), dir.path());
    EXPECT_EQ(controls().WaveletChoice.text(), "Saturn.CWV");  // still chosen
}

// ---- kernel files

TEST(KernelFile, RoundTripKeepsAll25ValuesInTheStoredOrder) {
    TempDir dir;
    Controls written;
    int v = -40;
    // The 25 kernel spin edits are the controls named Filter plus two characters. They get values
    // from -33 up by 7 to 135, so no two are equal.
    for (Control* r : written.all())
        if (r->name.size() == 8 && r->name.rfind("Filter", 0) == 0) static_cast<SpinEdit*>(r)->setValue(v += 7);
    ASSERT_TRUE(WriteKernelFile(dir / "k.csf", written));
    IniFile ini(dir / "k.csf");
    ASSERT_TRUE(ini.load());
    // Keys are stored in [Form] as Name.Value in a fixed order that is not fully sorted: index 22
    // is Filter43 and index 24 is Filter42.
    const auto keys = ini.keys("Form");
    ASSERT_EQ(keys.size(), 25u);
    EXPECT_EQ(keys[0], "Filter00.Value");
    EXPECT_EQ(keys[5], "Filter10.Value");
    EXPECT_EQ(keys[22], "Filter43.Value");
    EXPECT_EQ(keys[24], "Filter42.Value");

    Controls read;
    EXPECT_EQ(ReadKernelFile(dir / "k.csf", read), 25);
    EXPECT_EQ(Snapshot(read), Snapshot(written));
}

TEST(KernelFile, AMissingOrBadValueKeepsItsSpinEdit) {
    TempDir dir;
    // CRLF line endings are accepted. Only the valid 30 and the clamped 5000 count as applied,
    // giving 2.
    const auto path = dir.write("k.csf", "[Form]\r\nFilter22.Value=30\r\nFilter11.Value=abc\r\nFilter00.Value=5000\r\n");
    Controls c;
    EXPECT_EQ(ReadKernelFile(path, c), 2);
    EXPECT_EQ(c.Filter22.value, 30);
    EXPECT_EQ(c.Filter11.value, 6);     // unparsable: unchanged
    EXPECT_EQ(c.Filter00.value, 1000);  // kept within the edit's range
    EXPECT_EQ(c.Filter12.value, 6);
    // A file that cannot be read gives -1 instead of a count.
    EXPECT_EQ(ReadKernelFile(dir / "none.csf", c), -1);
}

class KernelCommandsTest : public test::EngineFixture {};

TEST_F(KernelCommandsTest, SaveAndLoadKeepTheCopyInTheWorkingFolder) {
    controls().Filter22.setValue(80);
    // Saving writes the named file into the fixture folder and a byte-identical copy under
    // kSaveFilterFileName.
    ASSERT_TRUE(SaveFilter(ctx(), "sharp.csf"));
    const auto file = dir / "sharp.csf";
    const auto copy = dir / kSaveFilterFileName;
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ReadWholeFile(copy), ReadWholeFile(file));

    controls().Filter22.setValue(10);
    host.willAnswer(kNo);
    EXPECT_FALSE(SaveFilter(ctx(), file.string()));
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].text, " Overwrite existing projectfile ?");
    EXPECT_EQ(host.questions[0].title, "File exists");
    Controls check;
    ReadKernelFile(file, check);
    EXPECT_EQ(check.Filter22.value, 80);

    // Removing the copy first shows that loading writes it again from the loaded file.
    std::filesystem::remove(copy);
    ASSERT_TRUE(LoadFilter(ctx(), file.string()));
    EXPECT_EQ(controls().Filter22.value, 80);
    EXPECT_EQ(ReadWholeFile(copy), ReadWholeFile(file));

    const size_t told = host.messages.size();
    EXPECT_FALSE(LoadFilter(ctx(), "missing.csf"));
    EXPECT_EQ(host.messages.size(), told + 1);
}

}  // namespace
}  // namespace corvane
