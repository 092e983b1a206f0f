// The Wavelets tab driven as a person drives it, on the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDockWidget>
#include <QLabel>
#include <QToolButton>
#include <filesystem>

#include "ChartPanel.h"
#include "FileDialogs.h"
#include "WaveletPage.h"
#include "WindowFixture.h"
#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "wavelets/WaveletStage.h"

namespace corvane::test {
namespace {

// Each test starts from a 16-frame stack on the Wavelets tab, and every file dialog of the wavelet
// page is replaced by a lambda that records what it was asked and returns `chosen` as its answer.
class WaveletTabTest : public MainWindowTest {
protected:
    WaveletTabTest() {
        StackToWavelet(16);
        // Every file dialog "chooses" the next name in `chosen` with its filter.
        window->waveletPage().chooseFile = [this](const FileRequest& request) {
            // Requests are kept in order, so a test can check the folder, proposed name and
            // initial filter of the first, second and later dialogs.
            requests.push_back(request);
            // The pair is the chosen path and filter index; an empty path with -1 is how the tests
            // give a cancelled dialog.
            return chosen;
        };
    }

    QAbstractSlider* Slider(const char* name) { return window->findChild<QAbstractSlider*>(name); }
    const Bitmap24& Display() { return window->engine().wavelet().display; }
    const Image48& Result() { return window->state().resultImage16; }
    // A name with no dock and a hidden dock both give false, so EXPECT_FALSE on a misspelt name
    // would still pass.
    bool DockShown(const char* name) {
        auto* dock = window->findChild<QDockWidget*>(name);
        return dock && dock->isVisible();
    }

