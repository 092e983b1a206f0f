#pragma once
#include <QString>
#include <QWidget>

#include "state/MemoryReport.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;

namespace corvane {

class ControlBinder;
class Controls;
class Engine;

// The About tab: name, version and build, the system-information memo and the memory
// report (the label bound to MemoryReport), and the language settings. Links are plain text; nothing here goes online.
class AboutPage : public QWidget {
    Q_OBJECT
public:
    AboutPage(Engine& engine, ControlBinder& binder, QWidget* parent = nullptr);

    // Fills the memo with the machine's memory and cores; run when the page is shown.
    void refresh();

    // "Version <version>" and the compiler, build type, Qt and build date.
    static QString BuildText();
    // The memo's lines for a memory status and a core count.
    static QString SystemInfoText(const MemoryStatus& memory, unsigned cores);

    QPlainTextEdit* memo() const { return memo_; }

    // The option group "Languagesetting": the language list, "Automatic", "Create", the
    // character set and the font size (the handlers are LanguageSwitch's).
    static QGroupBox* MakeLanguageGroup(Controls& controls, ControlBinder& binder, QWidget* parent);

private:
    QPlainTextEdit* memo_ = nullptr;
};

}  // namespace corvane
