// The Final tab's mouse: the centre of rotation picked with a click, and the crop
// rectangle dragged out on the image or typed into its four fields.
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ControlBinder.h"
#include "FinalPage.h"
#include "QtHost.h"
#include "engine/Engine.h"
#include "final/FinalControls.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

// While the rotation centre is being picked, a press only sets that centre and leaves the crop
// rectangle alone. Otherwise it starts a new drag at one point, with all four edges at (x, y).
void FinalPage::imagePressed(int x, int y) {
    WaveletWork& w = engine_.wavelet();
    if (w.pickingRotationCentre) {
        PickRotationCentre(engine_.context(), x, y);
        return;
    }
    Controls& c = engine_.controls();
    // A press after a rectangle was already drawn turns cropping on at once; the first drag turns
    // it on only at release.
    if (cropDrawn_) c.Cropping.checked = true;
    crop_.left = crop_.right = x;
    crop_.top = crop_.bottom = y;
    cropDrawn_ = dragging_ = true;
    showImage();
}

void FinalPage::imageMoved(int x, int y) {
    engine_.controls().Statusbartext4.caption = std::to_string(x) + "," + std::to_string(y);
    if (engine_.controls().AdvancedHLS.checked) {
        PointHue(engine_.context(), x, y);
        pointerMoved();
    }
    // Moves without a drag only update the coordinate readout and the hue marker.
    if (!dragging_) return;
    crop_.right = x;
    crop_.bottom = y;
    showCropStatus(x, y);
    showImage();
}

void FinalPage::imageReleased() {
    if (!dragging_) return;
    dragging_ = false;
    // The rectangle is normalised before the fields get its edges: a drag from (50,40) back to
    // (10,20) stores 10..50 by 20..40.
    if (crop_.right < crop_.left) std::swap(crop_.left, crop_.right);
    if (crop_.bottom < crop_.top) std::swap(crop_.top, crop_.bottom);
    Controls& c = engine_.controls();
    c.Cropping.checked = true;
    c.FinalCropXlo.setValue(crop_.left);
    c.FinalCropXhi.setValue(crop_.right);
    c.FinalCropYlo.setValue(crop_.top);
    c.FinalCropYhi.setValue(crop_.bottom);
    for (SpinEdit* edge : {&c.FinalCropXlo, &c.FinalCropXhi, &c.FinalCropYlo, &c.FinalCropYhi}) edge->visible = true;
    showCropStatus(crop_.right, crop_.bottom);
    showImage();
}

void FinalPage::cropFieldChanged() {
    Controls& c = engine_.controls();
    crop_.left = c.FinalCropXlo.intValue();
    crop_.right = c.FinalCropXhi.intValue();
    crop_.top = c.FinalCropYlo.intValue();
    crop_.bottom = c.FinalCropYhi.intValue();
    cropDrawn_ = true;
    showCropStatus(crop_.right, crop_.bottom);
    showImage();
}

void FinalPage::refreshStatus() {
    binder_.refresh();
    host_.showStatus(engine_.controls());
}

// Width and height are absolute distances from the stored left and top, so they stay positive
// while a drag runs up or left of its start.
void FinalPage::showCropStatus(int right, int bottom) {
    engine_.controls().Statusbartext3.caption = "X=" + std::to_string(crop_.left) + " ,Y=" + std::to_string(crop_.top) +
                                                " W=" + std::to_string(std::abs(right - crop_.left)) +
                                                " H=" + std::to_string(std::abs(bottom - crop_.top));
}

void FinalPage::showImage() {
    if (image_.isNull()) {
        imageLabel_->clear();
        return;
    }
    if (!engine_.controls().Cropping.checked || !cropDrawn_) {
        imageLabel_->setPixmap(QPixmap::fromImage(image_));
        return;
    }
    // The rectangle in white, as wide as a displayed pixel.
    QImage shown = image_.copy();
    QPainter p(&shown);
    // scale_ is image pixels per displayed pixel. At a fitted scale of 2.6 the pen is 3 image
    // pixels wide, about one screen pixel after the label shrinks the image.
    p.setPen(QPen(Qt::white, std::max(1.0, std::round(scale_))));
    p.setBrush(Qt::NoBrush);
    // Taking the min and max corners draws the same rectangle during a drag whose right is still
    // left of its start.
    p.drawRect(QRect(QPoint(std::min(crop_.left, crop_.right), std::min(crop_.top, crop_.bottom)),
                     QPoint(std::max(crop_.left, crop_.right), std::max(crop_.top, crop_.bottom))));
    p.end();
    imageLabel_->setPixmap(QPixmap::fromImage(shown));
}

}  // namespace corvane
