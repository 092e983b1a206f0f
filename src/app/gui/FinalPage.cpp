/*
 * Builds the Final tab: a scroll box showing the final image at 1:1 or fitted, a small overview
 * outlining the visible part, and a side column of bound controls in rotation, HSL and crop
 * groups. Control changes run engine operations on the shared context and then refresh().
 * refresh() converts the wavelet stage's final bitmap into image_, redraws it, resizes the
 * overview and reapplies the view. applyView sets scale_ and the label size, then Final_scrollhorz
 * maps the scroll positions onto the overview outline. Saving and copying use crop_, which the
 * mouse handlers and crop fields keep.
 */
#include "FinalPage.h"

#include <cstdlib>

#include <QClipboard>
#include <QDial>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "ControlBinder.h"
#include "FileDialogs.h"
#include "PanelLayout.h"
#include "QtHost.h"
#include "engine/Engine.h"
#include "final/FinalClipboard.h"
#include "final/FinalControls.h"
#include "input/ImageExport.h"
#include "state/Rounding.h"

namespace corvane {

namespace {

// The overview's longer side; setImage derives the shorter side from it.
constexpr int kOverviewSide = 150;
// The margin the fitted view leaves inside the scroll box.
constexpr int kFitMargin = 30;

// A titled group of the records' widgets with their captions.
QWidget* MakeGroup(const QString& title, const QList<Control*>& records, ControlBinder& binder, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(2, 2, 2, 2);
    column->addWidget(MakePanel(binder, records, group));
    return group;
}

// The bitmap's rows are wrapped as BGR with its own stride, then copy() gives the QImage its own
// pixels, so it outlives the bitmap. An empty bitmap gives a null image.
QImage ToQImage(const Bitmap24& bitmap) {
    if (bitmap.empty()) return {};
    return QImage(bitmap.data(), bitmap.width(), bitmap.height(), static_cast<qsizetype>(bitmap.stride()),
                  QImage::Format_BGR888)
        .copy();
}

}  // namespace

FinalOverview::FinalOverview(QWidget* parent) : QWidget(parent) {
    setObjectName("Final_overview");
    setFixedSize(kOverviewSide, kOverviewSide);
}

void FinalOverview::setImage(const QImage& image) {
    image_ = image;
    if (!image.isNull()) {
        // The longer side gets 150 pixels, the other its share.
        const int w = image.width(), h = image.height();
        const int longer = std::max(w, h), shorter = std::min(w, h);
        // Example: a 3000x2000 image gives 2000*150/3000 = 100, so the overview is 150x100. max(1,
        // ...) keeps a very thin image from getting a zero side.
        const int other = std::max(1, RoundInt(double(shorter) * kOverviewSide / longer));
        setFixedSize(w >= h ? kOverviewSide : other, w >= h ? other : kOverviewSide);
    }
    update();
}

void FinalOverview::setVisibleRect(const QRect& rect) {
    visible_ = rect;
    update();
}

void FinalOverview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (image_.isNull()) return;
    // The image is stretched to the widget's rectangle, which setImage sized to the image's aspect
    // ratio.
    p.drawImage(rect(), image_);
    p.setPen(Qt::white);
    p.setBrush(Qt::NoBrush);
    // Qt outlines include the far edge, the rectangle's right and bottom do not.
    if (!visible_.isEmpty()) p.drawRect(visible_.adjusted(0, 0, -1, -1));
}