    // Starts as the cancelled answer, so a dialog opened before a test sets `chosen` writes
    // nothing.
    std::pair<QString, int> chosen{QString(), -1};
    std::vector<FileRequest> requests;  // what each dialog was asked for
};

TEST_F(WaveletTabTest, LayerSlidersRenderWhenLetGoAndTheRightButtonResets) {
    ASSERT_EQ(window->currentTab(), MainWindow::WaveletTab);
    const Bitmap24 neutral = Display();
    const Image48 neutral16 = Result();
    QAbstractSlider* layer1 = Slider("Layer1Slider");
    ASSERT_NE(layer1, nullptr);

    // A page step (as a key press) is a settled change: weight 2.0, rendered at once.
    QTest::keyClick(layer1, Qt::Key_PageUp);
    // Lets queued handling of the key press finish before the slider position, caption and images
    // are read.
    QApplication::processEvents();
    // The weight is the position / 10 (35 shows "3.5" in SchemesAreSavedAndLoadedBack), so the
    // "2.0" caption holds only with a page step of 10: 10 + 10 = 20.
    EXPECT_EQ(window->controls().Layer1Slider.position, 10 + layer1->pageStep());
    EXPECT_EQ(window->findChild<QPushButton*>("Layer1button")->text(), "2.0");
    EXPECT_FALSE(Display() == neutral);
    EXPECT_FALSE(Result() == neutral16);

    // The right button puts the weight back to 1.0 and the result with it.
    QTest::mousePress(layer1, Qt::RightButton);
    EXPECT_EQ(window->controls().Layer1Slider.position, 10);
    EXPECT_TRUE(Display() == neutral);
    EXPECT_TRUE(Result() == neutral16);

    // A layer switched off renders without it; held down, a layer button shows the layer.
    QTest::mouseClick(window->findChild<QWidget*>("ShowLayer2"), Qt::LeftButton);
    EXPECT_FALSE(window->controls().Layer2slider.enabled);
    EXPECT_FALSE(Display() == neutral);
    // This picture without layer 2 is the baseline for the held button: releasing Layer3button
    // must give it back exactly.
    const Bitmap24 withoutLayer2 = Display();
    auto* button = window->findChild<QPushButton*>("Layer3button");
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(window->engine().wavelet().singleLayerShown);
    EXPECT_FALSE(Display() == withoutLayer2);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_TRUE(Display() == withoutLayer2);
}

TEST_F(WaveletTabTest, AClickMovesTheAreaAndDoAllProcessesTheWholeImage) {
    // A 128 area on the 240 x 180 stack: the area alone does not cover it.
    auto* area = window->findChild<QComboBox*>("Processarea");
    ASSERT_NE(area, nullptr);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the signal
    // is emitted by hand to reach the window's handler.
    area->setCurrentIndex(4);
    emit area->activated(4);
    EXPECT_EQ(window->state().area.areaWidth, 128);
    // Index 4 gives a 128-wide area, smaller than the 240-wide stack, so processing the area alone
    // does not count as the whole image.
    EXPECT_FALSE(window->engine().wavelet().fullyProcessed);

    FrameView& view = window->view(MainWindow::WaveletTab);
    // widgetPoint turns image coordinates into widget pixels; the click centres the area on image
    // point (170, 110), so with width 128 the left edge must be 106.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(170, 110)));
    const AreaRect moved = CurrentArea(window->state());
    EXPECT_EQ(moved.left + moved.width / 2, 170);
    EXPECT_EQ(moved.top + moved.height / 2, 110);

    // After "Do All" returns, the whole image is processed and the tab strip is checked as
    // enabled.
    Click("DoAll");
    EXPECT_TRUE(window->engine().wavelet().fullyProcessed);
    EXPECT_TRUE(window->tabStrip().isEnabled());
}

TEST_F(WaveletTabTest, PanelsFollowTheirSwitches) {
    EXPECT_TRUE(DockShown("WaveletSettings"));
    EXPECT_TRUE(DockShown("HistogramDock"));
    EXPECT_FALSE(DockShown("DenoiseDock"));
    // The histogram's log option reaches its chart.
    QWidget* log = window->findChild<QWidget*>("Log");
    ASSERT_NE(log, nullptr);
    // x = 8 aims at the check box indicator at the left of the widget rather than at its caption
    // text.
    QTest::mouseClick(log, Qt::LeftButton, Qt::NoModifier, QPoint(8, log->height() / 2));  // on the box
    EXPECT_TRUE(window->waveletPage().histogramChart().logarithmic());
    QTest::mouseClick(window->findChild<QToolButton*>("DenoiseLayer1"), Qt::LeftButton);
    QTest::mouseClick(window->findChild<QToolButton*>("HistogramPanel"), Qt::LeftButton);
    EXPECT_TRUE(DockShown("DenoiseDock"));
    EXPECT_FALSE(DockShown("HistogramDock"));
    // Other tabs hide them all; coming back shows what is switched on.
    window->Change_TabPages(MainWindow::StackTab);
    EXPECT_FALSE(DockShown("DenoiseDock"));
    EXPECT_FALSE(DockShown("WaveletSettings"));
    window->Change_TabPages(MainWindow::WaveletTab);
    EXPECT_TRUE(DockShown("DenoiseDock"));
    EXPECT_FALSE(DockShown("HistogramDock"));

    // The filter panel edits the kernel in use.
    QTest::mouseClick(window->findChild<QToolButton*>("WaveletFilterPanel"), Qt::LeftButton);
    EXPECT_TRUE(window->findChild<QWidget*>("Filter22")->isVisible());
    EXPECT_FALSE(window->findChild<QWidget*>("Gausslayer1")->isVisible());
    auto* method = window->findChild<QComboBox*>("ConvolveMethod");
    // Method index 1 swaps the Filter22 kernel grid for the Gausslayer1 controls.
    method->setCurrentIndex(1);
    emit method->activated(1);
    EXPECT_FALSE(window->findChild<QWidget*>("Filter22")->isVisible());
    EXPECT_TRUE(window->findChild<QWidget*>("Gausslayer1")->isVisible());
}

TEST_F(WaveletTabTest, EveryTypeIsSavedAndReadsBack) {
    // kYes answers any question on the way, such as running "Do All" first or overwriting a file.
    answer = kYes;  // "Do All" first, overwrite where asked
    // w stays 0 while there is no 16-bit result, so the ASSERT_GT stops the test before any save.
    const int w = window->state().resultImage16.width() > 0 ? Display().width() : 0;
    const int h = Display().height();
    ASSERT_GT(w, 0);
    struct Case {
        const char* file;
        int filter;
    };
    // Filter indices follow the image save dialog: BMP 0, JPEG 1, FITS 2, TIFF 3, PNG 4.
    for (const Case& c : {Case{"out.bmp", 0}, {"out.jpg", 1}, {"out.fit", 2}, {"out.tif", 3}, {"out.png", 4}}) {
        chosen = {QString::fromStdString((dir / c.file).string()), c.filter};
        EXPECT_TRUE(window->waveletPage().saveImage()) << c.file << (messages.empty() ? "" : messages.back());
    }
    // Saving the sharpened result also marks the stack as saved, which decides whether closing
    // asks first.
    EXPECT_TRUE(window->state().stackSaved);
    Bitmap24 bmp;
    ReadBmp(dir / "out.bmp", bmp);
    EXPECT_EQ(bmp.width(), w);
    EXPECT_EQ(bmp.height(), h);
    ReadJpeg(dir / "out.jpg", bmp);
    EXPECT_EQ(bmp.width(), w);
    const PngInfo png = ReadPng(dir / "out.png", bmp, nullptr);
    EXPECT_EQ(png.bitDepth, 16);
    EXPECT_EQ(png.width, w);
    EXPECT_EQ(png.height, h);
    const FitsImage fits = ReadFitsImage(dir / "out.fit", false);
    EXPECT_EQ(fits.width, w);
    // 48-bit TIFF: at least the samples of the image.
    EXPECT_GE(std::filesystem::file_size(dir / "out.tif"), static_cast<uintmax_t>(w) * h * 6);
    // Cancelled dialog: nothing written.
    chosen = {QString(), -1};
    // With the cancelled answer saveImage reports false.
    EXPECT_FALSE(window->waveletPage().saveImage());
}

TEST_F(WaveletTabTest, TheStackIsSavedFromTheStackTab) {
    window->Change_TabPages(MainWindow::StackTab);
    // The name has no extension; the file is found as stack.png, so the extension comes from
    // filter 6.
    chosen = {QString::fromStdString((dir / "stack").string()), 6};  // PNG 16 bit RGB
    Click("SaveButton");
    Bitmap24 back;
    const PngInfo png = ReadPng(dir / "stack.png", back, nullptr);
    EXPECT_EQ(png.width, window->state().StackImage.width());
    EXPECT_TRUE(window->state().stackSaved);

    // The dialog opens in the frames' folder with a proposed name, the second time on
    // the type saved the first time.
    ASSERT_EQ(requests.size(), 1u);
    // The first dialog opens in the test folder, where the frames were written.
    EXPECT_EQ(std::filesystem::path(requests[0].folder.toStdString()), dir.path());
    EXPECT_FALSE(requests[0].proposedName.isEmpty());
    Click("SaveButton");
    ASSERT_EQ(requests.size(), 2u);
    // The second dialog starts on the type saved the first time (6), not on the default.
    EXPECT_EQ(requests[1].initialFilter, 6);
}

TEST_F(WaveletTabTest, ANameTypedWithAnotherImageTypeIsSavedAsThatType) {
    // "moon_stack.png" typed under the BMP type stays a PNG file.
    window->Change_TabPages(MainWindow::StackTab);
    // Filter 0 is BMP, but the typed ".png" decides the format, and no "typed.bmp" may appear
    // beside it.
    chosen = {QString::fromStdString((dir / "typed.png").string()), 0};
    Click("SaveButton");
    Bitmap24 back;
    EXPECT_EQ(ReadPng(dir / "typed.png", back, nullptr).width, window->state().StackImage.width());
    EXPECT_FALSE(std::filesystem::exists(dir / "typed.bmp"));
}

TEST(FileDialogs, TheChosenTypeIsFoundWhateverTheDialogDidToItsSpaces) {
    const QStringList filters = {"BMP (RGB) (*.bmp)", "PNG  (16 bit RGB) (*.png)"};
    // The list entry has two spaces after "PNG" and the dialog's text one, yet index 1 is found;
    // an unknown filter gives -1.
    EXPECT_EQ(NameFilterIndex(filters, "PNG (16 bit RGB) (*.png)"), 1);
    EXPECT_EQ(NameFilterIndex(filters, "BMP (RGB) (*.bmp)"), 0);
    EXPECT_EQ(NameFilterIndex(filters, "TIFF (*.tif)"), -1);
}

TEST_F(WaveletTabTest, AReferencePictureIsLoadedOnTheOptimizeTab) {
    window->Change_TabPages(MainWindow::OptimizeTab);
    const auto file = dir / "ref.png";
    // The reference is an 8-bit PNG of the current frame; the check box then shows "Reference:"
    // with the file name and is ticked.
    WritePng8(file, window->state().FrameBitmap, false);
    chosen = {QString::fromStdString(file.string()), 0};
    Click("LoadReference");
    EXPECT_TRUE(window->state().useReferenceFile);
    EXPECT_EQ(window->findChild<QCheckBox*>("UseReference")->text(), "Reference:ref.png");
    EXPECT_TRUE(window->findChild<QCheckBox*>("UseReference")->isChecked());
}

TEST_F(WaveletTabTest, SchemesAreSavedAndLoadedBack) {
    window->controls().Layer2slider.position = 35;
    chosen = {QString::fromStdString((dir / "mine").string()), 0};
    // The scheme name has no extension; ".cwv" is added and the new file appears in the
    // WaveletChoice list.
    Click("saveschembutton");
    ASSERT_TRUE(std::filesystem::exists(dir / "mine.cwv"));
    // The scheme list offers it.
    const auto& items = window->controls().WaveletChoice.items;
    EXPECT_NE(std::find(items.begin(), items.end(), "mine.cwv"), items.end());

    // Reset returns layer 2 to 10 (weight 1.0), so the load afterwards must bring 35 back from the
    // file.
    Click("ResetButton");
    EXPECT_EQ(window->controls().Layer2slider.position, 10);
    chosen = {QString::fromStdString((dir / "mine.cwv").string()), 0};
    Click("loadschembutton");
    EXPECT_EQ(window->controls().Layer2slider.position, 35);
    EXPECT_EQ(window->findChild<QPushButton*>("Layer2button")->text(), "3.5");
}

TEST_F(WaveletTabTest, ToneControlsRenderAndTheGammaSpinShapesTheCurve) {
    const Bitmap24 neutral = Display();
    QAbstractSlider* contrast = Slider("ContrastSlider");
    ASSERT_NE(contrast, nullptr);
    QTest::keyClick(contrast, Qt::Key_PageUp);
    QApplication::processEvents();
    EXPECT_FALSE(Display() == neutral);
    QTest::mousePress(contrast, Qt::RightButton);
    // 250 is the contrast slider's neutral position, and with it the display equals the untouched
    // copy.
    EXPECT_EQ(window->controls().ContrastSlider.position, 250);
    EXPECT_TRUE(Display() == neutral);

    auto* gamma = window->findChild<QDoubleSpinBox*>("Gamma1spin");
    ASSERT_NE(gamma, nullptr);
    // setValue stands for a typed and confirmed value: the control updates and the picture
    // re-renders without any further event.
    gamma->setValue(2.0);  // as typed and confirmed
    EXPECT_EQ(window->controls().Gamma1spin.value, 2.0);
    EXPECT_FALSE(Display() == neutral);
}

TEST_F(WaveletTabTest, ClosingAfterStackingAsksAndYesClosesOnlyWhenSaved) {
    struct Case {
        DialogButton button;
        const char* file;  // chosen in the save dialog; nullptr: the dialog is cancelled
        bool closes;
    };
    // Cancel keeps the window; Yes with a cancelled save dialog still keeps it; only Yes with a
    // file saves and closes.
    for (const Case& c : {Case{kCancel, nullptr, false}, {kYes, nullptr, false}, {kYes, "end.png", true}}) {
        questions.clear();
        answer = c.button;
        // Filter 4 is PNG in the image save dialog, so "end.png" is written as PNG.
        chosen = c.file ? std::pair{QString::fromStdString((dir / c.file).string()), 4} : std::pair{QString(), -1};
        // The window is shown again before each close, so every case closes a visible window.
        window->show();
        EXPECT_EQ(window->close(), c.closes) << c.button;
        ASSERT_FALSE(questions.empty());
        EXPECT_EQ(questions.front(), "You have not saved.\n\rSave before quitting ?");
    }
    // Only the third case writes this file; the first two leave nothing on disk.
    EXPECT_TRUE(std::filesystem::exists(dir / "end.png"));
}

}  // namespace
}  // namespace corvane::test
