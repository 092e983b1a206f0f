#pragma once
#include <QApplication>
#include <QByteArray>

namespace corvane::test {

// The one QApplication of a GUI test program, on Qt's offscreen platform so that the
// tests need no display.
inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "corvane-gui-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace corvane::test
