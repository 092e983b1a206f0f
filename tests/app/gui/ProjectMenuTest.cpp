// The Project button: a registration saved with "Save as" comes back with "Load as" onto
// the same frames opened again, and the default project is then offered.
#include <QMenu>
#include <QToolButton>

#include "ProjectMenu.h"
#include "WindowFixture.h"
#include "project/ProjectMenu.h"

namespace corvane::test {
namespace {

TEST_F(MainWindowTest, ProjectSavedAndLoadedBringsBackTheShifts) {
    constexpr int kFrames = 8;
    const QStringList names = MakeSequence(kFrames);
    window->selectFiles(names);
    auto* projects = window->findChild<ProjectMenu*>();
    ASSERT_NE(projects, nullptr);
    EXPECT_FALSE(window->controls().ProjectSave.enabled) << "no project yet";
    FrameView& view = window->alignView();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(120, 90)));
    Click("AlignallButton");
    std::vector<std::pair<int, int>> shifts;
    for (int f = 0; f < kFrames; ++f) shifts.emplace_back(window->state().frames.point(f, 0).dx, window->state().frames.point(f, 0).dy);

    const QString base = QString::fromStdString(DefaultProjectBase(window->context()).string());
    projects->chooseFile = [&](const FileRequest& r) {
        EXPECT_EQ(r.filters, r.save ? "Corvane Projectfile (*.c5p)" : "Corvane Project (*.c5p)");
        return std::pair<QString, int>(r.save ? base : base + ".C5P", 0);
    };
    projects->saveAs();
    ASSERT_TRUE(std::filesystem::exists(base.toStdString() + ".C5P")) << (messages.empty() ? "" : messages.front());
    ASSERT_TRUE(std::filesystem::exists(base.toStdString() + ".C5D"));

    // The same frames opened again: the project beside them is offered and loads.
    window->selectFiles(names);
    EXPECT_TRUE(window->controls().ProjectLoad.enabled);
    EXPECT_FALSE(window->controls().ProjectSave.enabled);
    for (int f = 0; f < kFrames; ++f) window->state().frames.point(f, 0).dx = 99;
    projects->loadAs();
    EXPECT_TRUE(window->controls().ProjectSave.enabled);
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_EQ(window->state().frames.point(f, 0).dx, shifts[f].first) << f;
        EXPECT_EQ(window->state().frames.point(f, 0).dy, shifts[f].second) << f;
    }

    // The menu lists the four items with their states.
    auto* button = window->findChild<QToolButton*>("ProjectButton");
    ASSERT_NE(button, nullptr);
    emit button->menu()->aboutToShow();
    QStringList items;
    for (QAction* a : button->menu()->actions())
        if (!a->isSeparator()) items << a->text() + (a->isEnabled() ? "" : " (off)");
    EXPECT_EQ(items, (QStringList{"Save Default", "Load Default", "Save as", "Load as"}));
}

}  // namespace
}  // namespace corvane::test
