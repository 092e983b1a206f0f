// The main window walked through as a new user walks it: a video opened, aligned, limited,
// stacked, sharpened and saved in every type the dialogs offer; then files that are no
// video, or only part of one.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "FileDialogs.h"
#include "FinalPage.h"
#include "FrameView.h"
#include "WaveletPage.h"
#include "WindowFixture.h"
#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "input/VideoSource.h"
#include "state/Failure.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width, height and bits per sample in the first directory of a little-endian TIFF.
struct TiffSize {
    int width = 0, height = 0, bits = 0;
};
TiffSize ReadTiffSize(const fs::path& file) {
    const std::string b = Bytes(file);
    auto u16 = [&](size_t at) { return at + 2 <= b.size() ? uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 : 0; };
    auto u32 = [&](size_t at) { return at + 4 <= b.size() ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : 0u; };
    TiffSize size;
    if (b.compare(0, 4, std::string("II*\0", 4)) != 0) return size;
    const size_t directory = u32(4);
    for (int e = 0; e < u16(directory); ++e) {
        const size_t entry = directory + 2 + 12 * static_cast<size_t>(e);
        const int type = u16(entry + 2);
        const uint32_t count = u32(entry + 4);
        const uint32_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
        switch (u16(entry)) {
            case 256: size.width = static_cast<int>(value); break;
            case 257: size.height = static_cast<int>(value); break;
            case 258: size.bits = count > 2 ? u16(u32(entry + 8)) : static_cast<int>(value); break;
        }
    }
    return size;
}

class WindowWalkTest : public MainWindowTest {
protected:
    QString Name(const std::string& name) { return QString::fromStdString((dir / name).string()); }

    // The tab strip clicked on a tab's caption.
    void ClickTab(MainWindow::Tab tab) {
        StepTabBar& strip = window->tabStrip();
        QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, strip.tabRect(tab).center());
        ASSERT_EQ(window->currentTab(), tab);
    }

    // What a status bar field shows.
    std::string Shown(const char* label) {
        auto* l = window->findChild<QLabel*>(label);
        EXPECT_NE(l, nullptr) << label;
        return l ? l->text().toStdString() : std::string();
    }

    bool AlignOffered() { return window->findChild<QPushButton*>("AlignallButton")->isEnabled(); }

    void AlignAtCentre() {
        FrameView& view = window->alignView();
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(120, 90)));
        Click("AlignallButton");
    }

    // 64 KiB of random bytes.
    static std::string Noise() {
        std::mt19937 random(5);
        std::string noise(64 * 1024, '\0');
        for (char& b : noise) b = static_cast<char>(random());
        return noise;
    }

    std::string AllMessages() {
        std::string all;
        for (const std::string& m : messages) all += m + "\n";
        return all;
    }
};

// How a saved file is read back.
enum class Check { Bmp, Jpeg, Fits16, Fits32, FitsFloat, Tiff, Png16 };

// Reads `file` back as `check` says and compares it with a width × height image; the
// FITS types also with their BITPIX.
void ExpectReadable(const fs::path& file, Check check, int width, int height) {
    SCOPED_TRACE(file.filename().string());
    ASSERT_TRUE(fs::exists(file));
    try {
        Bitmap24 bmp;
        switch (check) {
            case Check::Bmp: ReadBmp(file, bmp); break;
            case Check::Jpeg: ReadJpeg(file, bmp); break;
            case Check::Png16: {
                const PngInfo png = ReadPng(file, bmp, nullptr);
                EXPECT_EQ(png.bitDepth, 16);
                break;
            }
            case Check::Fits16:
            case Check::Fits32:
            case Check::FitsFloat: {
                const FitsImage fits = ReadFitsImage(file, false);
                EXPECT_EQ(fits.bitpix, check == Check::Fits16 ? 16 : check == Check::Fits32 ? 32 : -32);
                EXPECT_EQ(fits.width, width);
                EXPECT_EQ(fits.height, height);
                return;
            }
            case Check::Tiff: {
                const TiffSize tiff = ReadTiffSize(file);
                EXPECT_EQ(tiff.width, width);
                EXPECT_EQ(tiff.height, height);
                EXPECT_EQ(tiff.bits, 16);
                EXPECT_GE(fs::file_size(file), static_cast<uintmax_t>(width) * height * 6);
                return;
            }
        }
        EXPECT_EQ(bmp.width(), width);
        EXPECT_EQ(bmp.height(), height);
    } catch (const Failure& f) {
        ADD_FAILURE() << f.title() << ": " << f.text();
    }
}

// The green samples of a 16-bit PNG, row by row, as ReadPng gives them (high byte × 255
// + low byte).
std::vector<uint16_t> Green16(const fs::path& file) {
    Bitmap24 bmp;
    Image48 wide;
    const PngInfo png = ReadPng(file, bmp, &wide);
    std::vector<uint16_t> green;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) green.push_back(wide.pixel(x, y)[1]);
    return green;
}

