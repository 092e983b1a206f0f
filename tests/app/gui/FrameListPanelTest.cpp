// The Align tab's frame list: frames ticked out, saved as a frame list and opened again
// come back as the same frames in the same order; the channel keys tag rows.
#include <QKeyEvent>
#include <QListWidget>
#include <QSlider>

#include "FrameListPanel.h"
#include "WindowFixture.h"
#include "registration/Ranking.h"

namespace corvane::test {
namespace {

QStringList CheckedRows(const QListWidget& list) {
    QStringList rows;
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->checkState() == Qt::Checked) rows << list.item(i)->text();
    return rows;
}

TEST_F(MainWindowTest, FrameListSavedFromTheWindowOpensTheSameFramesInOrder) {
    const QStringList names = MakeSequence(6);
    window->selectFiles(names);
    auto* panel = window->findChild<FrameListPanel*>();
    ASSERT_NE(panel, nullptr);
    auto* list = window->findChild<QListWidget*>("Selected_FramesChecklist");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 6);

    // Frames 2 and 5 out, by their check boxes.
    list->item(1)->setCheckState(Qt::Unchecked);
    list->item(4)->setCheckState(Qt::Unchecked);
    const QStringList kept = CheckedRows(*list);
    ASSERT_EQ(kept.size(), 4);
    EXPECT_TRUE(window->state().frames[1].excluded);

    const QString file = QString::fromStdString((dir / "picked").string());
    panel->chooseFile = [&](const FileRequest& r) {
        EXPECT_EQ(r.filters, r.save ? "Corvane Frame list (*.cfl)" : "Corvane Framelist (*.cfl)");
        return std::pair<QString, int>(r.save ? file : file + ".cfl", 0);
    };
    Click("SaveFramelistbutton");
    ASSERT_TRUE(std::filesystem::exists(dir / "picked.cfl")) << (messages.empty() ? "" : messages.front());

    Click("LoadFramelistbutton");
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(CheckedRows(*list), kept);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(window->state().FrameNameTable[i], names[i < 1 ? i : i < 3 ? i + 1 : i + 2].toStdString()) << i;

    // Channel keys on the list: R tags the row, X takes the tag off.
    list->setCurrentRow(2);
    QTest::keyClick(list, Qt::Key_R);
    EXPECT_TRUE(list->item(2)->text().startsWith("*R*")) << list->item(2)->text().toStdString();
    EXPECT_EQ(window->state().ChannelTag[FrameOfRow(window->context(), 2)], 0);
    QTest::keyClick(list, Qt::Key_X);
    EXPECT_FALSE(list->item(2)->text().startsWith("*"));

    // Check none, Check all.
    Click("Setnoneframelistbutton");
    EXPECT_TRUE(CheckedRows(*list).isEmpty());
    Click("Setallbutton");
    EXPECT_EQ(CheckedRows(*list).size(), 4);

    // An empty list is not offered a dialog.
    Click("Setnoneframelistbutton");
    bool asked = false;
    panel->chooseFile = [&](const FileRequest&) {
        asked = true;
        return std::pair<QString, int>();
    };
    Click("SaveFramelistbutton");
    EXPECT_FALSE(asked);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Empty framelist: Empty list cannot be saved");
}

TEST_F(MainWindowTest, SpaceOnThePreviewSliderTakesTheFrameOut) {
    window->selectFiles(MakeSequence(4));
    auto* slider = window->findChild<QSlider*>("PreviewSlider");
    ASSERT_NE(slider, nullptr);
    window->controls().PreviewSlider.position = 2;
    ChangePreviewSlider(window->context(), 2);
    QTest::keyClick(slider, Qt::Key_Space);
    EXPECT_TRUE(window->state().frames[2].excluded);
    auto* list = window->findChild<QListWidget*>("Selected_FramesChecklist");
    EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
}

}  // namespace
}  // namespace corvane::test
