#pragma once
#include <QString>
#include <QStringList>
#include <utility>

class QWidget;

namespace corvane {

// Runs a file dialog (save or open) over `parent` and returns the file chosen and the
// index of the name filter it was chosen under; an empty name and -1 when cancelled.
// The dialog carries `objectName` while it is open, starts in `folder` with
// `proposedName` filled in.
std::pair<QString, int> RunFileDialog(QWidget* parent, const QString& title, const QStringList& filters, bool save,
                                      const QString& folder, const QString& proposedName = {},
                                      const QString& objectName = {});

// What a file dialog is asked for: title, name filters (";;"-separated), save or open,
// the folder it starts in, the name it proposes and the filter it starts on (-1: the first).
struct FileRequest {
    QString title;
    QString filters;
    bool save = false;
    QString folder;
    QString proposedName;
    int initialFilter = -1;
};

// Runs the dialog of a request; as RunFileDialog.
std::pair<QString, int> RunFileDialog(QWidget* parent, const FileRequest& request, const QString& objectName = {});

// The five types the wavelet result and the final image are saved as, in the order of
// their save-type enumerations.
QStringList ImageSaveFilters();

// The index of the dialog's chosen name filter in `filters`, compared with the spaces
// simplified (the dialog may give it back so); −1 when it is none of them.
int NameFilterIndex(const QStringList& filters, const QString& selected);

}  // namespace corvane
