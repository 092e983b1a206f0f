// The resize panel opened from the Wavelets and Final tabs: ratios, the typed size, and
// saving the resized picture.
#include <QComboBox>
#include <QToolButton>

#include "FileDialogs.h"
#include "ResizePanel.h"
#include "WindowFixture.h"

namespace corvane::test {
namespace {

TEST_F(MainWindowTest, TheResizePanelResamplesTheShownResultAndSavesIt) {
    StackToWavelet(8);
    ASSERT_EQ(window->currentTab(), MainWindow::WaveletTab);
    Controls& c = window->controls();
    ResizePanel& panel = window->resizePanel();
    window->findChild<QToolButton*>("Resizebutton")->click();
    ASSERT_TRUE(panel.isVisible());
    const Bitmap24& shown = window->engine().wavelet().display;
    EXPECT_EQ(panel.resized().width(), shown.width());
    EXPECT_EQ(c.Imagesize.caption, "Imagesize: 240x180");

    auto* ratio = panel.findChild<QComboBox*>("ResizeImage_group");
    ratio->setCurrentIndex(2);  // 50 %
    emit ratio->activated(2);
    EXPECT_EQ(panel.resized().width(), 120);
    EXPECT_EQ(c.CopyResize.itemIndex, 2);  // kept for the next opening

    c.ImageSizeX.setValue(300);
    c.ImageSizey.setValue(50);
    Click("SpTBXButton24");  // "Use settings": the typed size
    EXPECT_EQ(panel.resized().width(), 300);
    EXPECT_EQ(panel.resized().height(), 50);

    panel.chooseFile = [this](const FileRequest&) {
        return std::pair<QString, int>(QString::fromStdString((dir / "small.png").string()), 2);
    };
    Click("Saveshrink");
    EXPECT_TRUE(std::filesystem::exists(dir / "small.png"));
    EXPECT_EQ(window->context().registry.readString("Files", "LastResizetype"), "PNG");

    // The switch closes it again; the Final tab's "Resize" opens it on the final image.
    window->findChild<QToolButton*>("Resizebutton")->click();
    EXPECT_FALSE(panel.isVisible());
    window->Change_TabPages(MainWindow::FinalTab);
    Click("Shrink");
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.resized().width(), 120);  // 50 %, as chosen last
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace corvane::test