// The green samples of an image as a 16-bit PNG of it reads back.
std::vector<uint16_t> Green16(const Image48& image, int width, int height) {
    std::vector<uint16_t> green;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint16_t v = image.pixel(x, y)[1];
            green.push_back(static_cast<uint16_t>((v >> 8) * 255 + (v & 255)));
        }
    return green;
}

TEST_F(WindowWalkTest, FromAVideoToSavedImagesOfEveryType) {
    // Open: a 24-frame video.
    window->selectFiles({MakeAvi("moon.avi", 24, 11)});
    ASSERT_EQ(window->state().frameCount, 24) << AllMessages();
    ASSERT_TRUE(AlignOffered());

    // Align: the feature clicked in the middle of the frame.
    AlignAtCentre();
    EXPECT_EQ(window->controls().StatusBartext2.caption, "Alignment done: 24 frames");
    EXPECT_EQ(Shown("StatusBartext2"), "Alignment done: 24 frames");

    // Limit at the 12th best frame: on to the Optimize tab.
    auto* preview = window->findChild<QAbstractSlider*>("PreviewSlider");
    ASSERT_NE(preview, nullptr);
    preview->setValue(11);
    EXPECT_EQ(window->controls().PreviewSlider.position, 11);
    Click("LimitButton");
    ASSERT_EQ(window->currentTab(), MainWindow::OptimizeTab);

    // Optimize, then stack from the Stack tab.
    Click("OptimizeButton");
    ClickTab(MainWindow::StackTab);
    Click("StackButton");
    const int stacked = window->state().stackedFrames;
    EXPECT_EQ(stacked, 12) << "the frames up to the limit";
    const std::string n = "(n=" + std::to_string(stacked) + ")";
    EXPECT_NE(window->controls().Statusbartext3.caption.find(n), std::string::npos)
        << window->controls().Statusbartext3.caption;
    EXPECT_NE(Shown("Statusbartext3").find(n), std::string::npos) << Shown("Statusbartext3");

    // Every file dialog "chooses" `chosen`.
    std::pair<QString, int> chosen{QString(), -1};
    window->waveletPage().chooseFile = [&chosen](const FileRequest&) { return chosen; };

    // The stack in each of the eight types of the stack dialog.
    const int w = window->state().StackImage.width(), h = window->state().StackImage.height();
    ASSERT_GT(w, 0);
    struct Case {
        int filter;
        const char* file;
        Check check;
    };
    const Case stackCases[] = {
        {0, "stack.bmp", Check::Bmp},        {1, "stack.jpg", Check::Jpeg},
        {2, "stack16.fit", Check::Fits16},   {3, "stack32.fit", Check::Fits32},
        {4, "stack.fitc", Check::Fits16},    {5, "stack.tif", Check::Tiff},
        {6, "stack.png", Check::Png16},      {7, "stackfloat.fit", Check::FitsFloat},
    };
    for (const Case& c : stackCases) {
        chosen = {Name(c.file), c.filter};
        Click("SaveButton");
        ExpectReadable(dir / c.file, c.check, w, h);
    }
    // The files hold this stack: the BMP its picture, the PNG its 16-bit samples, the
    // special FITS its sums × 128.
    Bitmap24 back;
    ReadBmp(dir / "stack.bmp", back);
    EXPECT_TRUE(back == window->state().StackImage);
    const std::vector<uint16_t> stackPng = Green16(dir / "stack.png");
    EXPECT_EQ(stackPng, Green16(window->state().stackImage16, w, h));
    const FitsImage special = ReadFitsImage(dir / "stack.fitc", false);
    EXPECT_EQ(special.data.at(w / 2, h / 2), std::round(window->state().stackSum[1].at(w / 2, h / 2) * 128));

    // Wavelets: the first layer raised, then the whole image processed.
    ClickTab(MainWindow::WaveletTab);
    const Bitmap24 neutral = window->engine().wavelet().display;
    auto* layer1 = window->findChild<QAbstractSlider*>("Layer1Slider");
    ASSERT_NE(layer1, nullptr);
    QTest::keyClick(layer1, Qt::Key_PageUp);
    QApplication::processEvents();
    EXPECT_FALSE(window->engine().wavelet().display == neutral);
    Click("DoAll");
    ASSERT_TRUE(window->engine().wavelet().fullyProcessed);

    const Case imageCases[] = {
        {0, "sharp.bmp", Check::Bmp},     {1, "sharp.jpg", Check::Jpeg}, {2, "sharp.fit", Check::Fits16},
        {3, "sharp.tif", Check::Tiff},    {4, "sharp.png", Check::Png16},
    };
    ASSERT_EQ(ImageSaveFilters().size(), 5);
    for (const Case& c : imageCases) {
        chosen = {Name(c.file), c.filter};
        EXPECT_TRUE(window->waveletPage().saveImage()) << c.file << "\n" << AllMessages();
        ExpectReadable(dir / c.file, c.check, w, h);
    }
    ReadBmp(dir / "sharp.bmp", back);
    EXPECT_TRUE(back == window->engine().wavelet().display);
    const std::vector<uint16_t> sharpPng = Green16(dir / "sharp.png");
    EXPECT_EQ(sharpPng, Green16(window->state().resultImage16, w, h));
    EXPECT_NE(sharpPng, stackPng) << "the sharpened result, not the stack";

    // Final: the final image in each type.
    ClickTab(MainWindow::FinalTab);
    const Bitmap24& finalImage = window->engine().wavelet().finalImage;
    ASSERT_FALSE(finalImage.empty());
    const Case finalCases[] = {
        {0, "final.bmp", Check::Bmp},    {1, "final.jpg", Check::Jpeg}, {2, "final.fit", Check::Fits16},
        {3, "final.tif", Check::Tiff},   {4, "final.png", Check::Png16},
    };
    for (const Case& c : finalCases) {
        const std::vector<fs::path> written = window->finalPage().saveFinal(c.filter, Name(c.file));
        ASSERT_EQ(written.size(), 1u) << c.file << "\n" << AllMessages();
        EXPECT_EQ(written[0], dir / c.file);
        ExpectReadable(written[0], c.check, finalImage.width(), finalImage.height());
    }
    ReadBmp(dir / "final.bmp", back);
    EXPECT_TRUE(back == finalImage);

    // Nothing was in the way: no message, no question (every name was new).
    EXPECT_TRUE(messages.empty()) << AllMessages();
    EXPECT_TRUE(questions.empty()) << questions.front();

    // The final image saved over the stack's BMP: "No" keeps the stack, "Yes" replaces it.
    answer = kNo;
    EXPECT_TRUE(window->finalPage().saveFinal(0, Name("stack.bmp")).empty());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Overwrite"), std::string::npos) << questions[0];
    ReadBmp(dir / "stack.bmp", back);
    EXPECT_TRUE(back == window->state().StackImage);
    answer = kYes;
    EXPECT_EQ(window->finalPage().saveFinal(0, Name("stack.bmp")).size(), 1u);
    EXPECT_EQ(questions.size(), 2u);
    ReadBmp(dir / "stack.bmp", back);
    EXPECT_TRUE(back == finalImage);
    EXPECT_FALSE(finalImage == window->state().StackImage) << "the sharpened image, not the stack";
}

