/*
 * Translates the main window's texts from language files and writes a template of them. Text
 * reaches the window by two routes: the engine's Controls records, which binder_ pushes to the
 * widgets on refresh(), and, for parts that have no record, the Qt objects themselves, found by
 * object name. ApplyLanguage runs translate() over every key twice, so a charset1 the file sets
 * wins. translate() builds the case-insensitive name map objects_, which lives only during one
 * pass. TranslatableTexts walks the same objects to list what a template should hold, grouped by
 * page, dock or window.
 */
#include "LanguageSwitch.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMetaProperty>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <set>
#include <span>

#include "ControlBinder.h"
#include "engine/Engine.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

#ifndef CORVANE_LANGUAGE_SOURCE_DIR
// A relative path, resolved against the working folder.
#define CORVANE_LANGUAGE_SOURCE_DIR "languages"
#endif

namespace corvane {

namespace {

namespace fs = std::filesystem;

// Strings are converted as UTF-8 in both directions.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Template groups of what lies outside the pages: the docks after the six pages, the
// button bar, tab strip and status bar last.
constexpr int kDockGroups = 600;
// After the dock groups 600 to 699.
constexpr int kWindowGroup = 900;

// Qt's own children (scroll-area viewports, tab-widget bars, dock buttons).
bool IsQtInternal(const QString& name) { return name.startsWith("qt_"); }

// Sets a list into an unbound combo box, keeping the chosen row where it still exists.
void SetComboItems(QComboBox& box, const std::vector<std::string>& items) {
    // Blocked so the refill is not reported as a user edit.
    const QSignalBlocker blocker(&box);
    const int index = box.currentIndex();
    box.clear();
    for (const std::string& item : items) box.addItem(Q(item));
    // The row is kept only if the new list still has it. A shorter list leaves no row chosen.
    box.setCurrentIndex(index < box.count() ? index : -1);
}

// An empty part leaves its tab as it is: a tab without a caption could not be told apart.
void SetTabTexts(QTabBar* bar, QTabWidget* tabs, const std::vector<std::string>& texts) {
    // A tab bar takes precedence when both are given.
    const int count = bar ? bar->count() : tabs->count();
    // Extra texts are ignored, and tabs beyond a short list keep their captions.
    for (int i = 0; i < count && i < static_cast<int>(texts.size()); ++i) {
        if (texts[i].empty()) continue;
        if (bar) bar->setTabText(i, Q(texts[i]));
        else tabs->setTabText(i, Q(texts[i]));
    }
}

int WholeNumber(const std::string& text) {
    const auto n = ParseWholeNumber(text);
    // Throws, so the calling language or template step aborts into its catch.
    if (!n) throw Failure("Error", ConversionErrorText(text));
    return *n;
}

// The template group of a control: tab page × 100 + the part of the page holding it;
// docks and the window's own bars after the pages.
int GroupOf(const QObject* object, const QStackedWidget* pages, const QList<QDockWidget*>& docks) {
    const QObject* below = nullptr;  // the ancestor one level below o
    for (const QObject* o = object; o; below = o, o = o->parent()) {
        if (pages && o->parent() == pages) {
            const int page = pages->indexOf(qobject_cast<QWidget*>(const_cast<QObject*>(o)));
            // Pages beyond the sixth do not count, and the walk goes on up.
            if (page >= 0 && page < 6) {
                // The page's child that holds the control gives the panel. A control in the page's
                // third child on page 2 is group 202.
                const int panel = below ? static_cast<int>(o->children().indexOf(const_cast<QObject*>(below))) : 0;
                return page * 100 + std::clamp(panel, 0, 99);
            }
        }
        // 600 plus the dock's position in the window's list of docks.
        if (auto* dock = qobject_cast<const QDockWidget*>(o))
            return kDockGroups + std::clamp(static_cast<int>(docks.indexOf(const_cast<QDockWidget*>(dock))), 0, 99);
    }
    return kWindowGroup;
}

}  // namespace

LanguageSwitch::LanguageSwitch(QWidget& window, Engine& engine, ControlBinder& binder)
    : QObject(&window), window_(window), engine_(engine), binder_(binder) {
    // Handlers are bound by object name to the binder's user-change and click events.
    binder_.onUserChange("Languagebox", [this] { LanguageboxChange(); });
    binder_.onClick("SpeedButton1", [this] { WriteLanguageTemplate(); });
    binder_.onUserChange("ComboBox5", [this] { ComboBox5Change(); });
    binder_.onUserChange("Fontsize", [this] { FontsizeChange(); });
}

fs::path LanguageSwitch::ShippedFolder() {
    // The installed layout, relative to the executable: <bin>/../share/corvane/languages.
    const fs::path installed =
        fs::path(S(QCoreApplication::applicationDirPath())) / ".." / "share" / "corvane" / "languages";
    std::error_code ec;
    // The error_code overload returns false instead of throwing for a missing folder.
    if (fs::is_directory(installed, ec)) return installed.lexically_normal();
    return fs::path(CORVANE_LANGUAGE_SOURCE_DIR);
}

fs::path LanguageSwitch::keyListPath() const { return engine_.paths().settingsFolder / "caplist.txt"; }

fs::path LanguageSwitch::languageFilePath(const std::string& entry) const {
    // A file in the settings folder overrides the shipped one of the same name.
    const fs::path own = engine_.paths().settingsFolder / (entry + ".txt");
    std::error_code ec;
    if (fs::exists(own, ec)) return own;
    return ShippedFolder() / (entry + ".txt");
}

void LanguageSwitch::FillLanguageList() {
    ChoiceBox& box = engine_.controls().Languagebox;
    // Keeps what the box shows, or falls back to the stored language when the box is empty.
    const std::string shown = box.text().empty() ? engine_.controls().storedLanguage : box.text();
    std::set<std::string> entries;
    // The set merges both folders and sorts them, so a name in both appears once.
    for (const fs::path& folder : {engine_.paths().settingsFolder, ShippedFolder()}) {
        std::error_code ec;
        // The error_code overload skips a missing or unreadable folder.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (const auto entry = LanguageEntryOfFile(it->path().filename().string())) entries.insert(*entry);
        }
    }
    box.items.assign(entries.begin(), entries.end());
    // Reset, then selectText() brings the shown entry back if it is still listed.
    box.itemIndex = -1;
    if (!shown.empty()) box.selectText(shown);
    binder_.refresh();
}

