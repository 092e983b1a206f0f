/*
 * Shows one frame in a widget at a zoom factor and offset, maps between widget and image pixels,
 * paints overlays on top and turns mouse input into signals in image pixels. zoom_ and offset_ are
 * the shared transform. fit(), zoomAround() and right-button panning write them; imagePoint(),
 * widgetPoint(), widgetRect() and paintEvent() read them. Each pointer event stores pointer_ and
 * pointerInside_, then refreshes the read-out, the magnifier and a partial repaint of the outlines
 * that follow the pointer. A MagnifierWindow child sits in a top corner and gets copies of the
 * image around the pointer. Zooming by hand or panning switches fit_ off; while fit_ is on, a new
 * frame size or a resize refits.
 */
#include "FrameView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// These limits apply in fit() and zoomAround(). At 1/64, a frame 6400 pixels wide spans 100 widget
// pixels; at 64, one image pixel covers 64 × 64 widget pixels.
constexpr double kMinZoom = 1.0 / 64;
constexpr double kMaxZoom = 64.0;

}  // namespace

// ---------------------------------------------------------------- MagnifierWindow

MagnifierWindow::MagnifierWindow(QWidget* parent) : QWidget(parent) {
    // The crop from showArea() is stretched to this fixed square, whatever its own side.
    setFixedSize(kSide, kSide);
    // It lies over a corner of the frame view, which keeps every pointer move.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays hidden until FrameView::setMagnifier(true) shows it.
    hide();
}

bool MagnifierWindow::showArea(const QImage& source, QPoint centre, int factor) {
    // The crop side is kSide divided by the factor, at least 1, and a factor of 0 or less counts
    // as 1. Factor 4 gives 255 / 4 = 63 image pixels, which paintEvent stretches back to 255.
    const int side = std::max(1, kSide / std::max(1, factor));
    // Centred by integer halves. Centre (100, 100) with side 63 starts at (69, 69) and ends at
    // (131, 131), with 31 pixels on each side of the centre.
    const QRect square(centre.x() - side / 2, centre.y() - side / 2, side, side);
    // Near an edge the square falls partly outside the image. The call then returns false and
    // area_ keeps the previous crop, so the window freezes rather than showing a clipped area.
    if (source.isNull() || !source.rect().contains(square)) return false;
    // The copy owns its pixels, so a later setImage() on the view does not change what is shown.
    area_ = source.copy(square);
    update();
    return true;
}

void MagnifierWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // Drawing into the whole rect stretches the small crop, which is what enlarges it.
    if (!area_.isNull()) p.drawImage(rect(), area_);
    p.setPen(QPen(Qt::yellow, 1));
    // A circle of radius 10 around the window's centre, which is the pointer's pixel in the crop.
    p.drawEllipse(QPointF(width() / 2.0, height() / 2.0), 10, 10);
}

// ---------------------------------------------------------------- FrameView

FrameView::FrameView(QWidget* parent) : QWidget(parent) {
    // Move events then arrive with no button held, which the read-out, the magnifier and the
    // cross-hair outlines depend on.
    setMouseTracking(true);
    // Qt skips erasing the background because paintEvent fills the exposed rect itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    // Single-shot: the timeout clears the message once. setOverlayText(QString()) also stops the
    // timer.
    overlayTimer_.setSingleShot(true);
    connect(&overlayTimer_, &QTimer::timeout, this, [this] { setOverlayText(QString()); });
    // A child of the view, so it is deleted with it and the default destructor is enough.
    magnifier_ = new MagnifierWindow(this);
}

FrameView::~FrameView() = default;

