/*
 * Tests the settings layer beneath the window and registry stores: IniFile parsing and writing,
 * atomic file replacement, RegistryStore persistence and its handling of unusable files,
 * RecentFiles ordering, and the Controls records that settings address by name. Most tests work in
 * a TempDir, so each file starts fresh. Persistence is shown by opening a second instance on the
 * same path once the first has gone out of scope, or by reading the file through IniFile. The
 * second namespace block adds large-input and failure cases for IniFile and RegistryStore.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "state/AtomicFile.h"
#include "state/Controls.h"
#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/RecentFiles.h"
#include "state/Registry.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

using test::TempDir;

// The input mixes CRLF endings, a lone CR before [LAST] and LF endings, with a comment line and
// spaces around a key and its value. Lookups use a different case from the file.
TEST(IniFile, ReadsCaseInsensitivelyWithAnyLineEnd) {
    IniFile ini;
    ini.loadFromText("; settings\r\n[Form]\r\nShowCmd=3\r\n  NormPos = 1,2,3,4 \r[LAST]\nFile1=/a b/c.avi\n");
    EXPECT_EQ(ini.getString("form", "SHOWCMD"), "3");
    EXPECT_EQ(ini.getString("FORM", "normpos"), "1,2,3,4");
    EXPECT_EQ(ini.getString("last", "file1"), "/a b/c.avi");
    EXPECT_EQ(ini.getInt("Form", "ShowCmd", 0), 3);
    // getInt returns the fallback when the text is not a whole number.
    EXPECT_EQ(ini.getInt("Form", "NormPos", -1), -1);  // not a number
    EXPECT_FALSE(ini.get("Form", "Missing").has_value());
}

// set matches an existing key without case and keeps its stored spelling, so a=2 becomes a=20. A
// new key in an existing section goes after that section's last key and before its blank line, and
// a new section is appended at the end. The leading comment survives the round trip through
// toText.
TEST(IniFile, WritingKeepsOrderCommentsAndSpellingAndAddsNewKeysInTheirSection) {
    IniFile ini;
    ini.loadFromText("; keep me\n[B]\nz=1\na=2\n\n[A]\nk=v\n");
    ini.set("b", "A", "20");  // existing key, other case: value replaced in place
    ini.set("B", "new", "3");
    ini.set("C", "x", "y");
    EXPECT_EQ(ini.toText(), "; keep me\n[B]\nz=1\na=20\nnew=3\n\n[A]\nk=v\n[C]\nx=y\n");
    EXPECT_EQ(ini.keys("B"), (std::vector<std::string>{"z", "a", "new"}));
}

// The sub folder does not exist beforehand, so the save has to create it; getBool reads the stored
// 1 as true.
TEST(IniFile, SavesAtomicallyAndReadsBack) {
    TempDir dir;
    IniFile ini(dir / "sub/corvane.ini");
    ini.set("Form", "Colourstack.Checked", "1");
    ini.save();
    IniFile back(dir / "sub/corvane.ini");
    EXPECT_TRUE(back.load());
    EXPECT_TRUE(back.getBool("form", "colourstack.checked", false));
    // No temporary file is left beside it.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir / "sub")) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

// The writer callback throws partway through the write, and the test expects the old contents to
// remain with exactly one regular file in the folder.
TEST(AtomicFile, AFailedWriteKeepsThePreviousFile) {
    TempDir dir;
    const auto target = dir.write("keep.txt", "old");
    EXPECT_THROW(WriteFileAtomically(target, [](std::FILE*) { throw Failure("x", "y"); }), Failure);
    EXPECT_EQ(ReadWholeFile(target), "old");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
    // The destination folder missing/dir is not created for an empty span, so Failure is expected.
    EXPECT_THROW(WriteFileAtomically(dir / "missing/dir/f.txt", std::span<const uint8_t>()), Failure);
}

// The second write differs only in the case of the name, so it replaces the value rather than
// adding a key. The braces destroy the first store before a new one reads the file.
TEST(RegistryStore, ValueNamesMatchWithoutCaseAndPersist) {
    TempDir dir;
    {
        RegistryStore reg(dir / "corvane/registry.ini");
        reg.write("Files", "LastStacksavetype", "BMP");
        reg.write("Files", "laststacksavetype", "TIF");
        reg.write("Settings", "usecolour", "1");
    }
    RegistryStore reg(dir / "corvane/registry.ini");
    EXPECT_EQ(reg.readString("Files", "Laststacksavetype"), "TIF");
    EXPECT_EQ(reg.readString("settings", "USECOLOUR"), "1");
    // The third argument of readString is returned when the value is absent.
    EXPECT_EQ(reg.readString("Files", "Dir", "none"), "none");
}

// A write whose value equals the stored one, with the name matched without case, must leave the
// file untouched, and the hand-added comment would reveal any rewrite. A different value does
// save, which drops the mark and persists /other.
TEST(RegistryStore, AValueAlreadyStoredLeavesTheFileAlone) {
    TempDir dir;
    const auto file = dir / "registry.ini";
    RegistryStore reg(file);
    reg.write("Files", "Dir", "/data");
    // Marked by hand: only a save would drop the mark.
    std::ofstream(file, std::ios::app) << "; mark\n";
    reg.write("Files", "dir", "/data");
    EXPECT_NE(ReadWholeFile(file).find("; mark"), std::string::npos);
    reg.write("Files", "Dir", "/other");
    EXPECT_EQ(ReadWholeFile(file).find("; mark"), std::string::npos);
    EXPECT_EQ(RegistryStore(file).readString("Files", "Dir"), "/other");
}

// The variable is saved first and restored or unset afterwards, so later tests in the same process
// see the environment unchanged.
TEST(RegistryStore, DefaultPathFollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(RegistryStore::DefaultPath(), std::filesystem::path("/tmp/cfg/corvane/registry.ini"));
    EXPECT_EQ(RecentFiles::DefaultPath(), std::filesystem::path("/tmp/cfg/corvane/MRU.ini"));
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

// Twelve additions exceed the ten kept, so /v/0 and /v/1 drop out. Adding /v/5 again moves it to
// the front without a duplicate, which leaves 5, 11, 10, 9, 8, 7, 6, 4, 3, 2. A new RecentFiles on
// the same path sees the same list, and the raw file holds a LAST section.
TEST(RecentFiles, KeepsTenNewestFirstAndStoresEachAddition) {
    TempDir dir;
    {
        RecentFiles mru(dir / "MRU.ini");
        for (int i = 0; i < 12; ++i) mru.add("/v/" + std::to_string(i) + ".avi");
        mru.add("/v/5.avi");
        ASSERT_EQ(mru.names().size(), 10u);
        EXPECT_EQ(mru.names()[0], "/v/5.avi");
        EXPECT_EQ(mru.names()[1], "/v/11.avi");
        EXPECT_EQ(mru.names()[9], "/v/2.avi");
    }
    RecentFiles again(dir / "MRU.ini");
    ASSERT_EQ(again.names().size(), 10u);
    EXPECT_EQ(again.names()[0], "/v/5.avi");
    IniFile raw(dir / "MRU.ini");
    raw.load();
    EXPECT_TRUE(raw.hasSection("LAST"));
}

// find matches a name without case and returns the member itself, or null for an unknown name.
// Each record starts with its default, such as Processarea showing 512 and Refframes 50.
TEST(Controls, RecordsAreFoundByNameAndCarryTheirDefaults) {
    Controls c;
    ASSERT_EQ(c.find("colourstack"), &c.Colourstack);
    EXPECT_EQ(c.find("NoSuchControl"), nullptr);
    EXPECT_EQ(c.Processarea.text(), "512");
    EXPECT_EQ(c.debayergroup.text(), "BG");
    EXPECT_EQ(c.CopyAlignmethods.itemIndex, 5);
    EXPECT_EQ(c.Refframes.value, 50);
    EXPECT_EQ(c.Fittifstretch.text(), "Always Ask");

    // Stored properties as the settings file addresses them.
    EXPECT_TRUE(c.find("Processarea")->setProperty("Text", "1024"));
    EXPECT_EQ(c.Processarea.itemIndex, 1);
    EXPECT_FALSE(c.Processarea.setProperty("Text", "999"));
    EXPECT_FALSE(c.Processarea.setProperty("ItemIndex", "9"));
    // Refframes is expected to report success for 9000 while storing 5000; text that is not a
    // number is refused.
    EXPECT_TRUE(c.Refframes.setProperty("Value", "9000"));
    EXPECT_EQ(c.Refframes.value, 5000);  // clamped to its range
    EXPECT_FALSE(c.Refframes.setProperty("Value", "abc"));
    EXPECT_TRUE(c.Colourstack.setProperty("Checked", "1"));
    EXPECT_EQ(c.Colourstack.property("Checked"), "1");
    EXPECT_EQ(c.ResampleSpin.property("Value"), "2");
    // A gamma of 0 is accepted but stored as 0.001.
    EXPECT_EQ(c.Previewgamma.setProperty("Value", "0"), true);
    EXPECT_DOUBLE_EQ(c.Previewgamma.value, 0.001);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

using test::TempDir;

// One section of 60000 keys plus 20000 small sections checks that lookups, keys, set and remove
// still work at this size. The repeated lower-case header replaces Key7's value rather than adding
// a key, which is why keys stays at 60000.
TEST(IniFile, ManyKeysAndSectionsAreReadInOnePass) {
    // Each key used to be compared with every earlier one: 60000 keys took minutes.
    std::string text = "[Big]\n";
    for (int i = 0; i < 60000; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    for (int i = 0; i < 20000; ++i) text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    text += "[big]\nkey7=seven\n";  // a repeated header continues its section
    IniFile ini;
    ini.loadFromText(text);
    EXPECT_EQ(ini.getString("BIG", "key59999"), "59999");
    EXPECT_EQ(ini.getString("big", "KEY7"), "seven");
    EXPECT_EQ(ini.getString("s19999", "K"), "19999");
    EXPECT_EQ(ini.keys("Big").size(), 60000u);
    ini.set("Big", "Key60000", "new");
    // remove reports true for a key it deleted; afterwards get finds nothing, while the
    // neighbouring keys and the new key remain.
    EXPECT_TRUE(ini.remove("Big", "key0"));
    EXPECT_EQ(ini.getString("Big", "Key60000"), "new");
    EXPECT_EQ(ini.getString("Big", "Key1"), "1");
    EXPECT_FALSE(ini.get("Big", "Key0"));
}

// A regular file named config stands where the store's folder should be created. Writes must not
// throw, values stay readable for the run, and both failed writes together call onProblem only
// once, with a reason naming the folder.
TEST(RegistryStore, AStoreThatCannotBeWrittenOrReadKeepsValuesForTheRunAndSaysSoOnce) {
    TempDir dir;
    // The folder cannot be made: a file stands where it should be.
    dir.write("config", "not a folder");
    RegistryStore blocked(dir / "config/corvane/registry.ini");
    std::vector<std::string> told;
    blocked.onProblem = [&](const std::string& reason) { told.push_back(reason); };
    EXPECT_NO_THROW(blocked.write("Files", "Dir", "/a"));
    blocked.write("Files", "Type", "PNG");
    EXPECT_EQ(blocked.readString("Files", "Dir"), "/a");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("Cannot create the folder"), std::string::npos) << told[0];

    // An oversized store is read as empty and never written over.
    const auto huge = dir / "huge/registry.ini";
    std::filesystem::create_directories(huge.parent_path());
    {
        std::ofstream out(huge);
        const std::string line(1023, 'x');
        // Lines of 1024 bytes, newline included, are written until the total passes
        // IniFile::kMaxSize, so the file ends just over the limit.
        for (uintmax_t written = 0; written <= IniFile::kMaxSize; written += 1024) out << line << '\n';
    }
    const auto size = std::filesystem::file_size(huge);
    RegistryStore big(huge);
    told.clear();
    big.onProblem = [&](const std::string& reason) { told.push_back(reason); };
    // The oversized file reads as empty. The later write lives only in memory, which the unchanged
    // file size shows, and a single reason mentions the size.
    EXPECT_FALSE(big.read("Files", "Dir"));
    big.write("Files", "Dir", "/b");
    EXPECT_EQ(big.readString("Files", "Dir"), "/b");
    EXPECT_EQ(std::filesystem::file_size(huge), size);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("too large"), std::string::npos) << told[0];
}

}  // namespace
}  // namespace corvane
