// The Final tab's page on its own: view, overview, save and clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "ControlBinder.h"
#include "FinalPage.h"
#include "QtApp.h"
#include "QtHost.h"
#include "engine/Engine.h"
#include "input/BmpFile.h"
#include "input/PngFile.h"
#include "state/AtomicFile.h"
#include "state/Rounding.h"
#include "support/TempDir.h"

namespace corvane::test {
namespace {

class FinalPageTest : public ::testing::Test {
protected:
    FinalPageTest() : host(nullptr) {
        TestApp();
        Engine::Paths paths;
        paths.registryFile = dir / "config/registry.ini";
        paths.recentFile = dir / "config/MRU.ini";
        paths.workingFolder = dir.path();
        engine = std::make_unique<Engine>(host, paths);
        binder = std::make_unique<ControlBinder>(engine->controls());
        host.setAnswerer([this](const Question& q) {
            questions.push_back(q.title + ":" + q.text);
            return Answer{answer, q.checkBoxInitial};
        });
        host.setMessageSink([this](const std::string& title, const std::string& text) {
            messages.push_back(title + ": " + text);
        });
        engine->state().folder = dir.path().string();
        page = std::make_unique<FinalPage>(*engine, *binder, host);
        page->resize(700, 500);
        page->show();
    }

    // A W × H final image and its 16-bit result whose samples tell their place.
    void MakeImage(int w, int h) {
        Image48& deep = engine->state().resultImage16;
        deep.resize(w + 1, h + 1);
        Bitmap24& image = engine->wavelet().finalImage;
        image.resize(w, h);
        for (int y = 0; y <= h; ++y)
            for (int x = 0; x <= w; ++x) {
                uint16_t* p = deep.pixel(x, y);
                p[0] = static_cast<uint16_t>(256 * (x % 256));
                p[1] = static_cast<uint16_t>(256 * (y % 256));
                p[2] = static_cast<uint16_t>(256 * ((x + y) % 256));
                if (x < w && y < h) image.setPixel(x, y, p[2] >> 8, p[1] >> 8, p[0] >> 8);
            }
        page->refresh();
    }

