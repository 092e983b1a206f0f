/*
 * Drives the language switch against a real main window. Language files are written as INI text
 * into the config folder, with a translations section of "control.property = text" lines, and are
 * chosen through the Languagebox combo box as a person would choose them. The tests then check the
 * widget texts, the template and key list (caplist.txt) that the switch writes, character-set
 * handling, malformed files and the shipped English file. The fixture fills the list and writes
 * the template before each test body runs, so caplist.txt already exists when a test starts.
 * Problems are collected in the fixture's messages, and most tests require that list to stay
 * empty.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabBar>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "LanguageSwitch.h"
#include "WindowFixture.h"
#include "state/AtomicFile.h"
#include "state/IniFile.h"
#include "state/LanguageFile.h"
#include "state/TextUtil.h"

namespace corvane::test {
namespace {

class LanguageTest : public MainWindowTest {
protected:
    // The order matters: the list is filled first, then the template is written. The
    // malformed-file test reads caplist.txt before choosing any language, so that file comes from
    // this start-up step.
    LanguageTest() {
        // Owned by the window; the start-up steps: the list, then the template and key list.
        language = new LanguageSwitch(*window, window->engine(), window->binder());
        language->FillLanguageList();
        language->WriteLanguageTemplate();
    }

    std::filesystem::path config() const { return dir / "config"; }
    // The entry is a bare name; ".txt" is added here and the config folder is created first,
    // because a fresh temporary directory has none.
    void WriteLanguage(const std::string& entry, const std::string& text) {
        std::filesystem::create_directories(config());
        dir.write("config/" + entry + ".txt", text);
    }
    // Chooses the entry in the real list box as the person would.
    void Choose(const std::string& entry) {
        // The list is refilled first so that a file written just before is offered. A missing
        // entry fails the assertion, and its name appears in the failure message.
        language->FillLanguageList();
        auto* box = window->findChild<QComboBox*>("Languagebox");
        ASSERT_NE(box, nullptr);
        const int index = box->findText(QString::fromStdString(entry));
        ASSERT_GE(index, 0) << entry;
        box->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which is the signal a person's pick sends, so
        // it is emitted by hand.
        emit box->activated(index);
    }
    QString TabText(int i) { return window->tabStrip().tabText(i); }
    QString Caption(const char* name) {
        auto* check = window->findChild<QCheckBox*>(name);
        // Gives a text that can never match, so a missing check box fails the comparison instead
        // of dereferencing null.
        return check ? check->text() : QString("<missing>");
    }

    LanguageSwitch* language = nullptr;
};

TEST_F(LanguageTest, ChosenLanguageTranslatesRealWidgetsAndARefreshKeepsIt) {
    // The file exercises the tolerant reader. Control names differ only in case (TRACKOBJECT,
    // tab_PAGES). Spaces surround values and list entries. The "*" in the caption becomes a line
    // break. The trailing comma in the items adds no fourth entry. The unknown control and the
    // unknown property are skipped without a message.
    WriteLanguage("lang_xx",
                  "[Translator]\nlanguage = Test\n"
                  "[Translations]\n"
                  "tab_PAGES.tabs = Ausrichten , Optimieren,Stapeln,Wavelet,Endbild,Info\n"
                  "TRACKOBJECT.caption   =   Objekt*verfolgen  \n"
                  "Fittifstretch.items = Immer fragen , Ja, Nein,\n"
                  "SelectAction.caption = Auswahl\n"
                  "Languagesetting.caption = Sprache\n"
                  "NoSuchControl.caption = nothing\n"
                  "Trackobject.nosuchproperty = nothing\n");
    Choose("lang_xx");

    // Run once after choosing the language and again after refreshAll, so the translation must
    // survive the window rewriting its widgets from its records.
    const auto check = [&] {
        EXPECT_EQ(TabText(0), "Ausrichten");
        EXPECT_EQ(TabText(1), "Optimieren");
        EXPECT_EQ(TabText(4), "Endbild");
        EXPECT_EQ(Caption("Trackobject"), "Objekt\nverfolgen");
        EXPECT_EQ(window->findChild<QCheckBox*>("Trackobject")->toolTip(), "Objekt\nverfolgen");
        auto* stretch = window->findChild<QComboBox*>("Fittifstretch");
        ASSERT_NE(stretch, nullptr);
        ASSERT_EQ(stretch->count(), 3);
        EXPECT_EQ(stretch->itemText(0), "Immer fragen");
        EXPECT_EQ(stretch->itemText(2), "Nein");
        EXPECT_EQ(window->findChild<QAction*>("SelectAction")->text(), "Auswahl");
        EXPECT_EQ(window->findChild<QGroupBox*>("Languagesetting")->title(), "Sprache");
    };
    check();
    window->refreshAll();
    check();
    // This file sets no character set; the value it then holds is 1, and the charset1 caption
    // mirrors it as text.
    EXPECT_EQ(language->windowCharset(), 1);
    EXPECT_EQ(window->controls().charset1.caption, "1");

    // A template written now keeps each key on its line, the line break as "*".
    window->findChild<QPushButton*>("SpeedButton1")->click();
    const std::string text = ReadWholeFile(config() / "lang_xx1.txt");
    // The caption written back turns its line break into "*", and the tab list is joined with bare
    // commas, without the spaces the source file had.
    EXPECT_NE(text.find("\n" + TemplateLine("Trackobject.caption", "Objekt*verfolgen") + "\n"), std::string::npos);
    EXPECT_NE(text.find("\n" + TemplateLine("Tab_pages.tabs", "Ausrichten,Optimieren,Stapeln,Wavelet,Endbild,Info")),
              std::string::npos);
    // The streamed front() only runs when the expectation fails, which means the list is not empty
    // at that point.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(LanguageTest, TemplateAndKeyListDescribeTheRunningWindowAndReadBackUnchanged) {
    // An empty translations section changes nothing, so the template records the window's own
    // English texts.
    WriteLanguage("lang_xx", "[translations]\n");
    Choose("lang_xx");
    auto* create = window->findChild<QPushButton*>("SpeedButton1");
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->text(), "Create");
    create->click();

    const std::string keys = ReadWholeFile(config() / "caplist.txt");
    for (const char* key : {"Tab_pages.tabs\n", "Trackobject.caption\n", "Fittifstretch.items\n",
                            "Languagesetting.caption\n", "SelectAction.caption\n", "charset1.caption\n"})
        EXPECT_NE(keys.find(key), std::string::npos) << key;
    // The combo box's items are language file names, and Qt's internal "qt_" objects are also left
    // out of the key list.
    EXPECT_EQ(keys.find("Languagebox.items"), std::string::npos);  // the list of files is no text
    EXPECT_EQ(keys.find("qt_"), std::string::npos);

    const std::string text = ReadWholeFile(config() / "lang_xx1.txt");
    // rfind with a start position of 0 is a starts-with test: the header leaves the language and
    // name blank for a translator to fill in.
    EXPECT_EQ(text.rfind("[Translator]\nlanguage =\nname =\n \n[translations]\n", 0), 0u);
    EXPECT_NE(text.find(TemplateLine("Tab_pages.tabs", "Align,Optimize,Stack,Wavelet,Final,About") + "\n"),
              std::string::npos);
    EXPECT_NE(text.find(TemplateLine("Trackobject.caption", "Track object") + "\n"), std::string::npos);
    // The language group sits on the About page (tab page 5).
    const size_t page5 = text.find("************** tabpage 5 ***************");
    const size_t page6 = text.find("************** tabpage 6 ***************");
    const size_t group = text.find("Languagesetting.caption");
    // Keys are grouped under one marker line per tab page, and the group's key must fall between
    // the page 5 and page 6 markers.
    EXPECT_TRUE(page5 < group && group < page6);
    // Every key of the list has its line in the template.
    for (const std::string& key : ParseKeyList(keys)) EXPECT_NE(text.find("\n" + key + " "), std::string::npos) << key;

    // The template, used as a language, gives every widget the text it has.
    const QString before = Caption("Trackobject");
    // Choosing the unchanged template as a language is a round trip that must leave every widget
    // text as it was.
    dir.write("config/lang_yy.txt", text);
    Choose("lang_yy");
    EXPECT_EQ(Caption("Trackobject"), before);
    EXPECT_EQ(TabText(5), "About");
    EXPECT_EQ(window->findChild<QComboBox*>("Fittifstretch")->count(), 3);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(LanguageTest, MalformedLanguageFilesChangeNothingHarmfulAndSayItOnceAtMost) {
    // A whole-number property the key list names besides the texts.
    dir.write("config/caplist.txt", ReadWholeFile(config() / "caplist.txt") + "FFT_Group.ItemIndex\n");
    std::string junk;
    // 70000 bytes made by a fixed formula, the same on every run; for i = 1 the byte is 7919 &
    // 0xff = 239.
    for (int i = 0; i < 70000; ++i) junk += static_cast<char>((i * 7919 + i / 13) & 0xff);
    struct Case {
        const char* what;
        std::string text;
        size_t messages;
        bool trackTranslated;  // the texts set before a failure stay
    };
    // Each case gives the file text, the number of messages expected, and whether the Trackobject
    // caption ends up translated.
    const Case cases[] = {
        {"binary junk", junk, 0, false},
        {"junk in the section", "[translations]\n" + junk + "\n\0\0=\xff\n", 0, false},
        {"a huge line", "[translations]\n" + std::string(3u << 20, '=') + "\nTab_pages.tabs=" + std::string(100000, ',') + "\n",
         0, false},
        {"too large", std::string(IniFile::kMaxSize + 10, 'x'), 1, false},
        {"a word for a number", "[translations]\nTrackobject.caption=Verfolgen\nFFT_Group.ItemIndex=abc\n", 1, true},
        {"a word for the character set", "[translations]\nTrackobject.caption=Verfolgen\ncharset1.caption=abc\n", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round first restores the English caption and item index 1 and clears old messages,
        // so every case starts from the same state.
        window->controls().Trackobject.caption = "Track object";
        window->controls().FFT_Group.itemIndex = 1;
        window->refreshAll();
        messages.clear();
        WriteLanguage("lang_zz", c.text);
        Choose("lang_zz");
        window->refreshAll();
        EXPECT_EQ(messages.size(), c.messages);
        if (!messages.empty()) {
            EXPECT_TRUE(messages.front().find("is not a valid integer value") != std::string::npos ||
                        messages.front().find("too large") != std::string::npos)
                << messages.front();
        }
        // In the last two cases the caption line comes before the bad line, so it stays translated
        // even though the file is reported.
        EXPECT_EQ(Caption("Trackobject"), c.trackTranslated ? "Verfolgen" : "Track object");
        // In no case do the tabs change or does the item index leave 1, so a bad number is never
        // half-applied.
        EXPECT_EQ(TabText(0), "Align");
        EXPECT_EQ(window->controls().FFT_Group.itemIndex, 1);
    }
}

TEST_F(LanguageTest, CharacterSetFollowsTheLanguageUnlessTheFileSetsIt) {
    WriteLanguage("lang_ru", "[translations]\nTrackobject.caption=Слежение\n");
    // ApplyLanguage is called directly and reports success as a bool.
    EXPECT_TRUE(language->ApplyLanguage("lang_ru"));
    // A file that names no character set gets one from the language: lang_ru gives 204.
    EXPECT_EQ(language->windowCharset(), 204);
    EXPECT_EQ(window->controls().charset1.caption, "204");
    EXPECT_EQ(Caption("Trackobject"), "Слежение");

    // An explicit charset1.caption in the file wins over the language: 161 here.
    WriteLanguage("lang_ru", "[translations]\ncharset1.caption = 161\n");
    EXPECT_TRUE(language->ApplyLanguage("lang_ru"));
    EXPECT_EQ(language->windowCharset(), 161);

    // Without a key list nothing is applied.
    std::filesystem::remove(config() / "caplist.txt");
    WriteLanguage("lang_de", "[translations]\nTrackobject.caption=Verfolgen\n");
    EXPECT_FALSE(language->ApplyLanguage("lang_de"));
    EXPECT_EQ(Caption("Trackobject"), "Слежение");
    // A name that climbs out of the config folder is refused as well.
    EXPECT_FALSE(language->ApplyLanguage("../lang_de"));
}

TEST_F(LanguageTest, CharacterSetListAndFontSize) {
    auto* sets = window->findChild<QComboBox*>("ComboBox5");
    ASSERT_NE(sets, nullptr);
    // 17 entries; choosing the last one (index 16) sets 204 both in the record and in the switch.
    ASSERT_EQ(sets->count(), 17);
    sets->setCurrentIndex(16);
    emit sets->activated(16);
    EXPECT_EQ(window->controls().charset1.caption, "204");
    EXPECT_EQ(language->windowCharset(), 204);
    auto* charset = window->findChild<QLabel*>("charset1");
    ASSERT_NE(charset, nullptr);
    // The charset1 label only carries the value; it is not shown to the person.
    EXPECT_TRUE(charset->isHidden());

    auto* size = window->findChild<QSpinBox*>("Fontsize");
    ASSERT_NE(size, nullptr);
    // The font size starts at 14; setting 19 resizes the window's font, and the child widgets take
    // it over.
    EXPECT_EQ(size->value(), 14);
    size->setValue(19);
    EXPECT_EQ(window->font().pixelSize(), 19);
    EXPECT_EQ(window->findChild<QCheckBox*>("Trackobject")->font().pixelSize(), 19);  // children follow
}

TEST_F(LanguageTest, StoredLanguageIsAppliedAtStartOnlyWhenAutomatic) {
    WriteLanguage("lang_xx", "[translations]\nTrackobject.caption=Verfolgen\n");
    window->controls().storedLanguage = "lang_xx";
    // Filling the list selects the stored language in Languagebox, next to the English file that
    // ships with the program.
    language->FillLanguageList();
    EXPECT_EQ(window->controls().Languagebox.text(), "lang_xx");
    EXPECT_NE(std::find(window->controls().Languagebox.items.begin(), window->controls().Languagebox.items.end(),
                        "lang_en"),
              window->controls().Languagebox.items.end());  // the shipped English file

    window->controls().Autolanguage.checked = false;
    // ApplyStoredLanguage only acts while Autolanguage is ticked: unticked, the caption stays
    // English, and ticked, it becomes the stored translation.
    language->ApplyStoredLanguage();
    EXPECT_EQ(Caption("Trackobject"), "Track object");
    window->controls().Autolanguage.checked = true;
    language->ApplyStoredLanguage();
    EXPECT_EQ(Caption("Trackobject"), "Verfolgen");
}

TEST_F(LanguageTest, ShippedEnglishFileHoldsEveryKeyOfTheWindowAndChangesNothing) {
    // Every key the running window lists must appear in the shipped file, or the failure says how
    // to regenerate it.
    const auto keys = LoadKeyList(config() / "caplist.txt");
    ASSERT_TRUE(keys && !keys->empty());
    IniFile english(LanguageSwitch::ShippedFolder() / "lang_en.txt");
    ASSERT_TRUE(english.load()) << english.path();
    const char* regenerate = " in languages/lang_en.txt: run LanguageTest.DISABLED_WriteShippedEnglish";
    for (const std::string& key : *keys) EXPECT_TRUE(english.get("translations", key)) << key << " is missing" << regenerate;
    // Its texts are the window's own (a list compared entry by entry, as it is applied).
    const auto shown = [](const std::string& key, const std::string& text) {
        // Keys ending in .items or .tabs, in any case, are lists: they are split and rejoined so
        // that spacing around commas does not count, while other texts are only trimmed.
        const bool list = EndsWithNoCase(key, ".items") || EndsWithNoCase(key, ".tabs");
        return list ? JoinLanguageList(SplitLanguageList(text)) : Trim(text);
    };
    for (const TemplateEntry& e : language->TranslatableTexts())
        EXPECT_EQ(shown(e.key, english.getString("translations", e.key)), shown(e.key, e.text)) << e.key << regenerate;

    ASSERT_TRUE(language->ApplyLanguage("lang_en"));
    // std::array gives the six expected tab names, indexed by the same i as the tab.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(TabText(i), QString(std::array{"Align", "Optimize", "Stack", "Wavelet", "Final", "About"}[i]));
    EXPECT_EQ(Caption("Trackobject"), "Track object");
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// Writes languages/lang_en.txt from the running window after its texts changed:
//   tests_app_gui --gtest_also_run_disabled_tests --gtest_filter=LanguageTest.DISABLED_WriteShippedEnglish
TEST_F(LanguageTest, DISABLED_WriteShippedEnglish) {
    // With lang_en as the only and current entry, the template is written as lang_en1.txt.
    window->controls().Languagebox.items = {"lang_en"};
    window->controls().Languagebox.itemIndex = 0;
    language->WriteLanguageTemplate();
    std::string text = ReadWholeFile(config() / "lang_en1.txt");
    // Everything before the translations section is replaced with a filled-in translator header.
    text.replace(0, text.find("[translations]"), "[Translator]\nlanguage = English\nname = Corvane\n \n");
    // The output goes into the source tree, named by the build's CORVANE_LANGUAGE_SOURCE_DIR, not
    // into the temporary config folder.
    const std::string shipped = std::string(CORVANE_LANGUAGE_SOURCE_DIR) + "/lang_en.txt";
    WriteFileAtomically(shipped, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace
}  // namespace corvane::test
