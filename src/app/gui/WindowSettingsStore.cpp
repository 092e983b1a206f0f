// The window's stored settings and placement.
#include <QAction>
#include <QGuiApplication>
#include <QScreen>

#include "MainWindow.h"
#include "QtHost.h"
#include "state/Failure.h"

namespace corvane {

std::filesystem::path MainWindow::settingsFile() const { return engine_->paths().settingsFolder / "corvane.ini"; }

void MainWindow::saveSettings() {
    WindowPlacement placement;
    placement.showCmd = isMaximized() ? "3" : "1";
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    placement.normPos = NormPosText({normal.left(), normal.top(), normal.width(), normal.height()});
    try {
        SaveWindowSettings(settingsFile(), controls(), placement);
    } catch (const Failure&) {
        // A settings file that cannot be written costs only the settings of this run; the
        // registry store has already said that the configuration folder is not writable.
    }
}

void MainWindow::applyPlacement(const WindowPlacement& placement) {
    if (placement.showCmd == "3") {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    std::vector<ScreenRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->availableGeometry();
        screens.push_back({r.left(), r.top(), r.width(), r.height()});
    }
    if (const auto bounds = PlacementBounds(placement, screens))
        setGeometry(bounds->left, bounds->top, bounds->width, bounds->height);
}

}  // namespace corvane
