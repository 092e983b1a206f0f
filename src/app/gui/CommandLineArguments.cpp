// What the window does with the files named on its command line.
#include <QFileInfo>
#include <QPlainTextEdit>

#include <filesystem>
#include <string>

#include "BatchPanel.h"
#include "MainWindow.h"
#include "QtHost.h"
#include "project/BatchFile.h"
#include "project/OlderProject.h"
#include "state/Failure.h"

namespace corvane {

QStringList MainWindow::ReadArgumentList(const QString& file) {
    QStringList names;
    for (const std::string& line : ReadBatchFile(file.toStdString())) {
        if (names.size() == kMaxListedArguments) break;
        names << QString::fromStdString(line).trimmed();
    }
    return names;
}

void MainWindow::openArguments(const QStringList& arguments) {
    if (arguments.isEmpty()) return;
    const QString first = arguments.front();
    auto extensionOf = [](const QString& name) { return QFileInfo(name).suffix().toLower(); };
    auto runBatch = [this](const QString& batch) {
        if (!QFileInfo(batch).isFile()) return;
        try {
            BatchRunner& runner = batchPanel_->runner();
            runner.Load(batch.toStdString());
            // "Run" takes its lines from the editor: the batch is shown there first.
            QStringList lines;
            for (const std::string& line : runner.runList) lines << QString::fromStdString(line);
            batchPanel_->runListEditor().setPlainText(lines.join('\n'));
            batchPanel_->show();
            controls().GravityCentre.checked = true;  // nobody clicks a feature in a batch
            batchPanel_->runBatch();
        } catch (const Failure& f) {
            host_->message(f.title(), f.text());
        }
        refreshAll();
    };
    if (arguments.size() == 1) {
        const QString ext = extensionOf(first);
        if (ext == "csp" || ext == "cfl") {
            // An older project or a frame list, through the project loader.
            const std::filesystem::path path = first.toStdString();
            ProjectOpened opened;
            runLong([&] { opened = LoadProjectClick(context(), path, ext == "csp" ? kOlderProjectType : kFrameListType); });
            Change_TabPages(opened.loaded ? opened.activePage : AlignTab);
            refreshAll();
            return;
        }
        if (ext == "c5b") {
            runBatch(first);
            return;
        }
        if (ext == "cco") {
            // An argument list: its lines replace the arguments, and a batch named first
            // runs. A list that is not there runs nothing.
            if (!QFileInfo(first).isFile()) return;
            QStringList names;
            try {
                names = ReadArgumentList(first);
            } catch (const Failure& f) {
                host_->message(f.title(), f.text());
                return;
            }
            if (!names.isEmpty() && extensionOf(names.front()) == "c5b") runBatch(names.front());
            return;
        }
    }
    // Videos and pictures as a file manager's "Open with" passes them: selected as if
    // chosen in the open dialog.
    QStringList files;
    for (const QString& a : arguments)
        if (QFileInfo(a).isFile()) files << QFileInfo(a).absoluteFilePath();
        else host_->message("Missing file", "non existing file :" + a.toStdString());
    if (!files.isEmpty()) selectFiles(files);
}

}  // namespace corvane
