#pragma once
#include <QFileDialog>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QLabel;
QT_END_NAMESPACE

namespace corvane {

// The frame-selection open dialog: Qt's own file dialog (the same on every platform)
// with a preview of the highlighted file beside the list: its first frame scaled to the
// box ("PreviewBox") and a line of information ("PreviewInfo"). Several files may be
// chosen; the type is the index of the chosen name filter.
class FramesDialog : public QFileDialog {
    Q_OBJECT
public:
    // `filters` are the nine file types in dialog order.
    FramesDialog(const QStringList& filters, QWidget* parent = nullptr);

    // The chosen file type: 1-based index of the selected name filter (0 when none).
    int chosenType() const;

    // Shows the preview of a file; a folder or an empty path clears it.
    void showPreview(const QString& path);

    static constexpr int kPreviewSide = 240;

private:
    QLabel* box_ = nullptr;
    QLabel* info_ = nullptr;
};

}  // namespace corvane
