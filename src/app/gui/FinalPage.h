#pragma once
#include <QImage>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "final/FinalImage.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class ControlBinder;
class Engine;
class QtHost;

// The small picture of the whole final image with a white outline of the part the scroll
// box shows ("Final_overview").
class FinalOverview : public QWidget {
    Q_OBJECT
public:
    explicit FinalOverview(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    // The outline in the overview's own pixels: left, top inclusive, right, bottom exclusive.
    void setVisibleRect(const QRect& rect);
    QRect visibleRect() const { return visible_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
    QRect visible_;
};

// The Final tab: the final image in the scroll box "ScrollBox_Final" (the label
// "Rotate_Image"), fitted ("Full View") or 1:1 with scrolling, the overview, "Save Image",
// "Clipboard", "Use Cropping" and "Colour". The buttons and boxes are the form model's
// records, bound through the binder.
class FinalPage : public QWidget {
    Q_OBJECT
public:
    FinalPage(Engine& engine, ControlBinder& binder, QtHost& host, QWidget* parent = nullptr);

    // Shows engine.wavelet().finalImage (after the owner rebuilt it), keeps the view mode
    // and redraws the overview.
    void refresh();
    // Rebuilds the final image (Update_FinalBitmap); run when "Use Cropping" changes,
    // before the page shows the result. Without one the page only shows the image again.
    void setRenderer(std::function<void()> render) { render_ = std::move(render); }

    // The crop rectangle "Save Image" and "Clipboard" use while "Use Cropping" is on.
    // Until one is set it covers the whole image.
    void setCropRect(const CropRect& crop) { crop_ = crop; }
    const CropRect& cropRect() const { return crop_; }

    // "Full View": fitted (scale a > 1 shrinks) or 1:1; both scroll positions go to 0.
    void FinalViewFullClick();
    // "Save Image": the save dialog, then saveFinal with the chosen filter and name.
    void savefinalbuttonClick();
    // Saves with the filter at `filterIndex` of SaveFilters(); the files written.
    std::vector<std::filesystem::path> saveFinal(int filterIndex, const QString& fileName);
    // "Clipboard": the final image or its crop; false when nothing was copied.
    bool clipboardbuttonClick();

    // The save dialog's filters, in the order of FinalSaveType.
    static QStringList SaveFilters();

    // Image pixels per displayed pixel (1 in the 1:1 view).
    double scale() const { return scale_; }
    QRect overviewRect() const;
    QScrollArea* scrollBox() const { return scrollBox_; }
    QLabel* imageLabel() const { return imageLabel_; }
    FinalOverview* overview() const { return overview_; }
    // Where the rotation, HSL, crop and resize panels go (below the page's own controls).
    QVBoxLayout* panelSlot() const { return panelSlot_; }

    // The mouse on the final image, in image pixels: the centre of rotation while it is
    // being picked, otherwise the crop rectangle dragged out with the left button.
    void imagePressed(int x, int y);
    void imageMoved(int x, int y);
    void imageReleased();
    // A crop field typed: that edge of the rectangle.
    void cropFieldChanged();
    // The pointer moved over the image (the hue under it may mark the hue graph).
    std::function<void()> pointerMoved = [] {};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyView();
    void Final_scrollhorz();
    // Shows the image with the crop rectangle drawn in white while cropping is on.
    void showImage();
    void showCropStatus(int right, int bottom);
    // The controls and the status bar show what the mouse changed.
    void refreshStatus();

    Engine& engine_;
    QtHost& host_;
    ControlBinder& binder_;
    bool dragging_ = false;
    bool cropDrawn_ = false;  // a rectangle was dragged or typed
    std::function<void()> render_;
    CropRect crop_;
    QImage image_;
    double scale_ = 1.0;
    QScrollArea* scrollBox_ = nullptr;
    QLabel* imageLabel_ = nullptr;
    FinalOverview* overview_ = nullptr;
    QVBoxLayout* panelSlot_ = nullptr;
};

}  // namespace corvane
