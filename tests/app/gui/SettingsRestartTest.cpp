// The window's settings survive a restart: changed through the widgets, found again in a
// new window object.
#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include "WindowFixture.h"
#include "state/IniFile.h"

namespace corvane::test {
namespace {

class SettingsRestartTest : public MainWindowTest {
protected:
    // A second window over the same stores, as a new run of the program would make.
    std::unique_ptr<MainWindow> restart() {
        window.reset();
        Engine::Paths paths;
        paths.registryFile = dir / "config/registry.ini";
        paths.recentFile = dir / "config/MRU.ini";
        paths.workingFolder = dir.path();
        paths.settingsFolder = dir / "config";
        auto w = std::make_unique<MainWindow>(paths);
        w->host().setMessageSink([this](const std::string& t, const std::string& m) { messages.push_back(t + ": " + m); });
        return w;
    }
    template <typename W>
    W* widget(MainWindow& w, const char* name) {
        W* found = w.findChild<W*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);  // as a choice made by hand
}

void SetSpin(QWidget* w, double v) {
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) d->setValue(v);
    else if (auto* i = qobject_cast<QSpinBox*>(w)) i->setValue(static_cast<int>(v));
}

double SpinValue(QWidget* w) {
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) return d->value();
    if (auto* i = qobject_cast<QSpinBox*>(w)) return i->value();
    return -1;
}

TEST_F(SettingsRestartTest, ChangedSettingsAreFoundAgainAfterARestart) {
    // The first start wrote the settings file at once, with the defaults.
    IniFile first(dir / "config/corvane.ini");
    ASSERT_TRUE(first.load());
    EXPECT_EQ(first.getString("Form", "Processarea.Text"), "512");

    widget<QCheckBox>(*window, "Trackobject")->click();          // on → off
    widget<QCheckBox>(*window, "Misalignwarning")->click();      // on → off
    widget<QCheckBox>(*window, "Colourstack")->click();          // off → on
    widget<QCheckBox>(*window, "Holdprocesarea")->click();       // off → on
    Choose(widget<QComboBox>(*window, "Processarea"), 1);  // 1024
    Choose(widget<QComboBox>(*window, "debayergroup"), 0);  // GR
    Choose(widget<QComboBox>(*window, "QualityMethodCombo"), 2);
    SetSpin(widget<QWidget>(*window, "SearchArea"), 5);
    SetSpin(widget<QWidget>(*window, "ResampleSpin"), 2.5);
    widget<QAction>(*window, "Previewzoom")->setChecked(true);
    window->move(40, 30);
    window->resize(900, 700);

    // The registry store keeps some options' last values as well.
    EXPECT_EQ(window->context().registry.readString("Settings", "Misalignwarning"), "0");
    EXPECT_EQ(window->context().registry.readString("Settings", "usecolour"), "1");
    EXPECT_EQ(window->context().registry.readString("Settings", "SearchArea"), "5");

    QApplication::processEvents();
    const QRect placed = window->geometry();
    auto again = restart();
    EXPECT_FALSE(widget<QCheckBox>(*again, "Misalignwarning")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>(*again, "Colourstack")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>(*again, "Trackobject")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>(*again, "Holdprocesarea")->isChecked());
    EXPECT_EQ(widget<QComboBox>(*again, "Processarea")->currentText(), "1024");
    EXPECT_EQ(again->state().area.areaWidth, 1024);
    EXPECT_EQ(widget<QComboBox>(*again, "debayergroup")->currentIndex(), 0);
    EXPECT_EQ(widget<QComboBox>(*again, "QualityMethodCombo")->currentIndex(), 2);
    EXPECT_EQ(again->controls().Currentquality.caption, "Current Filter: Compress");
    EXPECT_EQ(SpinValue(widget<QWidget>(*again, "SearchArea")), 5);
    EXPECT_DOUBLE_EQ(SpinValue(widget<QWidget>(*again, "ResampleSpin")), 2.5);
    EXPECT_TRUE(widget<QAction>(*again, "Previewzoom")->isChecked());
    // The same place and size, cut at the screen's edges (never below the window's least).
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(again->width(), std::max(again->minimumWidth(), std::min(placed.width(), screen.right() + 1 - 40)));
    EXPECT_EQ(again->height(), std::max(again->minimumHeight(), std::min(placed.height(), screen.bottom() + 1 - 30)));
    EXPECT_EQ(again->pos(), QPoint(40, 30));
    EXPECT_TRUE(messages.empty());

    // Without "Hold settings" the processing area starts at 512 again.
    widget<QCheckBox>(*again, "Holdprocesarea")->click();
    again.reset();
    auto third = restart();
    EXPECT_EQ(widget<QComboBox>(*third, "Processarea")->currentText(), "512");
}

TEST_F(SettingsRestartTest, AWindowNeverShownKeepsTheStoredPlace) {
    // A first start whose window never reached the screen stores no place of its own.
    window.reset();
    std::filesystem::remove(dir / "config/corvane.ini");
    restart().reset();
    IniFile first(dir / "config/corvane.ini");
    ASSERT_TRUE(first.load());
    EXPECT_EQ(first.getString("Form", "NormPos"), "0");
    EXPECT_EQ(first.getString("Form", "ShowCmd"), "0");
    // A place stored by a shown window survives a start that never showed one.
    auto shown = restart();
    shown->show();
    shown->move(70, 60);
    shown.reset();
    restart().reset();
    auto again = restart();
    again->show();
    EXPECT_EQ(again->pos(), QPoint(70, 60));
}

TEST_F(SettingsRestartTest, AMaximisedWindowStartsMaximisedAndBoundsOffTheScreensAreIgnored) {
    window.reset();
    {
        IniFile ini(dir / "config/corvane.ini");
        ini.load();
        ini.set("Form", "ShowCmd", "3");
        ini.set("Form", "NormPos", "20,20,500,400");
        ini.save();
    }
    auto w = restart();
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    w.reset();
    {
        IniFile ini(dir / "config/corvane.ini");
        ini.load();
        ini.set("Form", "ShowCmd", "1");
        ini.set("Form", "NormPos", "90000,90000,91000,91000");
        ini.save();
    }
    w = restart();
    EXPECT_FALSE(w->windowState() & Qt::WindowMaximized);
    EXPECT_LT(w->geometry().left(), 90000);
}

}  // namespace
}  // namespace corvane::test
