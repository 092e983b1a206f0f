#pragma once
#include <QDockWidget>
#include <functional>

#include "project/BatchRunner.h"

class QPlainTextEdit;
class QPushButton;

namespace corvane {

// "Batch processing": the run list, the scratch list of what was done by hand, the command
// buttons that append a line, "Copy ->", "Clear", "Clear batch", "Save", "Load" and
// "Run" ("Continue" after a PAUSE). The run goes through the same operations as the
// buttons of the tabs; `afterRun` lets the window show the result.
class BatchPanel : public QDockWidget {
    Q_OBJECT
public:
    BatchPanel(Context& ctx, QWidget* parent = nullptr);

    BatchRunner& runner() { return runner_; }
    QPlainTextEdit& runListEditor() { return *runList_; }
    QPlainTextEdit& scratchEditor() { return *scratch_; }
    QPushButton& runButton() { return *run_; }
    std::function<void(BatchStatus)> afterRun;

    // Shows the scratch list (what the operations recorded).
    void refresh();
    // "Run".
    BatchStatus runBatch();

private:
    void takeRunList();  // editor → runner
    void showRunList();  // runner → editor
    Context& ctx_;
    BatchRunner runner_;
    QPlainTextEdit* runList_ = nullptr;
    QPlainTextEdit* scratch_ = nullptr;
    QPushButton* run_ = nullptr;
};

}  // namespace corvane
