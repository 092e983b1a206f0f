/*
 * Checks the About page: its text starts with the version, its read-only memo lists memory and
 * cores, and its MemoryReport label shows the caption that ReportMemory leaves in the controls
 * once the binder refreshes.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>

#include "AboutPage.h"
#include "ControlBinder.h"
#include "QtApp.h"
#include "support/EngineFixture.h"

namespace corvane::test {
namespace {

class AboutPageTest : public EngineFixture {
protected:
    // The Qt application must exist before any widget of the tests is made.
    AboutPageTest() { TestApp(); }
};

TEST_F(AboutPageTest, ShowsVersionSystemMemoAndMemoryReport) {
    ControlBinder binder(controls());
    AboutPage page(*engine, binder);
    EXPECT_TRUE(AboutPage::BuildText().startsWith(QString("Version ") + CORVANE_VERSION));

    page.refresh();
    ASSERT_TRUE(page.memo()->isReadOnly());
    const QString memo = page.memo()->toPlainText();
    EXPECT_TRUE(memo.contains("Memory load: ")) << memo.toStdString();
    EXPECT_TRUE(memo.contains("Free physical memory: ")) << memo.toStdString();
    EXPECT_TRUE(memo.contains("Processor cores: ")) << memo.toStdString();

    ReportMemory(ctx());
    binder.refresh();
    auto* label = page.findChild<QLabel*>("MemoryReport");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), controls().MemoryReport.caption);
}

TEST_F(AboutPageTest, MemoWithoutMemoryInformation) {
    // An empty MemoryStatus and zero cores give fallback words, and the free-memory line is left
    // out.
    EXPECT_EQ(AboutPage::SystemInfoText(MemoryStatus{}, 0),
              "Memory load: not available\nProcessor cores: unknown");
    // 4194304 kB total with 1048576 kB available gives 75 % in use and 1048576 / 1024 = 1024 MB
    // free.
    const MemoryStatus m = ParseMemInfo("MemTotal: 4194304 kB\nMemAvailable: 1048576 kB\n");
    EXPECT_EQ(AboutPage::SystemInfoText(m, 2),
              "Memory load: 75 %\nFree physical memory: 1024 MB\nProcessor cores: 2");
}

}  // namespace
}  // namespace corvane::test