FinalPage::FinalPage(Engine& engine, ControlBinder& binder, QtHost& host, QWidget* parent)
    : QWidget(parent), engine_(engine), host_(host), binder_(binder) {
    setObjectName("FinalPage");
    Controls& c = engine.controls();

    scrollBox_ = new QScrollArea(this);
    scrollBox_->setObjectName("ScrollBox_Final");
    // The box is not resizable, so the label keeps the size applyView gives it, and the box
    // scrolls when the label is larger than the viewport.
    scrollBox_->setWidgetResizable(false);
    // A fitted or small image sits in the middle of the box.
    scrollBox_->setAlignment(Qt::AlignCenter);
    imageLabel_ = new QLabel;
    imageLabel_->setObjectName("Rotate_Image");
    // Scaled contents draws the pixmap at the label's size, which is how the fitted view shrinks
    // the image.
    imageLabel_->setScaledContents(true);
    // The mouse on the image (centre picking, the crop rubber band, the hue marker) comes
    // with the rotation and crop panels.
    scrollBox_->setWidget(imageLabel_);
    imageLabel_->installEventFilter(this);
    // Tracking delivers moves with no button held, which imageMoved needs for the coordinate
    // readout and the hue marker.
    imageLabel_->setMouseTracking(true);
    // The viewport's own resize, not the box's: the box's event comes before the box has
    // laid out its viewport, whose old size would be outlined.
    scrollBox_->viewport()->installEventFilter(this);
    // Both bars call the same outline update, since either scroll moves the visible part.
    connect(scrollBox_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Final_scrollhorz(); });
    connect(scrollBox_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Final_scrollhorz(); });

    auto* side = new QWidget(this);
    side->setObjectName("FinalControls");
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    overview_ = new FinalOverview(side);
    column->addWidget(overview_, 0, Qt::AlignHCenter);
    for (Control* record : std::initializer_list<Control*>{&c.FinalViewFull, &c.Cropping, &c.FinalColour,
                                                           &c.savefinalbutton, &c.clipboardbutton, &c.Shrink})
        column->addWidget(binder.create(*record, side));
    // The turn, the flips, the colours and the crop rectangle's edges.
    QWidget* rotation =
        MakeGroup("Rotation", {&c.RxSpinEdit4, &c.ComboBox2, &c.RxSpeedButton1, &c.FlipX, &c.FlipY}, binder, side);
    // The dial turns in tenths of a degree; the angle follows when it is let go.
    auto* dial = new QDial(rotation);
    dial->setObjectName("JvDialButton1");
    // The range 0..3600 with wrapping gives steps of a tenth of a degree, turning past 360 degrees
    // back to 0.
    dial->setRange(0, 3600);
    dial->setWrapping(true);
    dial->setFixedSize(90, 90);
    binder.bind(dial, c.JvDialButton1);
    rotation->layout()->addWidget(dial);
    rotation->layout()->addWidget(binder.create(c.degx10label, rotation));
    // While the dial turns, only the change handler runs and the status refreshes; the image is
    // shown again through refresh() in the release handler below.
    binder.onUserChange("JvDialButton1", [this] {
        JvDialButton1Change(engine_.context());
        refreshStatus();
    });
    connect(dial, &QDial::sliderReleased, this, [this] {
        JvDialButton1MouseUp(engine_.context());
        refresh();
        refreshStatus();
    });
    column->addWidget(rotation);
    column->addWidget(MakeGroup("HSL",
                                {&c.Huelabel, &c.HueSlider, &c.Saturationlabel, &c.SaturationSlider, &c.Lightnesslabel,
                                 &c.Lightnessslider, &c.resethslbutton, &c.AdvancedHLS},
                                binder, side));
    QWidget* cropGroup = MakeGroup("Crop", {&c.FinalCropXlo, &c.FinalCropXhi, &c.FinalCropYlo, &c.FinalCropYhi},
                                binder, side);
    column->addWidget(cropGroup);
    panelSlot_ = new QVBoxLayout;
    column->addLayout(panelSlot_);
    column->addStretch(1);

    // The tools scroll when the window is too low for them.
    auto* sideScroll = new QScrollArea(this);
    sideScroll->setObjectName("FinalControlsScroll");
    sideScroll->setWidget(side);
    sideScroll->setWidgetResizable(true);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Horizontal scrolling is off, so the minimum width must hold the column plus a vertical bar.
    sideScroll->setMinimumWidth(side->sizeHint().width() + sideScroll->verticalScrollBar()->sizeHint().width());
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(scrollBox_, 1);
    layout->addWidget(sideScroll);

    binder.onUserChange("FinalViewFull", [this] { FinalViewFullClick(); });
    // The crop rectangle's edges show while "Use Cropping" is on.
    const auto showCropFields = [&c, cropGroup] {
        for (SpinEdit* edge : {&c.FinalCropXlo, &c.FinalCropXhi, &c.FinalCropYlo, &c.FinalCropYhi})
            edge->visible = c.Cropping.checked;
        cropGroup->setVisible(c.Cropping.checked);
    };
    showCropFields();
    binder.onUserChange("Cropping", [this, showCropFields] {
        showCropFields();
        // The renderer rebuilds the final image under the new cropping setting before refresh
        // converts and shows it.
        if (render_) render_();
        refresh();
    });
    // Wraps an engine operation so the image is shown again after it: rendered(FlipClick) calls
    // FlipClick on the context, then refresh().
    const auto rendered = [this](void (*op)(Context&)) {
        return [this, op] {
            op(engine_.context());
            refresh();
        };
    };
    binder.onUserChange("RxSpinEdit4", rendered(RotationAngleChange));
    binder.onUserChange("ComboBox2", rendered(ComboBox2Change));
    binder.onClick("RxSpeedButton1", rendered(RxSpeedButton1Click));
    binder.onUserChange("FlipX", rendered(FlipClick));
    binder.onUserChange("FlipY", rendered(FlipClick));
    for (const char* name : {"HueSlider", "SaturationSlider", "Lightnessslider"})
        binder.onUserChange(name, rendered(HueSliderChanged));
    binder.onClick("resethslbutton", rendered(resethslbuttonClick));
    for (const char* name : {"FinalCropXlo", "FinalCropXhi", "FinalCropYlo", "FinalCropYhi"})
        binder.onUserChange(name, [this] {
            cropFieldChanged();
            refreshStatus();
        });
    binder.onClick("savefinalbutton", [this] { savefinalbuttonClick(); });
    binder.onClick("clipboardbutton", [this] { clipboardbuttonClick(); });
}