void FrameView::setImage(const Bitmap24& image) {
    // The old size is kept so the view refits only when the dimensions change. A run of frames of
    // the same size does not recompute the fit.
    const QSize old = image_.size();
    // An empty bitmap leaves a null image, which paintEvent shows as the placeholder text.
    if (image.empty()) {
        image_ = QImage();
    } else {
        // One copy out of the frame's buffer; the QImage then owns its pixels.
        image_ = QImage(image.data(), image.width(), image.height(), static_cast<qsizetype>(image.stride()),
                        QImage::Format_BGR888)
                     .convertToFormat(QImage::Format_RGB32);
    }
    if (fit_ && image_.size() != old) fit();
    // The pixel under a still pointer may have changed with the new frame, so the read-out is
    // rebuilt.
    updateReadout();
    update();
}

// Goes through setImage(), so the null image, the read-out and the repaint follow the same path.
void FrameView::clearImage() { setImage(Bitmap24()); }

void FrameView::setPlaceholderText(const QString& text) {
    placeholder_ = text;
    update();
}

// Turning fit on recomputes at once. Turning it off keeps the current zoom and offset.
void FrameView::setZoomToFit(bool on) {
    fit_ = on;
    if (fit_) fit();
    update();
}

void FrameView::fit() {
    // With no image, or before the widget has a size, the view falls back to 1:1 at the origin.
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        zoom_ = 1.0;
        offset_ = QPointF();
        return;
    }
    // The smaller ratio lets both dimensions fit. A 800 × 600 widget and a 1600 × 800 image give
    // min(0.5, 0.75) = 0.5.
    zoom_ = std::clamp(std::min(double(width()) / image_.width(), double(height()) / image_.height()), kMinZoom,
                       kMaxZoom);
    // Centring: in that example the offset is ((800 − 800) / 2, (600 − 400) / 2) = (0, 100).
    offset_ = QPointF((width() - image_.width() * zoom_) / 2, (height() - image_.height() * zoom_) / 2);
}

void FrameView::setZoom(double zoom) {
    // Any explicit zoom ends zoom to fit. Without this, the next resize would undo it.
    fit_ = false;
    zoomAround(QPointF(width() / 2.0, height() / 2.0), zoom);
}

void FrameView::zoomAround(QPointF widgetPos, double zoom) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // The image point at widgetPos stays there.
    offset_ = widgetPos - (widgetPos - offset_) * (zoom / zoom_);
    // zoom_ changes only after the offset, because the offset needs the old factor. With offset 0
    // and the pointer at 100, going from zoom 1 to 2 gives offset 100 − 100 × 2 = −100, and
    // toImage(100) is still (100 + 100) / 2 = 100.
    zoom_ = zoom;
    update();
}

// The inverse of widget = offset_ + image × zoom_.
QPointF FrameView::toImage(QPointF widgetPos) const { return (widgetPos - offset_) / zoom_; }

