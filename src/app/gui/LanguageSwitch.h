#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "state/LanguageFile.h"

class QWidget;

namespace corvane {

class ControlBinder;
struct Control;
class Engine;

// The window's languages: the list of language files, applying one to the live
// controls, the template of all translatable texts with its key list ("caplist.txt"),
// the character set and the font size of the option page "Languagesetting".
//
// A key "Name.property" names a record of the form model first (caption, hint, items
// and its stored properties; the binder then shows them) and otherwise a widget, an
// action or a tab bar of the window by objectName, both without regard to case.
// Language files, the key list and the templates live in the settings folder; the
// languages shipped with the program are found beside it (see ShippedFolder).
class LanguageSwitch : public QObject {
    Q_OBJECT
public:
    LanguageSwitch(QWidget& window, Engine& engine, ControlBinder& binder);

    // Fills the language list from the "lang_??.txt" files of the settings folder and the
    // shipped folder; the entry shown before (or the stored one) stays chosen.
    void FillLanguageList();
    // "Create": writes the template "<list text>1.txt" (when a language is chosen) and
    // "caplist.txt" into the settings folder. Failures are shown through the Host.
    void WriteLanguageTemplate();
    // At start-up: with "Automatic" on, chooses the stored language and applies it.
    void ApplyStoredLanguage();
    // Applies the chosen list entry (nothing when none is chosen).
    void LanguageboxChange();
    // Applies a language list entry; false when nothing was applied (no key list, a bad
    // entry, or a failure, which is shown through the Host once).
    bool ApplyLanguage(const std::string& entry);
    void ComboBox5Change();
    void FontsizeChange();

    // What the template lists now, in the window's creation order.
    std::vector<TemplateEntry> TranslatableTexts() const;
    // The character-set code of the window font. On Linux every text renders in
    // Unicode: the number is kept (and offered to language files through charset1) but
    // changes no rendering.
    int windowCharset() const { return charset_; }

    std::filesystem::path keyListPath() const;
    // The language file of an entry: in the settings folder when it is there, else in
    // the shipped folder.
    std::filesystem::path languageFilePath(const std::string& entry) const;
    // <program folder>/../share/corvane/languages when it exists, else the source tree's
    // languages folder (builds that are not installed).
    static std::filesystem::path ShippedFolder();

private:
    // One translation pass over the keys; throws Failure on a text that is not a number
    // where a number is needed (the texts set before stay).
    void translate(const std::vector<std::string>& keys, const LanguageFile& file);
    void translateKey(const std::string& key, const LanguageFile& file);
    bool applyToRecord(Control& record, const std::string& property, const std::string& text);
    bool applyToObject(QObject& object, const std::string& property, const std::string& text);

    QWidget& window_;
    Engine& engine_;
    ControlBinder& binder_;
    int charset_ = 1;
    QHash<QString, QObject*> objects_;  // upper-cased objectName → part, during a pass
};

}  // namespace corvane
