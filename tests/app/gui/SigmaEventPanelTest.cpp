// The event search of the Stack tab: "Search" opens the panel, "Start" fills the list of
// frames with events, and a frame clicked in it is circled on the stack view.
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

#include "SigmaEventPanel.h"
#include "WindowFixture.h"

namespace corvane::test {
namespace {

TEST_F(MainWindowTest, SearchAndStartListTheFrameWithAHitAndCircleIt) {
    // A generated sequence whose fourth frame has a bright 3 × 3 hit on the dark sky.
    constexpr int kFrames = 16;
    sample::SampleOptions o;
    o.width = 240;
    o.height = 180;
    o.colour = false;
    o.seed = 3;
    const sample::SampleSequence seq(o, kFrames);
    QStringList names;
    sample::RgbImage img;
    Bitmap24 bmp;
    for (int k = 0; k < kFrames; ++k) {
        seq.MakeFrame(k, img);
        sample::ToBitmap24(img, bmp);
        if (k == 3)
            for (int y = 20; y < 23; ++y)
                for (int x = 30; x < 33; ++x) std::fill(bmp.pixel(x, y), bmp.pixel(x, y) + 3, uint8_t{255});
        const auto p = dir / ("f" + std::to_string(1000 + k) + ".png");
        WritePng8(p, bmp, true, kPngFastCompression);
        names << QString::fromStdString(p.string());
    }
    window->selectFiles(names);
    FrameView& view = window->alignView();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(120, 90)));
    Click("AlignallButton");
    window->controls().PreviewSlider.position = kFrames - 1;  // every frame is kept
    Click("LimitButton");
    window->stack();
    ASSERT_EQ(window->currentTab(), MainWindow::StackTab);

    auto* pages = window->findChild<QTabWidget*>("StackPages");
    ASSERT_NE(pages, nullptr);
    pages->setCurrentIndex(1);
    ASSERT_NE(window->findChild<SigmaEventPanel*>(), nullptr);
    auto* panel = window->findChild<QWidget*>("SigmaEvent_Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    Click("Recordingbutton");
    EXPECT_TRUE(panel->isVisible());
    Click("Start");
    EXPECT_TRUE(messages.empty()) << messages.front();

    auto* list = window->findChild<QListWidget*>("Sigmalist");
    ASSERT_NE(list, nullptr);
    int row = -1;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith("Frame4 Events (max: ")) row = i;
    ASSERT_GE(row, 0) << "the frame with the hit is listed";
    EXPECT_TRUE(std::filesystem::exists(window->findChild<SigmaEventPanel*>()->celFile()));

    list->setCurrentRow(row);
    EXPECT_EQ(window->state().sigmaDisplay.frame, 3);
    auto* events = window->findChild<QListWidget*>("Eventlist");
    ASSERT_NE(events, nullptr);
    ASSERT_GT(events->count(), 0);
    EXPECT_TRUE(events->item(0)->text().startsWith("Events="));
    // The hit's circles and the event box on the stack view.
    int circles = 0, boxes = 0;
    for (const FrameMark& m : window->view(MainWindow::StackTab).marks()) {
        EXPECT_EQ(m.colour, QColor(Qt::yellow));
        circles += m.kind == FrameMark::Circle;
        boxes += m.kind == FrameMark::Rectangle;
    }
    EXPECT_GE(circles, 1);
    EXPECT_EQ(boxes, 1);
    auto* count = window->findChild<QLabel*>("CurrentEventnumber");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), "Events " + QString::number(circles));
}

}  // namespace
}  // namespace corvane::test