void FinalPage::refresh() {
    // The image is converted again on every refresh, so the page shows what the engine holds now.
    image_ = ToQImage(engine_.wavelet().finalImage);
    showImage();
    overview_->setImage(image_);
    applyView();
}

void FinalPage::FinalViewFullClick() {
    scrollBox_->horizontalScrollBar()->setValue(0);
    scrollBox_->verticalScrollBar()->setValue(0);
    applyView();
}

void FinalPage::applyView() {
    // The scale is 1:1 unless Full View is on. Fit example: a 4000x3000 image in an 830x630 box
    // gives a = 4000/800 = 5 and b = 3000/600 = 5, so scale 5 and an 800x600 label.
    scale_ = 1.0;
    if (image_.isNull()) {
        imageLabel_->resize(0, 0);
        Final_scrollhorz();
        return;
    }
    const int w = image_.width(), h = image_.height();
    if (engine_.controls().FinalViewFull.checked) {
        // A box no larger than the margin still gets a finite scale.
        const double a = w / double(std::max(1, scrollBox_->width() - kFitMargin));
        const double b = h / double(std::max(1, scrollBox_->height() - kFitMargin));
        // The larger ratio wins so both sides fit; an image smaller than the box gives a scale
        // below 1 and is enlarged.
        scale_ = std::max(a, b);
    }
    imageLabel_->resize(std::max(1, RoundInt(w / scale_)), std::max(1, RoundInt(h / scale_)));
    Final_scrollhorz();
}

QRect FinalPage::overviewRect() const { return overview_->visibleRect(); }

void FinalPage::Final_scrollhorz() {
    if (image_.isNull()) {
        overview_->setVisibleRect({});
        return;
    }
    // Scroll positions and the viewport are displayed pixels; scale_ turns them into image
    // pixels, f into overview pixels.
    const double f = double(overview_->width()) / image_.width() * scale_;
    // Example: a 150-pixel overview of a 3000-pixel-wide image at scale 1 gives f = 0.05, so a
    // horizontal scroll of 1000 puts the outline's left at 50.
    const int hpos = scrollBox_->horizontalScrollBar()->value();
    const int vpos = scrollBox_->verticalScrollBar()->value();
    const QSize view = scrollBox_->viewport()->size();
    const int left = RoundInt(f * hpos), top = RoundInt(f * vpos);
    // Right and bottom are rounded from their own positions instead of adding a rounded width, so
    // rounding errors do not add up.
    const int right = RoundInt(f * (hpos + view.width())), bottom = RoundInt(f * (vpos + view.height()));
    overview_->setVisibleRect(QRect(left, top, right - left, bottom - top));
}

