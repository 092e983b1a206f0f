/*
 * Tests the translation-file reader and its helpers. Covered are parsing of the translations
 * section, key splitting, the star line-break rules, list and number parsing, building a template
 * and reading it back, key lists, language file names, and the character-set tables. `Load` and
 * `LoadKeyList` return empty results for missing files and throw `Failure` above
 * `IniFile::kMaxSize`.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/Failure.h"
#include "state/LanguageFile.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

using test::TempDir;

TEST(LanguageFile, ReadsTheTranslationsSectionOnlyWithoutRegardToCaseOrBlanks) {
    // Only entries after `[TRANSLATIONS]` count, whatever the case of the section name; keys match
    // without case, blanks around keys and values are trimmed, and CR LF works like LF.
    const LanguageFile file = LanguageFile::FromText(
        "[Translator]\nlanguage = Deutsch\nTrackobject.caption=wrong section\n"
        "[TRANSLATIONS]\r\n   tabsheet1.CAPTION   =   Ausrichten  \r\n"
        "Empty.caption =\nTrackobject.caption =Objekt verfolgen\n");
    EXPECT_EQ(file.text("TabSheet1.caption"), "Ausrichten");
    EXPECT_EQ(file.text("TRACKOBJECT.Caption"), "Objekt verfolgen");
    EXPECT_EQ(file.text("Empty.caption"), std::nullopt);  // an empty text changes nothing
    EXPECT_EQ(file.text("language"), std::nullopt);       // other sections are ignored
    EXPECT_EQ(file.text("Missing.caption"), std::nullopt);
}

TEST(LanguageFile, MissingFileReadsEmptyAndOversizedOrJunkFilesNeverCrash) {
    TempDir dir;
    EXPECT_EQ(LanguageFile::Load(dir / "lang_xx.txt").text("A.caption"), std::nullopt);

    // Built from the literal, the string ends at its embedded zero, so `junk` starts as
    // "[translations]\nA.caption=one".
    std::string junk = "[translations]\nA.caption=one\0two\n";
    // The explicit length of 12 makes the append keep its embedded zero byte.
    junk.append("\xff\xfe\x00\x01[\n=\n==\n[]\n", 12);
    // The arbitrary bytes come from (i × 131) mod 256.
    for (int i = 0; i < 3000; ++i) junk += static_cast<char>((i * 131) & 0xff);
    junk += "\nB.caption=" + std::string(200000, 'x') + "\n";
    const LanguageFile parsed = LanguageFile::FromText(junk);
    // A 200000-character value must come back whole after the junk before it.
    EXPECT_EQ(parsed.text("B.caption")->size(), 200000u);

    // One byte over `IniFile::kMaxSize` makes `Load` throw `Failure` rather than read the file.
    std::string huge(IniFile::kMaxSize + 1, 'a');
    EXPECT_THROW(LanguageFile::Load(dir.write("lang_hu.txt", huge)), Failure);
}

TEST(LanguageFile, KeysSplitIntoComponentAndProperty) {
    struct Case {
        const char* key;
        const char* component;  // nullptr: no key
        const char* property;
    };
    const Case cases[] = {
        {"TabSheet1.caption", "TabSheet1", "caption"},
        {"  ResampleMethod . items ", "ResampleMethod", "items"},
        {"mainform.Trackobject.caption", "Trackobject", "caption"},
        {"nodot", nullptr, nullptr},
        {".caption", nullptr, nullptr},
        {"Trackobject.", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto key = ParseLanguageKey(c.key);
        if (!c.component) {
            EXPECT_FALSE(key) << c.key;
            continue;
        }
        ASSERT_TRUE(key) << c.key;
        EXPECT_EQ(key->component, c.component);
        EXPECT_EQ(key->property, c.property);
    }
}

TEST(LanguageFile, StarListAndNumberRules) {
    // `WithLineBreak` turns only the first star into a line break.
    EXPECT_EQ(WithLineBreak("Misalign*Detect*level"), "Misalign\nDetect*level");
    EXPECT_EQ(WithLineBreak("no star"), "no star");
    // `LineBreakAsStar` turns only the first line break into a star, and CR LF counts as one
    // break.
    EXPECT_EQ(LineBreakAsStar("Misalign\r\nDetectlevel\nthird"), "Misalign*Detectlevel\nthird");
    EXPECT_EQ(LineBreakAsStar("two\nlines"), "two*lines");
    // `TemplateText` turns the first break into a star and each later break, or a lone CR, into a
    // blank.
    EXPECT_EQ(TemplateText("one\r\ntwo\r\nthree\nfour\r"), "one*two three four ");

    using List = std::vector<std::string>;
    // List items are trimmed, and empty items inside the list are kept.
    EXPECT_EQ(SplitLanguageList("Bell , B-Spline,  Lanczos3"), (List{"Bell", "B-Spline", "Lanczos3"}));
    EXPECT_EQ(SplitLanguageList("a,,b,"), (List{"a", "", "b"}));  // a trailing separator adds nothing
    EXPECT_EQ(SplitLanguageList("a, "), (List{"a"}));
    EXPECT_EQ(SplitLanguageList(""), List{});
    EXPECT_EQ(JoinLanguageList({"32", "64", "128"}), "32,64,128");
    EXPECT_EQ(JoinLanguageList({}), "");

    // Whole numbers may have blanks around them and a sign.
    EXPECT_EQ(ParseWholeNumber(" 204 "), 204);
    EXPECT_EQ(ParseWholeNumber("-3"), -3);
    // Text, trailing characters, fractions and values beyond the int range give `std::nullopt`.
    for (const char* bad : {"", "abc", "12a", "1.5", "99999999999"}) EXPECT_EQ(ParseWholeNumber(bad), std::nullopt) << bad;
    EXPECT_EQ(ConversionErrorText("abc"), "'abc' is not a valid integer value");
    // The error text stays under 120 characters even for a 5000-character input.
    EXPECT_LT(ConversionErrorText(std::string(5000, 'z')).size(), 120u);
}

TEST(LanguageFile, TemplateLinesPadKeysToFiftyColumns) {
    // "TabSheet1.caption" has 17 characters: 33 blanks follow it.
    EXPECT_EQ(TemplateLine("TabSheet1.caption", "Align"), "TabSheet1.caption" + std::string(33, ' ') + " =Align");
    const std::string fifty(50, 'k');
    EXPECT_EQ(TemplateLine(fifty, "x"), fifty + " =x");
    // A key that is already 50 characters or longer gets no padding.
    EXPECT_EQ(TemplateLine(fifty + "more", ""), fifty + "more =");
}

TEST(LanguageFile, TemplateGroupsEntriesByPageAndListsTheirKeys) {
    // The first number, 0, 100 or 205, puts the entries under tabpages 0, 1 and 2, with each group
    // under its own comment line.
    const LanguageTemplate t = BuildLanguageTemplate({
        {100, "LimitButton.caption", "Limit"},
        {0, "Trackobject.caption", "Track object"},
        {0, "FFT_Group.items", "32,64"},
        {205, "Stackbutton.caption", "Stack"},
    });
    // The key list follows the template's page order, not the order of the input.
    EXPECT_EQ(t.keyList, "Trackobject.caption\nFFT_Group.items\nLimitButton.caption\nStackbutton.caption\n");
    const std::string expectedStart = "[Translator]\nlanguage =\nname =\n \n[translations]\n"
                                      "\n************** tabpage 0 ***************\n\n"
                                      " \n; componentgroup0\n" +
                                      TemplateLine("Trackobject.caption", "Track object") + "\n" +
                                      TemplateLine("FFT_Group.items", "32,64") + "\n"
                                      "\n************** tabpage 1 ***************\n\n"
                                      " \n; componentgroup100\n" +
                                      TemplateLine("LimitButton.caption", "Limit") + "\n"
                                      "\n************** tabpage 2 ***************\n\n"
                                      " \n; componentgroup205\n";
    EXPECT_EQ(t.templateText.substr(0, expectedStart.size()), expectedStart);
    // Tabpage headers run up to 9 even when no entry uses the higher pages.
    EXPECT_NE(t.templateText.find("************** tabpage 9 ***************"), std::string::npos);

    // The template reads back as a language file with the same texts.
    const LanguageFile back = LanguageFile::FromText(t.templateText);
    EXPECT_EQ(back.text("fft_group.items"), "32,64");
    EXPECT_EQ(back.text("Stackbutton.caption"), "Stack");
}

TEST(LanguageFile, KeyListAndLanguageFileNames) {
    using List = std::vector<std::string>;
    // Keys are trimmed and blank lines are dropped.
    EXPECT_EQ(ParseKeyList("A.caption\r\n\r\n  B.items  \n\nC.tabs"), (List{"A.caption", "B.items", "C.tabs"}));
    TempDir dir;
    // A missing key-list file gives `std::nullopt`, while an oversized one throws.
    EXPECT_EQ(LoadKeyList(dir / "caplist.txt"), std::nullopt);
    EXPECT_EQ(LoadKeyList(dir.write("caplist.txt", "A.caption\n")), List{"A.caption"});
    EXPECT_THROW(LoadKeyList(dir.write("big.txt", std::string(IniFile::kMaxSize + 1, '\n'))), Failure);

    EXPECT_EQ(LanguageEntryOfFile("lang_de.txt"), "lang_de");
    // Only the exact lower-case form "lang_" plus two characters plus ".txt" gives an entry.
    for (const char* bad : {"lang_de1.txt", "lang_d.txt", "Lang_de.txt", "lang_de.TXT", "caplist.txt", "lang_..txt"})
        EXPECT_EQ(LanguageEntryOfFile(bad), std::nullopt) << bad;
}

TEST(LanguageFile, CharacterSetTables) {
    const int rows[] = {0, 1, 2, 128, 129, 134, 136, 255, 130, 177, 178, 161, 162, 163, 222, 238, 204};
    // The 17 rows map to the listed codes, and rows outside 0 to 16 give −1.
    for (int row = 0; row < 17; ++row) EXPECT_EQ(CharsetCodeOfRow(row), rows[row]) << row;
    EXPECT_EQ(CharsetCodeOfRow(-1), -1);
    EXPECT_EQ(CharsetCodeOfRow(17), -1);

    struct Case {
        const char* entry;
        int code;
    };
    const Case cases[] = {{"lang_ru", 204}, {"lang_bg", 204}, {"lang_de", 1}, {"lang_en", 1}, {"lang_kr", 129},
                          {"lang_gr", 161}, {"lang_cn", 136}, {"lang_hk", 134}, {"lang_jp", 128}, {"lang_tr", 162},
                          {"lang_lt", 186}, {"lang_pl", 238}, {"lang_xx", 1}, {"LANG_RU", 1}, {"", 1}};
    for (const Case& c : cases) EXPECT_EQ(CharsetOfLanguage(c.entry), c.code) << c.entry;
}

}  // namespace
}  // namespace corvane
