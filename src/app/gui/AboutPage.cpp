/*
 * Builds the About tab: fixed labels with the name, build text and description, a read-only memo
 * filled on refresh with memory and core counts, the bound MemoryReport label, and the language
 * group. The language group's controls come from Controls through the ControlBinder, so their
 * handlers live elsewhere. BuildText and SystemInfoText are static and depend only on their
 * arguments and on build macros.
 */
#include "AboutPage.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QtGlobal>
#include <thread>

#include "ControlBinder.h"
#include "PanelLayout.h"
#include "engine/Engine.h"

namespace corvane {

namespace {

QString Compiler() {
#if defined(__clang__)
    return QString("Clang ") + __clang_version__;
#elif defined(__GNUC__)
    return QString("GCC ") + __VERSION__;
#else
    return "unknown compiler";
#endif
}

QLabel* PlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps characters such as < or & from being read as rich text, and selection lets
    // the text be copied.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

QGroupBox* AboutPage::MakeLanguageGroup(Controls& c, ControlBinder& binder, QWidget* parent) {
    auto* group = new QGroupBox("Language", parent);
    group->setObjectName("Languagesetting");
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    // charset1 only carries the character set's number for the language files.
    c.charset1.visible = false;
    column->addWidget(MakePanel(binder, {&c.Languagebox, &c.Autolanguage, &c.SpeedButton1, &c.ComboBox5, &c.Fontsize,
                                         &c.charset1}, group));
    group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return group;
}

AboutPage::AboutPage(Engine& engine, ControlBinder& binder, QWidget* parent) : QWidget(parent) {
    setObjectName("AboutPage");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("<h2>Corvane</h2>", this));
    layout->addWidget(PlainLabel(BuildText(), this));
    layout->addWidget(PlainLabel("Lucky imaging of the Moon, the Sun and the planets.", this));
    layout->addWidget(PlainLabel("Documentation: README.md and the docs folder of the source distribution.", this));

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("SystemInfoMemo");
    memo_->setReadOnly(true);
    memo_->setMaximumHeight(120);
    layout->addWidget(memo_);
    layout->addWidget(binder.create(engine.controls().MemoryReport, this));
    layout->addWidget(MakeLanguageGroup(engine.controls(), binder, this));
    layout->addStretch(1);
}

void AboutPage::refresh() {
    // Reads the values afresh on each call, so the memo shows the memory at the moment the page is
    // shown.
    memo_->setPlainText(SystemInfoText(ReadMemoryStatus(), std::thread::hardware_concurrency()));
}

QString AboutPage::BuildText() {
#ifdef NDEBUG
    const char* buildType = "Release";
#else
    const char* buildType = "Debug";
#endif
    // The Qt version compiled against and the one running are both given, because they differ when
    // the program loads another Qt library; __DATE__ is the compile date.
    return QString("Version ") + CORVANE_VERSION + "\nBuilt with " + Compiler() + ", " + buildType + ", Qt " +
           QT_VERSION_STR + " (running on Qt " + qVersion() + "), " + __DATE__;
}

QString AboutPage::SystemInfoText(const MemoryStatus& memory, unsigned cores) {
    QStringList lines;
    // When the status is not valid, one line replaces the two memory lines.
    if (memory.valid) {
        lines << QString("Memory load: %1 %").arg(memory.loadPercent())
              << QString("Free physical memory: %1 MB").arg(memory.availableMb());
    } else {
        lines << "Memory load: not available";
    }
    // std::thread::hardware_concurrency returns 0 when it cannot tell the core count, and that
    // case is shown as "unknown".
    lines << QString("Processor cores: %1").arg(cores == 0 ? QString("unknown") : QString::number(cores));
    return lines.join('\n');
}

}  // namespace corvane
