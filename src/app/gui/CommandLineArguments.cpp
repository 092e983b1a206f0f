// What the window does with the files named on its command line.
#include <QFileInfo>

#include "BatchPanel.h"
#include "MainWindow.h"
#include "QtHost.h"
#include "project/BatchFile.h"
#include "state/Failure.h"

namespace corvane {

void MainWindow::openArguments(const QStringList& arguments) {
    if (arguments.isEmpty()) return;
    const QString first = arguments.front();
    const QString ext = QFileInfo(first).suffix().toLower();
    std::string batch;
    if (arguments.size() == 1 && ext == "csp") {
        host_->message("Project", "Opening projects (.csp) is not available yet: " + first.toStdString());
        return;
    }
    if (arguments.size() == 1 && ext == "c5b") {
        batch = first.toStdString();
    } else if (arguments.size() == 1 && ext == "cco") {
        // An argument list: its first line names the batch to run.
        if (!QFileInfo(first).isFile()) return;
        try {
            const auto names = ReadBatchFile(first.toStdString());
            if (!names.empty() && QFileInfo(QString::fromStdString(names.front())).suffix().toLower() == "c5b")
                batch = names.front();
        } catch (const Failure& f) {
            host_->message(f.title(), f.text());
        }
    } else {
        // A frame list, or videos and pictures as a file manager's "Open with" passes them:
        // selected as if chosen in the open dialog.
        QStringList files;
        for (const QString& a : arguments)
            if (QFileInfo(a).isFile()) files << QFileInfo(a).absoluteFilePath();
            else host_->message("Missing file", "non existing file :" + a.toStdString());
        if (!files.isEmpty()) selectFiles(files);
        return;
    }
    if (batch.empty() || !QFileInfo(QString::fromStdString(batch)).isFile()) return;
    try {
        batchPanel_->runner().Load(batch);
        batchPanel_->show();
        controls().GravityCentre.checked = true;  // nobody clicks a feature in a batch
        batchPanel_->runBatch();
    } catch (const Failure& f) {
        host_->message(f.title(), f.text());
    }
    refreshAll();
}

}  // namespace corvane
