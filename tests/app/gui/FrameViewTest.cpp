/*
 * Tests FrameView, the widget that shows one frame scaled and offset inside itself. It maps widget
 * points to image pixels and back under fit and manual zoom, and pans with a right drag. It also
 * reports clicks, releases, pixel readouts and dragged regions as signals, and paints a magnifier
 * and overlays. Each test sends synthetic mouse and wheel events straight to the widget and checks
 * the mapping or the signals recorded by Spy. The fixture shows a 200 × 100 frame in a 400 × 300
 * widget.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>
#include <cmath>
#include <tuple>
#include <vector>

#include "FrameView.h"
#include "app/gui/QtApp.h"

namespace corvane {
namespace {

// Records every emission of one signal; disconnects when it goes.
template <typename... Args>
struct Spy {
    template <typename Obj, typename Signal>
    Spy(Obj* sender, Signal signal) {
        // The lambda's parameter list must match the signal's arguments. Connecting through the
        // Spy's own context object ties the connection's lifetime to the Spy, so a Spy made inside
        // a loop stops recording when that iteration ends.
        QObject::connect(sender, signal, &context, [this](Args... a) { calls.emplace_back(a...); });
    }
    size_t count() const { return calls.size(); }
    QObject context;
    std::vector<std::tuple<Args...>> calls;
};

void Mouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The global position comes from mapToGlobal so the event is self-consistent. sendEvent
    // delivers it synchronously, so its effects can be checked on the next line.
    QMouseEvent e(type, QPointF(pos), QPointF(w.mapToGlobal(pos)), button, buttons, mods);
    QApplication::sendEvent(&w, &e);
}

void Move(QWidget& w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton,
          Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // For a move, the changed button is NoButton and the held buttons go in the buttons mask, as
    // Qt reports real moves; a right drag is sent this way.
    Mouse(w, QEvent::MouseMove, pos, Qt::NoButton, buttons, mods);
}

void Wheel(QWidget& w, QPoint pos, int delta) {
    // The pixel delta is empty and the angle delta is vertical only; 120 is one wheel notch in
    // Qt's units.
    QWheelEvent e(QPointF(pos), QPointF(w.mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

// A 200 × 100 frame with a distinct colour in every pixel, shown fitted in 400 × 300:
// zoom 2, the frame's top at widget row 50.
class FrameViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        Bitmap24 bmp(200, 100);
        for (int y = 0; y < bmp.height(); ++y)
            for (int x = 0; x < bmp.width(); ++x) bmp.setPixel(x, y, uint8_t(x + y), uint8_t(y), uint8_t(x));
        // Overwritten so the readout has three different channel values to check.
        bmp.setPixel(7, 3, 30, 20, 10);
        // Sized before setImage so fitting uses 400 × 300: the zoom is min(400/200, 300/100) = 2.
        // The frame is then 200 widget rows high, centred with its top at (300 − 200) / 2 = 50.
        view.resize(400, 300);
        view.show();
        view.setImage(bmp);
    }
    // The application exists before the widget: ctest runs each test in a process of its own.
    bool appReady = (test::TestApp(), true);
    // Built after appReady because members are initialised in declaration order.
    FrameView view;
};

TEST_F(FrameViewTest, MapsWidgetAndImagePointsAtFitAndAfterPanningAtOneToOne) {
    ASSERT_TRUE(view.zoomToFit());
    EXPECT_DOUBLE_EQ(view.zoom(), 2.0);
    EXPECT_EQ(view.imagePoint(QPoint(0, 50)), QPoint(0, 0));
    // (11, 61) maps to (11 / 2, (61 − 50) / 2) = (5.5, 5.5), which rounds down to pixel (5, 5).
    // Likewise (10, 10) gives (5, −20).
    EXPECT_EQ(view.imagePoint(QPoint(11, 61)), QPoint(5, 5));
    EXPECT_EQ(view.imagePoint(QPoint(399, 249)), QPoint(199, 99));
    EXPECT_EQ(view.imagePoint(QPoint(10, 10)), QPoint(5, -20));  // above the frame: outside, not clamped
    for (QPoint p : {QPoint(0, 0), QPoint(5, 5), QPoint(199, 99), QPoint(-3, 120)})
        EXPECT_EQ(view.imagePoint(view.widgetPoint(p)), p) << p.x() << "," << p.y();

    // The point at the widget's centre is kept, so (200, 150) still shows the frame's centre pixel
    // after the zoom change.
    view.setZoom(1.0);
    EXPECT_FALSE(view.zoomToFit());
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0);
    const QPoint before = view.imagePoint(QPoint(200, 150));
    EXPECT_EQ(before, QPoint(100, 50));  // the centre stays where it was
    // A right drag of (+30, −10) twice pans the image with the pointer. The offset becomes (130,
    // 80), so widget (0, 0) shows (0 − 130, 0 − 80).
    Mouse(view, QEvent::MouseButtonPress, QPoint(200, 150), Qt::RightButton, Qt::RightButton);
    Move(view, QPoint(215, 140), Qt::RightButton);
    Move(view, QPoint(230, 130), Qt::RightButton);
    Mouse(view, QEvent::MouseButtonRelease, QPoint(230, 130), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(view.imagePoint(QPoint(230, 130)), before);
    EXPECT_EQ(view.imagePoint(QPoint(0, 0)), QPoint(-130, -80));
    for (QPoint p : {QPoint(0, 0), QPoint(17, 42), QPoint(199, 99)})
        EXPECT_EQ(view.imagePoint(view.widgetPoint(p)), p);
}

TEST_F(FrameViewTest, ClicksAndReleasesReportImagePixels) {
    Spy<int, int, Qt::MouseButton, Qt::KeyboardModifiers> clicked(&view, &FrameView::imageClicked);
    Spy<int, int, Qt::MouseButton> released(&view, &FrameView::imageReleased);
    // Press (21, 81) maps to pixel (10, 15) and release (41, 91) to pixel (20, 20). Only the click
    // signal carries the modifiers.
    Mouse(view, QEvent::MouseButtonPress, QPoint(21, 81), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    Mouse(view, QEvent::MouseButtonRelease, QPoint(41, 91), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.calls[0], std::make_tuple(10, 15, Qt::LeftButton, Qt::KeyboardModifiers(Qt::ShiftModifier)));
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released.calls[0], std::make_tuple(20, 20, Qt::LeftButton));
}

TEST_F(FrameViewTest, ReadoutNamesThePixelUnderThePointer) {
    Spy<QString> readouts(&view, &FrameView::readoutChanged);
    Move(view, view.widgetPoint(QPoint(7, 3)));
    // I = round(0.299·10 + 0.587·20 + 0.114·30) = round(18.15)
    EXPECT_EQ(view.readout(), QStringLiteral("X=7 Y=3 I=18 RGB=10 20 30"));
    ASSERT_EQ(readouts.count(), 1);
    EXPECT_EQ(std::get<0>(readouts.calls[0]), view.readout());

    // Changing the weights recomputes the readout in place and emits a second readoutChanged
    // without any pointer move.
    view.setLuminanceWeights(0, 1, 0);
    EXPECT_EQ(view.readout(), QStringLiteral("X=7 Y=3 I=20 RGB=10 20 30"));
    Move(view, view.widgetPoint(QPoint(7, 3)) - QPoint(1, 0));  // the same pixel: no new signal
    EXPECT_EQ(readouts.count(), 2);
    // Widget row 5 lies above the frame's top at row 50, so the readout becomes empty and that
    // change is signalled too.
    Move(view, QPoint(5, 5));  // off the frame
    EXPECT_EQ(view.readout(), QString());
    EXPECT_EQ(readouts.count(), 3);
}

TEST_F(FrameViewTest, WheelZoomsAroundThePointer) {
    const QPoint pointer(123, 77);
    const QPoint pixel = view.imagePoint(pointer);
    Wheel(view, pointer, 120);
    // One notch up takes 2 to 2.5, and two notches down take 2.5 to 1.6, consistent with a factor
    // of 1.25 per notch. The pixel under the pointer stays fixed each time.
    EXPECT_NEAR(view.zoom(), 2.5, 1e-9);
    EXPECT_FALSE(view.zoomToFit());
    EXPECT_EQ(view.imagePoint(pointer), pixel);
    Wheel(view, pointer, -240);
    EXPECT_NEAR(view.zoom(), 1.6, 1e-9);
    EXPECT_EQ(view.imagePoint(pointer), pixel);
    view.setZoomToFit(true);
    EXPECT_DOUBLE_EQ(view.zoom(), 2.0);
    EXPECT_EQ(view.imagePoint(QPoint(11, 61)), QPoint(5, 5));
}

TEST_F(FrameViewTest, RoiDragSelectsASortedRectangleOnce) {
    struct Case {
        QPoint from, to;  // image pixels
        QRect expected;
    };
    // The rectangle spans from the start pixel to the end pixel, end exclusive, whatever the drag
    // direction. In the third case the end (250, 140) is clipped to (200, 100), giving 50 × 20.
    const Case cases[] = {
        {{10, 20}, {60, 50}, QRect(10, 20, 50, 30)},
        {{60, 50}, {10, 20}, QRect(10, 20, 50, 30)},      // dragged up and left
        {{150, 80}, {250, 140}, QRect(150, 80, 50, 20)},  // clipped to the frame
    };
    for (const Case& c : cases) {
        Spy<QRect> selected(&view, &FrameView::roiSelected);
        Spy<int, int, Qt::MouseButton, Qt::KeyboardModifiers> clicked(&view, &FrameView::imageClicked);
        // Set in every iteration because a finished selection turns ROI mode off again.
        view.setRoiMode(true);
        Mouse(view, QEvent::MouseButtonPress, view.widgetPoint(c.from), Qt::LeftButton, Qt::LeftButton);
        Move(view, view.widgetPoint((c.from + c.to) / 2), Qt::LeftButton);
        Mouse(view, QEvent::MouseButtonRelease, view.widgetPoint(c.to), Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(selected.count(), 1);
        EXPECT_EQ(std::get<0>(selected.calls[0]), c.expected);
        EXPECT_EQ(clicked.count(), 0);  // the press drew the band, it was no click
        EXPECT_FALSE(view.roiMode());
    }
    // Out of the mode the left button clicks again.
    Spy<QRect> selected(&view, &FrameView::roiSelected);
    Spy<int, int, Qt::MouseButton, Qt::KeyboardModifiers> clicked(&view, &FrameView::imageClicked);
    Mouse(view, QEvent::MouseButtonPress, QPoint(20, 70), Qt::LeftButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, QPoint(80, 120), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(FrameViewTest, MagnifierShowsTheAreaAroundThePointer) {
    view.setMagnifier(true);
    Move(view, view.widgetPoint(QPoint(100, 50)));
    const QImage& area = view.magnifier()->area();
    ASSERT_EQ(area.size(), QSize(63, 63));  // 255 / 4
    EXPECT_EQ(area.pixel(31, 31), view.image().pixel(100, 50));
    // The area is centred on the pointer's pixel at index 31, so its corner shows (100 − 31, 50 −
    // 31).
    EXPECT_EQ(area.pixel(0, 0), view.image().pixel(69, 19));

    const QRgb centre = area.pixel(31, 31);
    Move(view, view.widgetPoint(QPoint(120, 50)), Qt::NoButton, Qt::ControlModifier);  // Ctrl holds it
    EXPECT_EQ(view.magnifier()->area().pixel(31, 31), centre);
    // Pixel (5, 5) is closer than 31 pixels to the frame's edge, so no full area fits around it.
    Move(view, view.widgetPoint(QPoint(5, 5)));  // too near the edge: the last area stays
    EXPECT_EQ(view.magnifier()->area().pixel(31, 31), centre);
    view.setMagnifier(false);
    EXPECT_FALSE(view.magnifier()->isVisible());
}

TEST_F(FrameViewTest, RendersWithEveryOverlayOn) {
    view.setClickBox(32, 48);
    view.setCrossHair(true);
    // Boxes and circles partly outside the frame check that painting clips rather than fails.
    view.setFoundBoxes({QRect(10, 10, 20, 20), QRect(-5, 90, 30, 30)});
    view.setCircles({QPoint(50, 50), QPoint(199, 0)}, 12);
    view.setDroppedMark(true);
    view.setOverlayText(QStringLiteral("Alignment\r\n Point at the alignmentfeature and left-click "), 10);
    view.setRoiMode(true);
    Mouse(view, QEvent::MouseButtonPress, view.widgetPoint(QPoint(20, 20)), Qt::LeftButton, Qt::LeftButton);
    Move(view, view.widgetPoint(QPoint(90, 70)), Qt::LeftButton);

    const QImage shot = view.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(400, 300));
    // The dropped mark's cross runs from corner to corner of the frame.
    const QRgb onCross = shot.pixel(40, 70);  // the frame's own pixel there is (20, 10, 30)
    EXPECT_GT(qRed(onCross), 200);
    EXPECT_LT(qGreen(onCross), 60);
    // The zoom square lies over a corner of the view.
    view.setMagnifier(true);
    Move(view, view.widgetPoint(QPoint(100, 50)));
    EXPECT_FALSE(view.magnifier()->grab().isNull());
    EXPECT_FALSE(view.grab().isNull());

    // Zoomed far out and far in, and without a frame.
    view.setZoom(1.0 / 64);
    // Extreme zooms of 1/64 and 64, then a cleared image, must still paint without failing.
    EXPECT_FALSE(view.grab().isNull());
    view.setZoom(64);
    EXPECT_FALSE(view.grab().isNull());
    view.clearImage();
    EXPECT_FALSE(view.grab().isNull());
}

}  // namespace
}  // namespace corvane