std::vector<TemplateEntry> LanguageSwitch::TranslatableTexts() const {
    std::vector<TemplateEntry> entries;
    std::set<std::string> keys;  // upper-cased: one line per key
    const auto* pages = window_.findChild<QStackedWidget*>("PageControl1");
    const auto docks = window_.findChildren<QDockWidget*>();
    // The key is object name, a dot, then the property. Case-insensitive duplicates keep the first
    // object found.
    const auto add = [&](const QObject* o, const char* property, const QString& text) {
        const std::string key = S(o->objectName()) + "." + property;
        if (keys.insert(ToUpper(key)).second) entries.push_back({GroupOf(o, pages, docks), key, TemplateText(S(text))});
    };
    // What the records hold before anything ran: a label whose record starts empty shows
    // what operations write there (the memory report, say), and a list that starts empty
    // or was filled since holds data (files, codecs, languages): neither is a text to
    // translate.
    const Controls defaults;
    // findChildren is recursive and includes actions and other non-widget objects.
    for (const QObject* o : window_.findChildren<QObject*>()) {
        const QString name = o->objectName();
        if (name.isEmpty() || IsQtInternal(name)) continue;
        const Control* initial = defaults.find(S(name));
        if (auto* label = qobject_cast<const QLabel*>(o)) {
            // A label is skipped when its record starts with an empty caption.
            if (!label->text().isEmpty() && !(initial && initial->caption.empty()))
                add(o, "caption", label->text());
        } else if (auto* button = qobject_cast<const QAbstractButton*>(o)) {
            if (!button->text().isEmpty()) add(o, "caption", button->text());
        } else if (auto* group = qobject_cast<const QGroupBox*>(o)) {
            // Group titles are listed even when empty.
            add(o, "caption", group->title());
        } else if (auto* action = qobject_cast<const QAction*>(o)) {
            if (!action->isSeparator() && !action->text().isEmpty()) add(o, "caption", action->text());
        } else if (auto* dock = qobject_cast<const QDockWidget*>(o)) {
            add(o, "caption", dock->windowTitle());
        } else if (auto* bar = qobject_cast<const QTabBar*>(o)) {
            QStringList tabs;
            for (int i = 0; i < bar->count(); ++i) tabs << bar->tabText(i);
            // All tab captions go under one key, in tab order, joined by the list separator.
            add(o, "tabs", tabs.join(kLanguageListSeparator));
        } else if (auto* tabs = qobject_cast<const QTabWidget*>(o)) {
            QStringList texts;
            for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
            add(o, "tabs", texts.join(kLanguageListSeparator));
        } else if (auto* combo = qobject_cast<const QComboBox*>(o)) {
            auto* choice = dynamic_cast<const ChoiceBox*>(initial);
            auto* live = dynamic_cast<const ChoiceBox*>(engine_.controls().find(S(name)));
            // Combo items are listed only when the record starts with a list and still holds that
            // same list.
            if (!choice || !live || choice->items.empty() || live->items != choice->items) continue;
            QStringList items;
            for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
            add(o, "items", items.join(kLanguageListSeparator));
        }
    }
    return entries;
}

