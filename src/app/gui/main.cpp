// corvane: the main window.
#include <QApplication>
#include <QFileInfo>

#include "BatchPanel.h"
#include "MainWindow.h"
#include "QtHost.h"
#include "project/BatchFile.h"
#include "state/Failure.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corvane");
    corvane::MainWindow window;
    window.show();

    // One argument: a frame list opens as the frame source; an argument list (".cco") or a
    // batch file (".c5b") runs its batch in the window; a project (".csp") waits for the
    // project loader.
    if (argc == 2) {
        const QString arg = QString::fromLocal8Bit(argv[1]);
        const QString ext = QFileInfo(arg).suffix().toLower();
        std::string batch;
        if (ext == "cfl") {
            window.selectFiles({arg});
        } else if (ext == "csp") {
            window.host().message("Project", "Opening projects (.csp) is not available yet: " + arg.toStdString());
        } else if (ext == "c5b") {
            batch = arg.toStdString();
        } else if (ext == "cco" && QFileInfo(arg).isFile()) {
            try {
                const auto names = corvane::ReadBatchFile(arg.toStdString());
                if (!names.empty() && QFileInfo(QString::fromStdString(names.front())).suffix().toLower() == "c5b")
                    batch = names.front();
            } catch (const corvane::Failure& f) {
                window.host().message(f.title(), f.text());
            }
        }
        if (!batch.empty() && QFileInfo(QString::fromStdString(batch)).isFile()) {
            corvane::BatchPanel& panel = window.batchPanel();
            try {
                panel.runner().Load(batch);
                panel.show();
                window.controls().GravityCentre.checked = true;  // nobody clicks a feature in a batch
                panel.runBatch();
            } catch (const corvane::Failure& f) {
                window.host().message(f.title(), f.text());
            }
            window.refreshAll();
        }
    }
    return app.exec();
}