QPoint FrameView::imagePoint(QPoint widgetPos) const {
    // The half-pixel moves to the widget pixel's centre. At zoom 2 and offset 0, widget pixel 3
    // maps to 3.5 / 2 = 1.75, which is image pixel 1.
    const QPointF p = toImage(QPointF(widgetPos) + QPointF(0.5, 0.5));
    // floor, not a cast, so positions left of or above the image give −1 rather than 0.
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

QPoint FrameView::widgetPoint(QPoint imagePos) const {
    // The centre of image pixel 1 at zoom 2 is 1.5 × 2 = 3. Then imagePoint(3) gives 1 back, so
    // the two functions round-trip.
    const QPointF p = offset_ + (QPointF(imagePos) + QPointF(0.5, 0.5)) * zoom_;
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

QRect FrameView::widgetRect(const QRectF& r) const {
    const QPointF a = offset_ + r.topLeft() * zoom_;
    const QPointF b = offset_ + r.bottomRight() * zoom_;
    // toAlignedRect rounds outward, so a repaint area covers any widget pixel the rect touches.
    return QRectF(a, b).toAlignedRect();
}

// ---------------------------------------------------------------- overlays

void FrameView::setClickBox(int size, int secondSize) {
    // Negative sizes become 0, which paintEvent and pointerOverlayRect treat as no box.
    clickBox_ = std::max(0, size);
    clickBox2_ = std::max(0, secondSize);
    update();
}

void FrameView::setCrossHair(bool on) {
    // An unchanged state skips resetting the cursor and repainting.
    if (on == crossHair_) return;
    crossHair_ = on;
    if (on)
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
    update();
}

void FrameView::setFoundBoxes(std::vector<QRect> boxes) {
    foundBoxes_ = std::move(boxes);
    update();
}

void FrameView::setMarks(std::vector<FrameMark> marks) {
    marks_ = std::move(marks);
    update();
}

void FrameView::setCircles(std::vector<QPoint> centres, int radius) {
    circles_ = std::move(centres);
    // A radius of 0 hides the circles even when centres are set.
    circleRadius_ = std::max(0, radius);
    update();
}

void FrameView::setRoiMode(bool on) {
    roiMode_ = on;
    // Switching off during a drag drops the band without emitting roiSelected.
    if (!on) roiDragging_ = false;
    update();
}

void FrameView::setDroppedMark(bool on) {
    dropped_ = on;
    update();
}

void FrameView::setOverlayText(const QString& text, int seconds) {
    overlay_ = text;
    // Stopping first means a timeout pending from an older message cannot clear this one.
    overlayTimer_.stop();
    // The time is in seconds, times 1000 for milliseconds. A text with no time, or an empty text,
    // starts no timer.
    if (!text.isEmpty() && seconds > 0) overlayTimer_.start(seconds * 1000);
    update();
}

void FrameView::setLuminanceWeights(double r, double g, double b) {
    wR_ = r;
    wG_ = g;
    wB_ = b;
    // Only the read-out depends on the weights, so no repaint is needed. Pure white gives (0.299 +
    // 0.587 + 0.114) × 255 = 255.
    updateReadout();
}

void FrameView::setMagnifier(bool on) {
    magnifierOn_ = on;
    if (!on) {
        // Hiding keeps area_, so switching on again shows the last crop until the pointer moves.
        magnifier_->hide();
        return;
    }
    // Placed before it is shown, so it never appears at a stale position.
    placeMagnifier();
    // It never opens empty: until the pointer comes, it shows the middle of the frame.
    if (!image_.isNull() && magnifier_->area().isNull())
        magnifier_->showArea(image_, image_.rect().center(), magnifierFactor_);
    magnifier_->show();
    // Raised so that it stacks above the view's other children.
    magnifier_->raise();
}

void FrameView::placeMagnifier() {
    // The top right corner of the view, or the top left while the pointer is near the right one.
    const int side = MagnifierWindow::kSide, margin = 8;
    // For a widget 800 wide the square starts at x = 800 − 255 − 8 = 537.
    const QRect right(width() - side - margin, margin, side, side);
    // The square is widened by the margin, so a pointer within 8 pixels of it already moves the
    // window to the left.
    const bool pointerNear = pointerInside_ && right.adjusted(-margin, -margin, margin, margin).contains(pointer_);
    const QPoint place = pointerNear ? QPoint(margin, margin) : right.topLeft();
    // Moves only on change, since placeMagnifier runs on every pointer move.
    if (magnifier_->pos() != place) magnifier_->move(place);
}

// Clamped to 1..kSide, so the crop in showArea() is at least one pixel wide.
void FrameView::setMagnifierFactor(int factor) { magnifierFactor_ = std::clamp(factor, 1, MagnifierWindow::kSide); }

// The widget area of the outlines that follow the pointer, for partial repaints.
QRect FrameView::pointerOverlayRect() const {
    // The same conditions under which paintEvent draws the outlines.
    if (!pointerInside_ || !crossHair_) return {};
    // The larger box encloses the smaller, since both are centred on the same pixel.
    const int side = std::max(clickBox_, clickBox2_);
    if (side <= 0) return {};
    const QPoint c = imagePoint(pointer_);
    // For side 5 at pixel (10, 10) this covers image (8, 8) to (14, 14). The +1 covers the right
    // and bottom strokes of the 5-wide outline, and the 2-pixel margin covers the pen and
    // rounding.
    return widgetRect(QRectF(c.x() - side / 2, c.y() - side / 2, side + 1, side + 1)).adjusted(-2, -2, 2, 2);
}

QRect FrameView::roiRect() const {
    const int l = std::min(roiStart_.x(), roiEnd_.x()), r = std::max(roiStart_.x(), roiEnd_.x());
    const int t = std::min(roiStart_.y(), roiEnd_.y()), b = std::max(roiStart_.y(), roiEnd_.y());
    // Corners are sorted and the larger one is exclusive. A press at (10, 10) and a release at (4,
    // 20) give a 6 × 10 rect at (4, 10).
    return QRect(QPoint(l, t), QSize(r - l, b - t));
}

void FrameView::updateReadout() {
    QString text;
    // The text stays empty when there is no pointer, no image, or the pixel lies outside the
    // frame.
    if (pointerInside_ && !image_.isNull()) {
        const QPoint p = imagePoint(pointer_);
        if (image_.rect().contains(p)) {
            const QRgb c = image_.pixel(p);
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            // The intensity is the weighted sum of the channels, rounded to a whole number.
            const long i = std::lround(wR_ * r + wG_ * g + wB_ * b);
            text = QStringLiteral("X=%1 Y=%2 I=%3 RGB=%4 %5 %6").arg(p.x()).arg(p.y()).arg(i).arg(r).arg(g).arg(b);
        }
    }
    // Emitted only on change, so moves within one image pixel send nothing.
    if (text != readout_) {
        readout_ = text;
        emit readoutChanged(readout_);
    }
}

void FrameView::updateMagnifier(Qt::KeyboardModifiers mods) {
    if (!magnifierOn_) return;
    placeMagnifier();
    // Holding Ctrl freezes the crop, but the window still dodges the pointer.
    if ((mods & Qt::ControlModifier) || image_.isNull()) return;
    // Near the frame's edges showArea() refuses and the previous crop stays.
    magnifier_->showArea(image_, imagePoint(pointer_), magnifierFactor_);
}

// ---------------------------------------------------------------- painting

void FrameView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // Only the exposed rect is filled. WA_OpaquePaintEvent leaves it otherwise undefined.
    p.fillRect(e->rect(), palette().color(QPalette::Dark));
    if (image_.isNull() && !placeholder_.isEmpty()) {
        QFont font = p.font();
        // The placeholder is 1.4 times the widget's font size.
        font.setPointSizeF(font.pointSizeF() * 1.4);
        p.setFont(font);
        p.setPen(palette().color(QPalette::BrightText));
        p.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
    }
    if (!image_.isNull()) {
        p.save();
        p.translate(offset_);
        // From here an image pixel (x, y) lands at offset_ + (x, y) × zoom_.
        p.scale(zoom_, zoom_);
        p.drawImage(QPointF(0, 0), image_);

        p.save();
        // Clipped in image coordinates, so non-text marks never spill past the frame.
        p.setClipRect(QRectF(image_.rect()));
        for (const FrameMark& m : marks_) {
            // Texts are drawn later without the scale, so they keep the view's font size.
            if (m.kind == FrameMark::Text) continue;
            QPen markPen(m.colour, m.width);
            // Cosmetic pens keep their width in screen pixels at any zoom.
            markPen.setCosmetic(true);
            p.setPen(markPen);
            p.setBrush(Qt::NoBrush);
            if (m.kind == FrameMark::Circle) p.drawEllipse(m.a, m.radius, m.radius);
            else if (m.kind == FrameMark::Rectangle) p.drawRect(QRectF(m.a, m.b).normalized());
            else p.drawLine(m.a, m.b);
        }
        // Restoring drops the clip but keeps the transform, so boxes and circles are not clipped.
        p.restore();

        QPen pen(QColor(255, 255, 0));
        pen.setCosmetic(true);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (const QRect& r : foundBoxes_) p.drawRect(QRectF(r));
        if (circleRadius_ > 0) {
            pen.setColor(Qt::green);
            p.setPen(pen);
            for (const QPoint& c : circles_)
                p.drawEllipse(QPointF(c) + QPointF(0.5, 0.5), circleRadius_, circleRadius_);
        }

        // Outlines that must show on any background: drawn inverted, as XOR would.
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        // White under Difference inverts whatever lies below.
        pen.setColor(Qt::white);
        p.setPen(pen);
        if (pointerInside_ && crossHair_) {
            const QPoint c = imagePoint(pointer_);
            const auto outline = [&](int side) {
                p.drawRect(QRectF(c.x() - side / 2, c.y() - side / 2, side, side));
            };
            if (clickBox_ > 0) outline(clickBox_);
            // An equal second box is skipped, because drawing it twice under Difference would
            // invert the background back and erase it.
            if (clickBox2_ > 0 && clickBox2_ != clickBox_) outline(clickBox2_);
        }
        // The band is drawn inverted as well, in image coordinates.
        if (roiDragging_) p.drawRect(QRectF(roiRect()));
        // Ends the transform and the Difference mode for everything below.
        p.restore();

        // Texts at the view's own font size, wherever their anchor lies on the frame.
        p.save();
        // Clipped to the frame's widget rect, since these texts are drawn untransformed.
        p.setClipRect(widgetRect(QRectF(image_.rect())));
        p.setFont(font());
        for (const FrameMark& m : marks_) {
            if (m.kind != FrameMark::Text) continue;
            p.setPen(m.colour);
            // The anchor is mapped by hand so the text itself is not scaled.
            p.drawText(offset_ + m.a * zoom_, m.text);
        }
        p.restore();

        // Drawn in widget coordinates, so the 3-pixel cross keeps its width at any zoom.
        if (dropped_) {
            const QRect r = widgetRect(QRectF(image_.rect()));
            p.setPen(QPen(Qt::red, 3));
            p.drawLine(r.topLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomLeft());
            QFont f = font();
            // At least 12 points, which also covers fonts whose point size is not set.
            f.setPointSize(std::max(12, f.pointSize() * 2));
            f.setBold(true);
            p.setFont(f);
            p.drawText(r, Qt::AlignCenter, QStringLiteral("Dropped Frame"));
        }
    }
    if (!overlay_.isEmpty()) {
        // Splits on any of the three line-ending styles.
        const QStringList lines = overlay_.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        int longest = 0;
        for (const QString& l : lines) longest = std::max<int>(longest, l.size());
        const int lineHeight = fontMetrics().height();
        // The width is estimated at 8 pixels per character plus 20. "ab\ncde" gives 3 × 8 + 20 =
        // 44 wide and two line heights plus 8 high.
        const QRect box(8, 8, 8 * longest + 20, lineHeight * int(lines.size()) + 8);
        p.fillRect(box, QColor(0, 0, 0, 150));
        p.setPen(Qt::white);
        p.setFont(font());
        // Inset 10 pixels from the left and 4 from the top inside the dark box.
        p.drawText(box.adjusted(10, 4, -4, -4), Qt::AlignLeft | Qt::AlignTop, lines.join(QLatin1Char('\n')));
    }
}

void FrameView::resizeEvent(QResizeEvent*) {
    // Zoom to fit holds after a resize, and the magnifier follows the right edge.
    if (fit_) fit();
    if (magnifierOn_) placeMagnifier();
}

// ---------------------------------------------------------------- mouse

void FrameView::mousePressEvent(QMouseEvent* e) {
    pointer_ = e->position().toPoint();
    pointerInside_ = true;
    const QPoint ip = imagePoint(pointer_);
    // A right press starts a pan but is still reported as a click below.
    if (e->button() == Qt::RightButton) {
        panning_ = true;
        panLast_ = pointer_;
    }
    if (e->button() == Qt::LeftButton && roiMode_) {
        roiDragging_ = true;
        // Start and end are equal, so an immediate release gives an empty rect.
        roiStart_ = roiEnd_ = ip;
        update();
        // The band's press is not reported as a click.
        return;
    }
    emit imageClicked(ip.x(), ip.y(), e->button(), e->modifiers());
}

void FrameView::mouseDoubleClickEvent(QMouseEvent* e) {
    pointer_ = e->position().toPoint();
    // Qt delivers the second press of a double click here instead of to mousePressEvent, so
    // panning has to start here too.
    if (e->button() == Qt::RightButton) {
        panning_ = true;
        panLast_ = pointer_;
    }
    const QPoint ip = imagePoint(pointer_);
    emit imageDoubleClicked(ip.x(), ip.y(), e->button(), e->modifiers());
}

void FrameView::mouseMoveEvent(QMouseEvent* e) {
    // Taken with the old pointer, so both the old and the new outline areas are repainted.
    const QRect before = pointerOverlayRect();
    const QPoint pos = e->position().toPoint();
    // Pans only while the right button is still held. panLast_ makes each move add just its own
    // delta.
    if (panning_ && (e->buttons() & Qt::RightButton)) {
        offset_ += QPointF(pos - panLast_);
        panLast_ = pos;
        fit_ = false;
        update();
    }
    pointer_ = pos;
    pointerInside_ = true;
    const QPoint ip = imagePoint(pos);
    if (roiDragging_) {
        const QRect old = widgetRect(QRectF(roiRect()));
        roiEnd_ = ip;
        // Repaints the union of the old and new bands, widened for the pen.
        update(old.united(widgetRect(QRectF(roiRect()))).adjusted(-2, -2, 2, 2));
    }
    const QRect after = pointerOverlayRect();
    // Skipped when neither rect exists, which avoids a repaint with every move.
    if (!before.isEmpty() || !after.isEmpty()) update(before.united(after));
    updateReadout();
    updateMagnifier(e->modifiers());
    // Emitted even when the pixel lies outside the frame.
    emit pointerMoved(ip.x(), ip.y());
}

void FrameView::mouseReleaseEvent(QMouseEvent* e) {
    pointer_ = e->position().toPoint();
    const QPoint ip = imagePoint(pointer_);
    if (e->button() == Qt::RightButton) panning_ = false;
    // Finishing the band also ends ROI mode. With no image, the clipped rect is empty.
    if (e->button() == Qt::LeftButton && roiDragging_) {
        roiEnd_ = ip;
        roiDragging_ = false;
        roiMode_ = false;
        update();
        emit roiSelected(roiRect().intersected(image_.rect()));
    }
    // Emitted for every release, including the one that ends a band.
    emit imageReleased(ip.x(), ip.y(), e->button());
}

void FrameView::wheelEvent(QWheelEvent* e) {
    // One notch is 120 units, so two notches multiply the zoom by 1.25² = 1.5625. A finer delta of
    // 60 gives half a step.
    const double steps = e->angleDelta().y() / 120.0;
    // Purely horizontal scrolling leaves the zoom alone.
    if (steps == 0) return;
    fit_ = false;
    // The widget pixel's centre, the point imagePoint() maps.
    zoomAround(e->position() + QPointF(0.5, 0.5), zoom_ * std::pow(1.25, steps));
    // Updated after the zoom, so the read-out uses the new mapping.
    pointer_ = e->position().toPoint();
    pointerInside_ = true;
    updateReadout();
    e->accept();
}

void FrameView::leaveEvent(QEvent*) {
    // Taken while pointerInside_ is still true, so the last outlines are erased.
    const QRect before = pointerOverlayRect();
    pointerInside_ = false;
    if (!before.isEmpty()) update(before);
    // An outside pointer empties the read-out and emits that once.
    updateReadout();
}

}  // namespace corvane