void LanguageSwitch::WriteLanguageTemplate() {
    try {
        const LanguageTemplate t = BuildLanguageTemplate(TranslatableTexts());
        const fs::path folder = engine_.paths().settingsFolder;
        fs::create_directories(folder);
        const auto bytes = [](const std::string& text) {
            return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        };
        const std::string chosen = engine_.controls().Languagebox.text();
        if (!chosen.empty() && LanguageEntryOfFile(chosen + ".txt"))
            WriteFileAtomically(folder / (chosen + "1.txt"), bytes(t.templateText));
        // The key list is written even when no language is chosen.
        WriteFileAtomically(keyListPath(), bytes(t.keyList));
    } catch (const Failure& f) {
        engine_.context().host.message(f.title(), f.text());
    } catch (const std::exception& e) {
        engine_.context().host.message("File error", e.what());
    }
}

void LanguageSwitch::ApplyStoredLanguage() {
    Controls& c = engine_.controls();
    // Runs only when automatic language is checked.
    if (!c.Autolanguage.checked) return;
    const std::string stored = c.storedLanguage.empty() ? c.Languagebox.text() : c.storedLanguage;
    // Nothing happens when the stored entry is not in the list.
    if (stored.empty() || !c.Languagebox.selectText(stored)) return;
    // The box shows the chosen entry before the translation runs.
    binder_.refresh();
    LanguageboxChange();
}

void LanguageSwitch::LanguageboxChange() {
    const std::string entry = engine_.controls().Languagebox.text();
    if (!entry.empty()) ApplyLanguage(entry);
}

bool LanguageSwitch::ApplyLanguage(const std::string& entry) {
    Controls& c = engine_.controls();
    bool applied = false;
    try {
        // An invalid entry name returns before any file is read.
        if (!LanguageEntryOfFile(entry + ".txt")) return false;
        auto keys = LoadKeyList(keyListPath());
        if (!keys) return false;  // without a key list the window stays as it is
        // A load failure throws before anything is translated, so the window stays as it is.
        const LanguageFile file = LanguageFile::Load(languageFilePath(entry));
        translate(*keys, file);
        charset_ = 1;
        charset_ = CharsetOfLanguage(entry);
        // Set from the entry before the second pass, which may replace it.
        c.charset1.caption = std::to_string(charset_);
        // A second pass: a file that sets charset1's caption overrides the code above.
        if (auto again = LoadKeyList(keyListPath())) keys = std::move(again);
        translate(*keys, file);
        // A non-numeric caption throws here, after both passes have run.
        if (!c.charset1.caption.empty()) charset_ = WholeNumber(c.charset1.caption);
        // The quality methods come back whole when a file shortened their list.
        if (c.QualityMethodCombo.items.size() < c.CopyAlignmethods.items.size()) {
            c.QualityMethodCombo.items = c.CopyAlignmethods.items;
            c.QualityMethodCombo.itemIndex = c.CopyAlignmethods.itemIndex;
        }
        applied = true;
    } catch (const Failure& f) {
        engine_.context().host.message(f.title(), f.text());
    } catch (const std::exception& e) {
        engine_.context().host.message("Error", e.what());
    }
    // Refreshes even after a failure, so a partly applied file still shows.
    binder_.refresh();
    return applied;
}

void LanguageSwitch::translate(const std::vector<std::string>& keys, const LanguageFile& file) {
    // The window's named parts, looked up once per pass (the first of a name wins).
    objects_.clear();
    for (QObject* o : window_.findChildren<QObject*>())
        if (!o->objectName().isEmpty() && !objects_.contains(o->objectName().toUpper()))
            objects_.insert(o->objectName().toUpper(), o);
    for (const std::string& key : keys) translateKey(key, file);
    // Cleared so no object pointers outlive the pass.
    objects_.clear();
    binder_.refresh();
}

void LanguageSwitch::translateKey(const std::string& key, const LanguageFile& file) {
    const auto parts = ParseLanguageKey(key);
    // Malformed keys are skipped.
    if (!parts) return;
    const auto text = file.text(key);
    // A key the file lacks leaves that text unchanged.
    if (!text) return;
    const std::string value = WithLineBreak(*text);
    // The record comes first. If it refuses the property, the Qt object with that name, compared
    // in upper case, is tried.
    if (Control* record = engine_.controls().find(parts->component))
        if (applyToRecord(*record, parts->property, value)) return;
    if (QObject* object = objects_.value(Q(parts->component).toUpper())) applyToObject(*object, parts->property, value);
}

