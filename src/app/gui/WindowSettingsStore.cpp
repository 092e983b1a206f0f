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
    // A window not yet on the screen has no place of its own: the stored one is kept.
    WindowPlacement placement = storedPlacement_;
    if (shown_) {
        placement.showCmd = isMaximized() ? "3" : "1";
        // The frame's corner and the window's size, as move() and resize() take them back.
        const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
        const QPoint corner = isMaximized() || isMinimized() ? normal.topLeft() : pos();
        placement.normPos = NormPosText({corner.x(), corner.y(), normal.width(), normal.height()});
    }
    try {
        SaveWindowSettings(settingsFile(), controls(), placement);
    } catch (const Failure&) {
        // A settings file that cannot be written costs only the settings of this run; the
        // registry store has already said that the configuration folder is not writable.
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    shown_ = true;
    QMainWindow::showEvent(event);
}

void MainWindow::applyPlacement(const WindowPlacement& placement) {
    storedPlacement_ = placement;
    if (placement.showCmd == "3") {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    std::vector<ScreenRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->availableGeometry();
        screens.push_back({r.left(), r.top(), r.width(), r.height()});
    }
    if (const auto bounds = PlacementBounds(placement, screens)) {
        move(bounds->left, bounds->top);
        resize(bounds->width, bounds->height);
    }
}

}  // namespace corvane