TEST_F(WindowWalkTest, BadFilesAreRefusedWithTheirMessages) {
    // Random bytes under a video's names: one message each, nothing to align.
    const std::string noise = Noise();
    struct Bad {
        const char* file;
        std::string said;
    };
    for (const Bad& bad : {Bad{"noise.avi", "AVI error: Failed to open AVI file: BADFORMAT"},
                           {"noise.ser", "File error: Cannot read SER " + (dir / "noise.ser").string()}}) {
        SCOPED_TRACE(bad.file);
        messages.clear();
        dir.write(bad.file, noise);
        window->selectFiles({Name(bad.file)});
        ASSERT_EQ(messages.size(), 1u) << AllMessages();
        EXPECT_EQ(messages[0].rfind(bad.said, 0), 0u) << messages[0];
        EXPECT_EQ(window->state().frameCount, 0);
        EXPECT_FALSE(AlignOffered());
    }

    // A video broken off at 40 % of its bytes: the frames before the break are read and aligned.
    messages.clear();
    const std::string whole = Bytes(fs::path(MakeAvi("whole.avi", 24, 7).toStdString()));
    dir.write("cut.avi", whole.substr(0, whole.size() * 4 / 10));
    window->selectFiles({Name("cut.avi")});
    ASSERT_EQ(messages.size(), 1u) << AllMessages();
    std::smatch said;
    ASSERT_TRUE(std::regex_search(messages[0], said, std::regex("ends early: (\\d+) of (\\d+) frames can be read")))
        << messages[0];
    const int readable = std::stoi(said[1]);
    EXPECT_EQ(said[2], "24");
    EXPECT_NEAR(readable, 24 * 0.4, 1.0) << "the whole frames before the break";
    EXPECT_EQ(window->state().frameCount, readable);
    ASSERT_TRUE(AlignOffered());
    AlignAtCentre();
    EXPECT_EQ(window->controls().StatusBartext2.caption, "Alignment done: " + std::to_string(readable) + " frames");
    EXPECT_EQ(messages.size(), 1u) << AllMessages();
}

// The title names the source being worked on, never a file that could not be read.
TEST_F(WindowWalkTest, ARefusedFileLeavesTheTitleAsItWas) {
    const QString before = window->windowTitle();
    const std::string noise = Noise();
    for (const char* file : {"noise.avi", "noise.ser", "noise.bmp", "noise.png", "noise.jpg", "noise.fit"}) {
        dir.write(file, noise);
        window->selectFiles({Name(file)});
        EXPECT_FALSE(AlignOffered()) << file;
        EXPECT_EQ(window->windowTitle().toStdString(), before.toStdString()) << file;
    }
}

}  // namespace
}  // namespace corvane::test
