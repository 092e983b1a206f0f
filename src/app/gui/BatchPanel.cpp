/*
 * Builds the batch-processing dock: a grid of command buttons that append lines, an editable run
 * list, a read-only scratch list mirroring the state's batchRecording, and buttons to copy, clear,
 * save, load and run. The editor's text and the runner's runList are kept in step by hand:
 * takeRunList copies the editor into the runner before the actions that append to, save or run the
 * list, and showRunList writes the runner's list back afterwards. A Failure thrown while saving or
 * loading is shown through the host's message.
 */
#include "BatchPanel.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/Failure.h"

namespace corvane {

namespace {

// The command buttons and the text each appends.
const std::pair<const char*, const char*> kCommands[] = {
    {"SELECT", "SELECT "},       {"PAUSE", "PAUSE "},         {"LOADCAP", "LOADCAP "},
    {"ALIGN", "ALIGN"},          {"LIMIT", "LIMIT"},          {"CREATEREF", "CREATEREF"},
    {"SAVEPROJECT", "SAVEPROJECT"}, {"OPTIMIZE/STACK", "OPTIMIZE_STACK"}, {"STACK", "STACK"},
    {"SAVESTACK", "SAVESTACK "}, {"LOADWVS", "LOADWVS "},     {"SAVEWAVELET", "SAVEWAVELET "},
    {"REALIGN", "REALIGN"},      {"OPTIMIZE", "OPTIMIZE "},
};

const char* kFilter = "Corvane 5 batchfile (*.c5b)";

}  // namespace

BatchPanel::BatchPanel(Context& ctx, QWidget* parent)
    : QDockWidget("Batch processing", parent), ctx_(ctx), runner_(ctx) {
    setObjectName("BatchPanel");
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);

    auto* commands = new QGroupBox("Commands", body);
    auto* grid = new QGridLayout(commands);
    int i = 0;
    for (const auto& [caption, text] : kCommands) {
        auto* b = new QPushButton(caption, commands);
        b->setObjectName(QString("Batch_") + caption);
        // The appended text is copied into a std::string so each lambda holds its own line.
        const std::string line = text;
        // The editor is read first, so hand edits survive the append and the rewrite of the editor
        // that follows.
        connect(b, &QPushButton::clicked, this, [this, line] {
            takeRunList();
            runner_.AppendCommand(line);
            showRunList();
        });
        // Three buttons per row: the button at index i goes to row i / 3 and column i % 3, so the
        // 14 commands fill rows 0 to 4, with two in the last row.
        grid->addWidget(b, i / 3, i % 3);
        ++i;
    }
    layout->addWidget(commands);

    auto* lists = new QHBoxLayout;
    runList_ = new QPlainTextEdit(body);
    runList_->setObjectName("BatchProcess");
    scratch_ = new QPlainTextEdit(body);
    scratch_->setObjectName("BatchMemo");
    scratch_->setReadOnly(true);
    lists->addWidget(runList_, 2);
    lists->addWidget(scratch_, 1);
    layout->addLayout(lists, 1);

    auto* buttons = new QHBoxLayout;
    // Returns the button so that RUN can be renamed and made checkable after it is created.
    auto add = [&](const char* caption, auto handler) {
        auto* b = new QPushButton(caption, body);
        b->setObjectName(QString("Batch_") + caption);
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addWidget(b);
        return b;
    };
    add("Copy ->", [this] {
        runner_.CopyScratch();
        showRunList();
    });
    add("Clear", [this] {
        runner_.ClearScratch();
        refresh();
    });
    add("Clear batch", [this] {
        runner_.ClearRunList();
        showRunList();
    });
    add("Save", [this] {
        takeRunList();
        const QString name = QFileDialog::getSaveFileName(this, "Save batch", QString(), kFilter);
        if (name.isEmpty()) return;
        try {
            runner_.Save(name.toStdString());
        } catch (const Failure& f) {
            ctx_.host.message(f.title(), f.text());
        }
    });
    add("Load", [this] {
        const QString name = QFileDialog::getOpenFileName(this, "Load batch", QString(), kFilter);
        if (name.isEmpty()) return;
        try {
            runner_.Load(name.toStdString());
        } catch (const Failure& f) {
            ctx_.host.message(f.title(), f.text());
        }
        // The list is shown even when loading failed, so the editor matches whatever the runner
        // holds.
        showRunList();
    });
    run_ = add("RUN", [this] { runBatch(); });
    run_->setObjectName("batchrun");
    // Checkable so that refresh can show through the checked state whether the runner is pressed.
    run_->setCheckable(true);
    layout->addLayout(buttons);
    setWidget(body);
    refresh();
}

void BatchPanel::takeRunList() {
    // Blank or whitespace-only lines are dropped; other lines are kept untrimmed.
    runner_.runList.clear();
    const QStringList lines = runList_->toPlainText().split('\n');
    for (const QString& line : lines)
        if (!line.trimmed().isEmpty()) runner_.runList.push_back(line.toStdString());
}

void BatchPanel::showRunList() {
    QStringList lines;
    for (const std::string& line : runner_.runList) lines << QString::fromStdString(line);
    runList_->setPlainText(lines.join('\n'));
}

void BatchPanel::refresh() {
    QStringList lines;
    for (const std::string& line : ctx_.state.batchRecording) lines << QString::fromStdString(line);
    // Text is replaced only when it differs, because setPlainText resets the cursor and scrolling
    // on every call.
    if (scratch_->toPlainText() != lines.join('\n')) scratch_->setPlainText(lines.join('\n'));
    run_->setText(QString::fromStdString(runner_.runCaption()));
    run_->setChecked(runner_.runPressed());
}

BatchStatus BatchPanel::runBatch() {
    takeRunList();
    // A line without a file asks for it as the button would.
    runner_.chooseFile = [this](const std::string& word) {
        const bool save = word.rfind("SAVE", 0) == 0;
        const QString name = save ? QFileDialog::getSaveFileName(this, QString::fromStdString(word))
                                  : QFileDialog::getOpenFileName(this, QString::fromStdString(word));
        return name.toStdString();
    };
    const BatchStatus status = runner_.Run();
    refresh();
    // afterRun is optional and is called with the same status that is returned, after the panel
    // has refreshed.
    if (afterRun) afterRun(status);
    return status;
}

}  // namespace corvane
