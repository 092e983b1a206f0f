#pragma once
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "state/Bitmap24.h"

namespace corvane {

// The zoom window ("Previewzoom"): a square over a top corner of the frame view that
// shows the area around the pointer enlarged, with a yellow circle of diameter 20 at
// its centre.
class MagnifierWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 255;  // the window's side in pixels

    explicit MagnifierWindow(QWidget* parent = nullptr);

    // Shows the square of `source` centred on `centre` whose side is kSide / factor,
    // stretched to the window. Returns false, keeping the last picture, when that square
    // is not wholly inside the image.
    bool showArea(const QImage& source, QPoint centre, int factor);
    // The area currently shown, in image pixels (empty before the first one).
    const QImage& area() const { return area_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage area_;
};

// A drawing over the frame, in image pixels: a circle (centre a, radius), a rectangle
// (corners a and b), a line (a to b) or a text (a is the left end of its baseline). The
// pen width is in screen pixels, so marks stay thin at any zoom; texts keep the view's
// font size. Everything is clipped to the frame.
struct FrameMark {
    enum Kind { Circle, Rectangle, Line, Text };
    Kind kind = Circle;
    QPointF a, b;
    double radius = 0;
    QColor colour = Qt::white;
    double width = 1;
    QString text;
};

// The frame view: shows one frame, zoomed to fit or by a factor, with the overlays of
// alignment drawn on top. Positions in signals and setters are image pixels (x to the
// right, y down from the top row), which may lie outside the image.
//
// Mouse: the left press reports a click (or, in region-of-interest mode, starts the
// rubber band); the right button drags the view; the wheel zooms around the pointer.
class FrameView : public QWidget {
    Q_OBJECT
public:
    explicit FrameView(QWidget* parent = nullptr);
    ~FrameView() override;

    // Copies the frame into the view's own image (once per call; painting never converts).
    void setImage(const Bitmap24& image);
    void clearImage();
    // A text shown in the middle of the view while it has no frame.
    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return placeholder_; }
    const QImage& image() const { return image_; }

    // Zoom to fit keeps the whole frame in the widget, centred, also after a resize.
    void setZoomToFit(bool on);
    bool zoomToFit() const { return fit_; }
    // 1 = one image pixel per widget pixel. Keeps the image point at the widget's
    // centre where it is and switches zoom to fit off. Clamped to 1/64 .. 64.
    void setZoom(double zoom);
    double zoom() const { return zoom_; }

    // The image pixel under a widget position (the widget pixel's centre is mapped).
    QPoint imagePoint(QPoint widgetPos) const;
    // The widget pixel at the centre of an image pixel; imagePoint() of it gives `imagePos` back.
    QPoint widgetPoint(QPoint imagePos) const;

    // --- Overlays ---
    // A square outline of side `size` image pixels that follows the pointer while the
    // cross-hair is on (and a second of side `secondSize` when that is > 0 and differs);
    // 0 draws none.
    void setClickBox(int size, int secondSize = 0);
    // The cross-hair cursor, for where a click would be accepted; off restores the
    // widget's default cursor.
    void setCrossHair(bool on);
    bool crossHair() const { return crossHair_; }
    // Box outlines after alignment, in image pixels.
    void setFoundBoxes(std::vector<QRect> boxes);
    // Free marks (the alignment points and their sections), drawn below the boxes.
    void setMarks(std::vector<FrameMark> marks);
    const std::vector<FrameMark>& marks() const { return marks_; }
    // Green circles around the given centres, radius in image pixels.
    void setCircles(std::vector<QPoint> centres, int radius);
    // While on, a left press–drag–release draws a rubber band and emits roiSelected with
    // the rectangle; the mode then switches itself off.
    void setRoiMode(bool on);
    bool roiMode() const { return roiMode_; }
    // A red diagonal cross over the frame and the text "Dropped Frame".
    void setDroppedMark(bool on);
    bool droppedMark() const { return dropped_; }
    // A message on a translucent label at the top left of the view (8 pixels per
    // character + 20 wide), hidden after `seconds` (0 keeps it); an empty text hides it.
    void setOverlayText(const QString& text, int seconds = 0);
    QString overlayText() const { return overlay_; }

    // The weights of R, G, B in the read-out's intensity (I=).
    void setLuminanceWeights(double r, double g, double b);
    QString readout() const { return readout_; }

    // The zoom window: while on, every pointer move over the frame without Ctrl held
    // shows the area around the pointer enlarged `magnifierFactor` times.
    void setMagnifier(bool on);
    bool magnifierOn() const { return magnifierOn_; }
    void setMagnifierFactor(int factor);
    MagnifierWindow* magnifier() const { return magnifier_; }

signals:
    // Any button pressed over the view (not the left one that starts a rubber band).
    void imageClicked(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    // The second press of a double click (imageClicked is not emitted again for it).
    void imageDoubleClicked(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void imageReleased(int x, int y, Qt::MouseButton button);
    void pointerMoved(int x, int y);
    // "X=<x> Y=<y> I=<intensity> RGB=<r> <g> <b>" for the pixel under the pointer;
    // empty when the pointer is off the image.
    void readoutChanged(QString text);
    // The rubber band's rectangle: corners sorted, the press pixel inclusive and the
    // release pixel exclusive (width = right − left), clipped to the image.
    void roiSelected(QRect rect);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void fit();
    void zoomAround(QPointF widgetPos, double zoom);
    QPointF toImage(QPointF widgetPos) const;
    QRect widgetRect(const QRectF& imageRect) const;
    QRect pointerOverlayRect() const;
    void updateReadout();
    void updateMagnifier(Qt::KeyboardModifiers mods);
    void placeMagnifier();
    QRect roiRect() const;

    QImage image_;
    double zoom_ = 1.0;
    QPointF offset_;  // widget position of the image's top-left corner
    bool fit_ = true;

    int clickBox_ = 0;
    int clickBox2_ = 0;
    bool crossHair_ = false;
    std::vector<QRect> foundBoxes_;
    std::vector<FrameMark> marks_;
    std::vector<QPoint> circles_;
    int circleRadius_ = 0;
    bool roiMode_ = false;
    bool roiDragging_ = false;
    QPoint roiStart_, roiEnd_;  // image pixels
    bool dropped_ = false;
    QString placeholder_;
    QString overlay_;
    QTimer overlayTimer_;

    bool panning_ = false;
    QPoint panLast_;
    bool pointerInside_ = false;
    QPoint pointer_;  // last widget position of the pointer
    QString readout_;
    double wR_ = 0.299, wG_ = 0.587, wB_ = 0.114;

    MagnifierWindow* magnifier_ = nullptr;
    bool magnifierOn_ = false;
    int magnifierFactor_ = 4;
};

}  // namespace corvane