    void ClickControl(const char* name) {
        auto* button = page->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        // Near the left edge: a check box takes clicks only on its box and caption.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }

    Controls& controls() { return engine->controls(); }

    TempDir dir;
    QtHost host;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ControlBinder> binder;
    std::unique_ptr<FinalPage> page;
    std::vector<std::string> questions, messages;
    DialogButton answer = kNo;
};

TEST_F(FinalPageTest, FullViewFitsTheBoxAndTheOverviewOutlinesWhatIsVisible) {
    MakeImage(1200, 900);
    QScrollArea* box = page->findChild<QScrollArea*>("ScrollBox_Final");
    ASSERT_EQ(box, page->scrollBox());
    ASSERT_NE(page->findChild<QLabel*>("Rotate_Image"), nullptr);
    // Longer side 150, the other 112.5 rounded to even.
    EXPECT_EQ(page->overview()->size(), QSize(150, 112));
    EXPECT_EQ(page->overview()->objectName(), "Final_overview");

    // 1:1: the label has the image's size and the outline follows the scroll bars.
    EXPECT_EQ(page->scale(), 1.0);
    EXPECT_EQ(page->imageLabel()->size(), QSize(1200, 900));
    box->horizontalScrollBar()->setValue(400);
    box->verticalScrollBar()->setValue(160);
    const QSize view = box->viewport()->size();
    const double f = 150.0 / 1200;
    EXPECT_EQ(page->overviewRect(),
              QRect(50, 20, RoundInt(f * (400 + view.width())) - 50, RoundInt(f * (160 + view.height())) - 20));

    // Full View: scroll positions to 0, the scale of the larger ratio, the whole image outlined.
    ClickControl("FinalViewFull");
    ASSERT_TRUE(controls().FinalViewFull.checked);
    const double a = std::max(1200.0 / (box->width() - 30), 900.0 / (box->height() - 30));
    EXPECT_DOUBLE_EQ(page->scale(), a);
    EXPECT_EQ(page->imageLabel()->size(), QSize(RoundInt(1200 / a), RoundInt(900 / a)));
    EXPECT_EQ(box->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(page->overviewRect().topLeft(), QPoint(0, 0));
    EXPECT_GE(page->overviewRect().right() + 1, 150);
    EXPECT_GE(page->overviewRect().bottom() + 1, 112);

    // A larger box refits; a small image is enlarged (a < 1).
    page->resize(1100, 800);
    QApplication::processEvents();
    EXPECT_LT(page->scale(), a);
    MakeImage(60, 40);
    EXPECT_LT(page->scale(), 1.0);
    EXPECT_EQ(page->imageLabel()->width(), RoundInt(60 / page->scale()));

    ClickControl("FinalViewFull");
    EXPECT_EQ(page->scale(), 1.0);
    EXPECT_EQ(page->imageLabel()->size(), QSize(60, 40));
}

TEST_F(FinalPageTest, TheOutlineFollowsTheViewWhenThePageGrowsAndFullViewIsCentred) {
    MakeImage(1200, 900);
    // The page grows as the tab's side panels go away: the outline grows with the view.
    page->resize(1000, 700);
    QApplication::processEvents();
    QScrollArea* box = page->scrollBox();
    const double f = 150.0 / 1200;
    EXPECT_EQ(page->overviewRect().width(), RoundInt(f * box->viewport()->width()));
    EXPECT_EQ(page->overviewRect().height(), RoundInt(f * box->viewport()->height()));

    ClickControl("FinalViewFull");
    QApplication::processEvents();
    const QRect shown = page->imageLabel()->geometry();
    const QSize room = box->viewport()->size();
    // The fitted image sits in the middle of the box, not in its top left corner.
    EXPECT_LE(std::abs(shown.center().x() - room.width() / 2), 1) << shown.x();
    EXPECT_LE(std::abs(shown.center().y() - room.height() / 2), 1) << shown.y();
}

TEST_F(FinalPageTest, SaveImageDialogChoosesTheTypeByFilterAndAsksBeforeReplacing) {
    MakeImage(40, 30);
    EXPECT_EQ(FinalPage::SaveFilters().size(), 5);
    // The dialog: the PNG filter wins over the typed extension.
    QStringList seenFilters;
    QTimer::singleShot(0, [&] {
        auto* dialog = page->findChild<QFileDialog*>("WaveletSave");
        ASSERT_NE(dialog, nullptr);
        seenFilters = dialog->nameFilters();
        dialog->selectNameFilter(FinalPage::SaveFilters()[4]);
        dialog->selectFile(QString::fromStdString((dir / "result.bmp").string()));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    ClickControl("savefinalbutton");
    EXPECT_EQ(seenFilters, FinalPage::SaveFilters());
    Bitmap24 back;
    Image48 deep;
    ASSERT_EQ(ReadPng(dir / "result.png", back, &deep).width, 40);
    EXPECT_FALSE(std::filesystem::exists(dir / "result.bmp"));
    EXPECT_TRUE(engine->state().stackSaved);

    // BMP of the crop while "Use Cropping" is on.
    controls().Cropping.checked = true;
    page->setCropRect({5, 4, 15, 10});
    ASSERT_EQ(page->saveFinal(0, QString::fromStdString((dir / "cut").string())).size(), 1u);
    ReadBmp(dir / "cut.bmp", back);
    ASSERT_EQ(back.width(), 10);
    ASSERT_EQ(back.height(), 6);
    EXPECT_EQ(back.pixel(0, 0)[2], engine->wavelet().finalImage.pixel(5, 4)[2]);
    EXPECT_EQ(back.pixel(9, 5)[1], engine->wavelet().finalImage.pixel(14, 9)[1]);

    // Replacing it: No keeps the file, Yes writes the whole image.
    controls().Cropping.checked = false;
    const std::string before = ReadWholeFile(dir / "cut.bmp");
    answer = kNo;
    EXPECT_TRUE(page->saveFinal(0, QString::fromStdString((dir / "cut").string())).empty());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "File exists: Overwrite existing file ?");
    EXPECT_EQ(ReadWholeFile(dir / "cut.bmp"), before);
    answer = kYes;
    EXPECT_EQ(page->saveFinal(0, QString::fromStdString((dir / "cut").string())).size(), 1u);
    ReadBmp(dir / "cut.bmp", back);
    EXPECT_EQ(back.width(), 40);
    EXPECT_TRUE(messages.empty());
}

TEST_F(FinalPageTest, ClipboardTakesTheImageOrItsCrop) {
    MakeImage(40, 30);
    int renders = 0;
    page->setRenderer([&] { ++renders; });
    ClickControl("clipboardbutton");
    QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(40, 30));
    EXPECT_EQ(copied.pixelColor(7, 3), QColor(7, 3, 10));

    // "Use Cropping" re-renders; the crop columns 2..5, rows 1..3 go to the clipboard.
    ClickControl("Cropping");
    EXPECT_TRUE(controls().Cropping.checked);
    EXPECT_EQ(renders, 1);
    page->setCropRect({2, 1, 6, 4});
    ASSERT_TRUE(page->clipboardbuttonClick());
    copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(4, 3));
    EXPECT_EQ(copied.pixelColor(0, 0), QColor(2, 1, 3));
    EXPECT_EQ(copied.pixelColor(3, 2), QColor(5, 3, 8));

    // A crop outside the image copies nothing and says so.
    page->setCropRect({50, 40, 60, 50});
    EXPECT_FALSE(page->clipboardbuttonClick());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(4, 3));
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(FinalPageTest, WithoutAnImageNothingBreaks) {
    page->refresh();
    ClickControl("FinalViewFull");
    EXPECT_EQ(page->scale(), 1.0);
    EXPECT_TRUE(page->overviewRect().isEmpty());
    EXPECT_FALSE(page->clipboardbuttonClick());
    EXPECT_TRUE(page->saveFinal(1, "nothing").empty());
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir / "nothing.jpg"));
    page->resize(20, 20);  // a box smaller than the fitted view's margin
    QApplication::processEvents();
    MakeImage(10, 10);
    EXPECT_GT(page->scale(), 0.0);
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

TEST_F(FinalPageTest, ARectangleDraggedBackwardsOnTheImageBecomesTheOrderedCrop) {
    MakeImage(120, 90);
    QLabel* label = page->imageLabel();
    // From bottom-right to top-left, 1:1.
    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(70, 60));
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 15), QPointF(20, 15), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(label, &move);
    EXPECT_EQ(controls().Statusbartext3.caption, "X=70 ,Y=60 W=50 H=45");
    QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
    EXPECT_TRUE(controls().Cropping.checked);
    EXPECT_EQ(page->cropRect().left, 20);
    EXPECT_EQ(page->cropRect().right, 70);
    EXPECT_EQ(page->cropRect().top, 15);
    EXPECT_EQ(page->cropRect().bottom, 60);
    EXPECT_EQ(controls().FinalCropXhi.value, 70);
    EXPECT_TRUE(controls().FinalCropYlo.visible);
    // The rectangle is drawn in white over the shown image, never into the final image.
    const QImage shown = label->pixmap().toImage();
    EXPECT_EQ(shown.pixelColor(45, 15), QColor(Qt::white));
    EXPECT_NE(engine->wavelet().finalImage.pixel(45, 15)[0], 255);

    // While the centre of rotation is being picked, a click sets it and draws nothing.
    engine->wavelet().pickingRotationCentre = true;
    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(33, 44));
    QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(33, 44));
    EXPECT_TRUE(engine->wavelet().customRotationCentre);
    EXPECT_EQ(engine->wavelet().rotationCentreX, 33);
    EXPECT_EQ(page->cropRect().left, 20);
}

}  // namespace
}  // namespace corvane::test
