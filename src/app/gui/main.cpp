// corvane: the main window.
#include <QApplication>
#include <QStringList>

#include "MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corvane");
    corvane::MainWindow window;
    window.show();
    // Arguments after the program name are opened once the window is shown, before the event loop
    // starts.
    window.openArguments(QApplication::arguments().mid(1));
    return app.exec();
}
