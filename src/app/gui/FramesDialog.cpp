/*
 * Extends Qt's own file dialog with a preview column. Each change of the highlighted entry runs
 * showPreview(), which asks PreviewFile for a bitmap and texts and fills two labels. chosenType()
 * reports the position of the selected name filter.
 */
#include "FramesDialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "input/OpenPreview.h"

namespace corvane {

FramesDialog::FramesDialog(const QStringList& filters, QWidget* parent) : QFileDialog(parent, "Open file(s)") {
    setObjectName("OpenDialog1");
    // Only the non-native dialog has a Qt layout that the preview column can be added to.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setNameFilters(filters);

    box_ = new QLabel(this);
    box_->setObjectName("PreviewBox");
    box_->setFixedSize(kPreviewSide, kPreviewSide);
    box_->setAlignment(Qt::AlignCenter);
    box_->setFrameShape(QFrame::StyledPanel);
    info_ = new QLabel(this);
    info_->setObjectName("PreviewInfo");
    info_->setFixedWidth(kPreviewSide);
    info_->setWordWrap(true);

    auto* column = new QVBoxLayout;
    column->addWidget(box_);
    column->addWidget(info_);
    column->addStretch();
    // Qt's own dialog lays itself out in a grid: the preview becomes a column on the right.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addLayout(column, 0, grid->columnCount(), grid->rowCount(), 1);
    else if (layout())
        layout()->addItem(column);

    connect(this, &QFileDialog::currentChanged, this, &FramesDialog::showPreview);
}

int FramesDialog::chosenType() const {
    // indexOf gives −1 for no match, which becomes 0.
    return static_cast<int>(nameFilters().indexOf(selectedNameFilter())) + 1;
}

void FramesDialog::showPreview(const QString& path) {
    box_->clear();
    info_->clear();
    info_->setToolTip(QString());
    // Cleared first, so a folder or a missing file leaves the preview blank.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;

    // A wide string keeps non-ASCII paths intact when they become a filesystem path.
    const FilePreview preview = PreviewFile(std::filesystem::path(path.toStdWString()));
    info_->setText(QString::fromStdString(preview.info));
    info_->setToolTip(QString::fromStdString(preview.detail));
    const Bitmap24& b = preview.bitmap;
    if (b.empty()) return;
    // Wraps the bitmap's pixels without copying, so the image must not outlive the bitmap.
    const QImage image(b.data(), b.width(), b.height(), static_cast<qsizetype>(b.stride()), QImage::Format_BGR888);
    // scaled() makes its own copy while the bitmap is still alive.
    box_->setPixmap(QPixmap::fromImage(
        image.scaled(box_->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace corvane
