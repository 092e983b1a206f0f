/*
 * Builds and runs a modal QFileDialog from either a title and filter list or a FileRequest. It
 * returns the chosen path with the index of the name filter it was chosen under. The list form
 * joins its filters with ";;" and forwards initialFilter -1. The request form splits them back
 * into separate filters. NameFilterIndex maps the filter text the dialog gives back to its
 * position in that list.
 */
#include "FileDialogs.h"

#include <QFileDialog>

namespace corvane {

std::pair<QString, int> RunFileDialog(QWidget* parent, const QString& title, const QStringList& filters, bool save,
                                      const QString& folder, const QString& proposedName, const QString& objectName) {
    return RunFileDialog(parent, FileRequest{title, filters.join(";;"), save, folder, proposedName, -1}, objectName);
}

std::pair<QString, int> RunFileDialog(QWidget* parent, const FileRequest& request, const QString& objectName) {
    const QStringList filters = request.filters.split(";;");
    const bool save = request.save;
    const QString& proposedName = request.proposedName;
    QFileDialog dialog(parent, request.title, request.folder);
    if (!objectName.isEmpty()) dialog.setObjectName(objectName);
    dialog.setNameFilters(filters);
    // An index outside 0 to size-1, such as -1, leaves the dialog on its own default filter.
    if (request.initialFilter >= 0 && request.initialFilter < filters.size())
        dialog.selectNameFilter(filters[request.initialFilter]);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!proposedName.isEmpty()) dialog.selectFile(proposedName);
    // A cancel, or an accept with no file selected, gives an empty name and -1.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {QString(), -1};
    return {dialog.selectedFiles().front(), NameFilterIndex(filters, dialog.selectedNameFilter())};
}

int NameFilterIndex(const QStringList& filters, const QString& selected) {
    // simplified() trims the ends and collapses inner whitespace runs to one space on both sides,
    // so "PNG  (*.png)" matches "PNG (*.png)".
    const QString wanted = selected.simplified();
    for (int i = 0; i < filters.size(); ++i)
        if (filters[i].simplified() == wanted) return i;
    return -1;
}

QStringList ImageSaveFilters() {
    return {"BMP (8BIT*RGB) (*.bmp)", "JPEG(8BIT*RGB) (*.jpg)", "FIT (16BIT) RGB separate (*.fit)",
            "TIFF(16BIT *RGB) (*.tif)", "PNG (16BIT*RGB) (*.png)"};
}

}  // namespace corvane
