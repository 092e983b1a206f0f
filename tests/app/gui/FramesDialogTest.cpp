/*
 * Checks the frame-open dialog built from the main window's filter list split at ";;". The first
 * test shows the dialog, then checks that a preview label and an info label sit to the right of
 * the file list, are filled for a highlighted image, are cleared for a folder, and report a file
 * that cannot be read. The second test checks that the chosen type is the selected filter's
 * position counted from one.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "FramesDialog.h"
#include "MainWindow.h"
#include "app/gui/QtApp.h"
#include "input/PngFile.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

// Builds the QString from the path's wide form, the form setDirectory and currentChanged receive
// here.
QString Q(const std::filesystem::path& p) { return QString::fromStdWString(p.wstring()); }

TEST(FramesDialog, HighlightedFileIsPreviewedAndAFolderClearsIt) {
    test::TestApp();
    test::TempDir dir;
    // A 60x30 image gives the 2:1 shape checked below and the "60x30" in the info text; the single
    // white pixel keeps it from being blank.
    Bitmap24 wideImage(60, 30);
    wideImage.setPixel(0, 0, 255, 255, 255);
    WritePng8(dir / "frame.png", wideImage, false);

    FramesDialog dialog(MainWindow::FrameDialogFilters().split(";;"));
    dialog.setDirectory(Q(dir.path()));
    auto* box = dialog.findChild<QLabel*>("PreviewBox");
    auto* info = dialog.findChild<QLabel*>("PreviewInfo");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(dialog.objectName(), "OpenDialog1");
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
    // The preview sits beside the file list, not on top of it.
    dialog.show();
    auto* list = dialog.findChild<QWidget*>("splitter");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(box->isVisible());
    // The preview's left edge lies past the splitter's right edge, so the two cannot overlap.
    EXPECT_GT(box->geometry().left(), list->geometry().right());

    // The signal is emitted by hand, as the dialog does when the person highlights an entry.
    emit dialog.currentChanged(Q(dir / "frame.png"));
    EXPECT_EQ(info->text(), "Image :60x30 8 bit");
    const QPixmap shown = box->pixmap();
    ASSERT_FALSE(shown.isNull());
    // Scaled to the box, keeping the 2:1 shape.
    EXPECT_EQ(shown.width(), box->contentsRect().width());
    // For a 2:1 image the height is half the width, give or take one for rounding: a contents
    // width of 201 allows a height of 100 or 101.
    EXPECT_NEAR(shown.height(), shown.width() / 2, 1);

    // A folder is not an image, so the text and the pixmap are both emptied.
    emit dialog.currentChanged(Q(dir.path()));
    EXPECT_EQ(info->text(), "");
    EXPECT_TRUE(box->pixmap().isNull());

    // A broken file tells so, with the reader's reason as the tip.
    dir.write("broken.png", "not a png");
    // Called directly with a path to text that is not a PNG, instead of going through the signal.
    dialog.showPreview(Q(dir / "broken.png"));
    EXPECT_EQ(info->text(), "FILE CANNOT BE LOADED !");
    EXPECT_FALSE(info->toolTip().isEmpty());
    EXPECT_TRUE(box->pixmap().isNull());
    dialog.hide();
}

TEST(FramesDialog, ChosenTypeIsTheFilterIndexFromOne) {
    test::TestApp();
    const QStringList filters = MainWindow::FrameDialogFilters().split(";;");
    FramesDialog dialog(filters);
    ASSERT_EQ(dialog.nameFilters(), filters);
    // With nothing selected yet, the first filter counts as type 1.
    EXPECT_EQ(dialog.chosenType(), 1);
    dialog.selectNameFilter(filters[5]);
    // filters[5] is the sixth filter, so it reads as 6, and filters[8], the last of the nine,
    // reads as 9.
    EXPECT_EQ(dialog.chosenType(), 6);
    dialog.selectNameFilter(filters[8]);
    EXPECT_EQ(dialog.chosenType(), 9);
}

}  // namespace
}  // namespace corvane