bool LanguageSwitch::applyToRecord(Control& record, const std::string& property, const std::string& text) {
    if (EqualsNoCase(property, "caption")) {
        // A caption also sets the hint. A later "hint" key in key-list order overrides it.
        record.caption = record.hint = text;
        return true;
    }
    if (EqualsNoCase(property, "hint")) {
        record.hint = text;
        return true;
    }
    if (EqualsNoCase(property, "items")) {
        auto* choice = dynamic_cast<ChoiceBox*>(&record);
        if (!choice) return false;
        choice->items = SplitLanguageList(text);
        // An index past the new list becomes −1.
        if (choice->itemIndex >= static_cast<int>(choice->items.size())) choice->itemIndex = -1;
        return true;
    }
    // An unknown property returns false, so the Qt object is tried instead.
    if (record.property(property).empty()) return false;
    // The whole-number properties; the others (a check mark, a decimal value, a text)
    // take what their record reads.
    if (EqualsNoCase(property, "ItemIndex") || EqualsNoCase(property, "Position") ||
        (EqualsNoCase(property, "Value") && dynamic_cast<SpinEdit*>(&record) &&
         static_cast<SpinEdit&>(record).decimals == 0))
        WholeNumber(text);
    record.setProperty(property, text);
    return true;
}

bool LanguageSwitch::applyToObject(QObject& object, const std::string& property, const std::string& text) {
    const QString q = Q(text);
    auto* widget = qobject_cast<QWidget*>(&object);
    auto* action = qobject_cast<QAction*>(&object);
    const auto setHint = [&] {
        // Either a widget or an action gets the tooltip.
        if (widget) widget->setToolTip(q);
        if (action) action->setToolTip(q);
    };
    if (EqualsNoCase(property, "caption")) {
        if (auto* b = qobject_cast<QAbstractButton*>(&object)) b->setText(q);
        else if (auto* l = qobject_cast<QLabel*>(&object)) l->setText(q);
        else if (auto* g = qobject_cast<QGroupBox*>(&object)) g->setTitle(q);
        else if (action) action->setText(q);
        else if (auto* d = qobject_cast<QDockWidget*>(&object)) d->setWindowTitle(q);
        else if (auto* m = qobject_cast<QMenu*>(&object)) m->setTitle(q);
        else return false;
        // A new caption also replaces the tooltip.
        setHint();
        return true;
    }
    if (EqualsNoCase(property, "hint")) {
        setHint();
        // Succeeds only for widgets and actions.
        return widget || action;
    }
    if (EqualsNoCase(property, "items")) {
        auto* box = qobject_cast<QComboBox*>(&object);
        if (box) SetComboItems(*box, SplitLanguageList(text));
        return box != nullptr;
    }
    if (EqualsNoCase(property, "tabs")) {
        auto* bar = qobject_cast<QTabBar*>(&object);
        auto* tabs = qobject_cast<QTabWidget*>(&object);
        if (!bar && !tabs) return false;
        SetTabTexts(bar, tabs, SplitLanguageList(text));
        return true;
    }
    // Any other writable text or whole-number property of the object, by its Qt name.
    const QMetaObject* meta = object.metaObject();
    // Properties are matched case-insensitively, and the first writable match decides.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (!p.isWritable() || QString(p.name()).compare(Q(property), Qt::CaseInsensitive) != 0) continue;
        if (QString(p.name()) == "objectName") return false;  // names are how the window finds its parts
        const QSignalBlocker blocker(&object);  // a set value is not the user's edit
        // An int property goes through WholeNumber, which throws on non-numeric text.
        if (p.metaType().id() == QMetaType::Int) return p.write(&object, WholeNumber(text));
        if (p.metaType().id() == QMetaType::QString) return p.write(&object, q);
        // Other property types are refused.
        return false;
    }
    return false;
}

void LanguageSwitch::ComboBox5Change() {
    Controls& c = engine_.controls();
    const int code = CharsetCodeOfRow(c.ComboBox5.itemIndex);
    // A negative code leaves the charset unchanged.
    if (code < 0) return;
    charset_ = code;
    // Kept in charset1's caption too, where ApplyLanguage reads it back.
    c.charset1.caption = std::to_string(code);
}

void LanguageSwitch::FontsizeChange() {
    QFont font = window_.font();
    // A pixel size from the rounded value, at least 1: 0.4 gives 1 and 12.5 gives 13.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(engine_.controls().Fontsize.value))));
    window_.setFont(font);
}

}  // namespace corvane