bool FinalPage::eventFilter(QObject* watched, QEvent* event) {
    // A fitted view follows the size of the box; the outline follows the viewport.
    if (watched == scrollBox_->viewport() && event->type() == QEvent::Resize) applyView();
    // The mouse on the image, in image pixels.
    const QEvent::Type type = event->type();
    const bool mouseEvent =
        type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    // With an image shown, the label's press, move and release events are consumed even when not
    // acted on, so the label never sees them. With no image they pass on.
    if (watched == imageLabel_ && !image_.isNull() && mouseEvent) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Label positions are displayed pixels; multiplying by scale_ gives image pixels, so x =
        // 120 at scale 2.5 is image column 300.
        const auto at = [this](double v) { return static_cast<int>(std::lround(v * scale_)); };
        switch (type) {
            case QEvent::MouseButtonPress:
                // Only a plain left press picks a centre or starts a drag.
                if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier) {
                    imagePressed(at(mouse->position().x()), at(mouse->position().y()));
                    refreshStatus();
                }
                return true;
            case QEvent::MouseMove:
                imageMoved(at(mouse->position().x()), at(mouse->position().y()));
                refreshStatus();
                return true;
            case QEvent::MouseButtonRelease:
                if (mouse->button() == Qt::LeftButton) {
                    imageReleased();
                    refreshStatus();
                }
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QStringList FinalPage::SaveFilters() { return ImageSaveFilters(); }

void FinalPage::savefinalbuttonClick() {
    Context& ctx = engine_.context();
    // On the type saved last.
    const int lastType = std::atoi(ctx.registry.readString("Files", "FinalSaveType", "-1").c_str());
    const auto [file, filter] =
        RunFileDialog(this,
                      FileRequest{"Save Image", SaveFilters().join(";;"), true,
                                  QString::fromStdString(SaveTargetFolder(ctx).string()),
                                  QString::fromStdString(ProposedSaveName(ctx)), lastType},
                      "WaveletSave");
    if (file.isEmpty()) return;
    // A filter text not found in the list (-1) is stored and saved as type 0, the first filter.
    ctx.registry.write("Files", "FinalSaveType", std::to_string(std::max(filter, 0)));
    saveFinal(std::max(filter, 0), file);
}

std::vector<std::filesystem::path> FinalPage::saveFinal(int filterIndex, const QString& fileName) {
    // An index outside the filter list writes nothing and returns an empty list.
    if (filterIndex < 0 || filterIndex >= SaveFilters().size()) return {};
    Context& ctx = engine_.context();
    auto written = SaveFinalImage(ctx, engine_.wavelet().finalImage, static_cast<FinalSaveType>(filterIndex),
                                  fileName.toStdString(), crop_);
    // The stack counts as saved only when at least one file was written.
    if (!written.empty()) ctx.state.stackSaved = true;
    return written;
}

bool FinalPage::clipboardbuttonClick() {
    const Controls& c = engine_.controls();
    // With cropping off, the whole image is copied. An empty result is reported with a message
    // that tells an absent image from an empty crop.
    const Bitmap24 picture = ClipboardBitmap(engine_.wavelet().finalImage, c.Cropping.checked, crop_);
    if (picture.empty()) {
        host_.message("Clipboard", engine_.wavelet().finalImage.empty() ? "There is no final image to copy"
                                                                       : "The crop rectangle holds no pixels");
        return false;
    }
    QGuiApplication::clipboard()->setImage(ToQImage(picture));
    return true;
}

}  // namespace corvane
