/*
 * A floating dock that resamples a copied picture with ResizeBitmap and shows the result in a
 * scroll area. toggle copies the source and seeds the size fields from it. SetImageResizing reads
 * the ratio, filter, size and flip controls into a ResizeRequest, keeps the resized and unflipped
 * bitmaps, and writes the new size back into the fields and the Imagesize caption. The binder's
 * callbacks rerun SetImageResizing and then call changed. saveShrink writes the current resized
 * bitmap to a file named through the replaceable chooseFile.
 */
#include "ResizePanel.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ControlBinder.h"
#include "FileDialogs.h"
#include "PanelLayout.h"
#include "engine/Engine.h"
#include "final/ResizeImage.h"
#include "input/ImageExport.h"

namespace corvane {

ResizePanel::ResizePanel(Engine& engine, ControlBinder& binder, QWidget* parent)
    : QDockWidget("Resize", parent), engine_(engine) {
    setObjectName("ResizeImage_Panel");
    Controls& c = engine.controls();
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    QWidget* settings = MakePanel(binder,
                                  {&c.ResizeImage_group, &c.ResizeFilters, &c.ImageSizeX, &c.ImageSizey,
                                   &c.SpTBXButton24, &c.ResizeFlipx, &c.ResizeFlipy, &c.Imagesize, &c.Saveshrink,
                                   &c.Shrinktooriginal},
                                  body);
    settings->setMaximumWidth(260);
    auto* column = new QVBoxLayout;
    column->addWidget(settings);
    column->addStretch(1);
    row->addLayout(column);
    scroll_ = new QScrollArea(body);
    image_ = new QLabel;
    image_->setObjectName("ResizeImage");
    scroll_->setWidget(image_);
    row->addWidget(scroll_, 1);
    setWidget(body);
    resize(710, 415);

    // Every trigger below reruns the resize first and only then calls changed.
    const auto again = [this] {
        SetImageResizing();
        changed();
    };
    for (const char* name : {"ResizeImage_group", "ResizeFilters", "ResizeFlipx", "ResizeFlipy"})
        binder.onUserChange(name, again);
    // The flag is raised only around this one resize, so the typed ImageSizeX and ImageSizey
    // values are used here, and every other trigger resizes by the ratio item.
    binder.onClick("SpTBXButton24", [this, again] {
        fromFields_ = true;
        again();
        fromFields_ = false;
    });
    binder.onClick("Shrinktooriginal", [this, again] {
        // The resize that follows also copies this item into CopyResize.
        engine_.controls().ResizeImage_group.itemIndex = 4;  // 100 %
        again();
    });
    binder.onClick("Saveshrink", [this] { saveShrink(); });
    // chooseFile can be replaced, and saveShrink returns at once while it is empty.
    chooseFile = [this](const FileRequest& request) { return RunFileDialog(this, request, "Resize_SaveDialog"); };
}

// A visible panel only hides. A null source leaves source_ as an empty bitmap.
void ResizePanel::toggle(const Bitmap24* source) {
    if (isVisible()) {
        hide();
        return;
    }
    Controls& c = engine_.controls();
    source_ = source ? *source : Bitmap24();
    // The ratio chosen last, kept while the panel was closed.
    c.ResizeImage_group.itemIndex = c.CopyResize.itemIndex;
    // The fields start at the source size. A successful SetImageResizing then overwrites them with
    // the resized size.
    c.ImageSizeX.setValue(source_.width());
    c.ImageSizey.setValue(source_.height());
    c.Imagesize.caption = "Imagesize: " + std::to_string(source_.width()) + "x" + std::to_string(source_.height());
    setFloating(true);
    show();
    raise();
    SetImageResizing();
}

bool ResizePanel::SetImageResizing() {
    Controls& c = engine_.controls();
    // CopyResize keeps the ratio item, so toggle can restore it when the panel is opened again.
    c.CopyResize.itemIndex = c.ResizeImage_group.itemIndex;
    ResizeRequest r;
    r.ratioItem = c.ResizeImage_group.itemIndex;
    r.filterItem = c.ResizeFilters.itemIndex;
    r.useSizeFields = fromFields_;
    r.fieldWidth = c.ImageSizeX.intValue();
    r.fieldHeight = c.ImageSizey.intValue();
    r.flipX = c.ResizeFlipx.checked;
    r.flipY = c.ResizeFlipy.checked;
    // ResizeBitmap returns a message when it refuses. The message is shown, and the caption, the
    // fields and the picture are not updated.
    if (const auto refused = ResizeBitmap(source_, r, resized_, unflipped_)) {
        engine_.context().host.message("Error", *refused);
        return false;
    }
    c.Imagesize.caption = "Imagesize: " + std::to_string(resized_.width()) + "x" + std::to_string(resized_.height());
    c.ImageSizeX.setValue(resized_.width());
    c.ImageSizey.setValue(resized_.height());
    showResized();
    return true;
}

void ResizePanel::showResized() {
    if (resized_.empty()) {
        image_->clear();
        return;
    }
    // The QImage wraps resized_'s buffer without copying and uses the bitmap's stride as its line
    // length. copy() detaches the pixels before the pixmap is made.
    const QImage picture(resized_.data(), resized_.width(), resized_.height(),
                         static_cast<qsizetype>(resized_.stride()), QImage::Format_BGR888);
    image_->setPixmap(QPixmap::fromImage(picture.copy()));
    // Sizing the label to the picture lets the scroll area scroll over the full image.
    image_->resize(resized_.width(), resized_.height());
}

void ResizePanel::saveShrink() {
    if (!chooseFile) return;
    Context& ctx = engine_.context();
    // The index returned follows the order of these three filters and is passed on to
    // SaveResizedImage.
    const auto [file, filter] =
        chooseFile({"Save resized image", "Bitmap (*.bmp);;Jpeg (*.jpg);;8->16 bit converted PNG(*.png)", true,
                    QString::fromStdString(SaveTargetFolder(ctx).string()),
                    QString::fromStdString(ProposedSaveName(ctx))});
    if (file.isEmpty() || filter < 0) return;
    SaveResizedImage(ctx, resized_, filter, file.toStdString());
    changed();
}

}  // namespace corvane
