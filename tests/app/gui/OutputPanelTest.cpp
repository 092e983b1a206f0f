// The Stack tab's outputs: "Save Registered" and "Save Integrated" ask for the file and
// write the videos.
#include <QPushButton>

#include "OutputPanel.h"
#include "WindowFixture.h"

namespace corvane::test {
namespace {

TEST_F(MainWindowTest, SaveRegisteredAndSaveIntegratedWriteTheChosenVideos) {
    StackToWavelet(12);
    auto* panel = window->findChild<OutputPanel*>();
    ASSERT_NE(panel, nullptr);
    QString chosen;
    std::vector<FileRequest> asked;
    panel->chooseFile = [&](const FileRequest& r) {
        asked.push_back(r);
        return chosen;
    };
    struct Case {
        const char* button;
        const char* file;
        int frames;  // the 6 frames the limit kept; a stack for each of them
    };
    for (const Case& c : {Case{"RegisterAVI", "registered.avi", 6}, Case{"Integrated", "integrated.avi", 6}}) {
        SCOPED_TRACE(c.button);
        auto* button = window->findChild<QPushButton*>(c.button);
        ASSERT_NE(button, nullptr);
        chosen = QString::fromStdString((dir / c.file).string());
        button->click();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().filters, "AVI (*.avi)");
        EXPECT_TRUE(asked.back().save);
        VideoSource video;
        video.open(dir / c.file);
        EXPECT_EQ(video.info().frameCount, c.frames);
    }
    // The integrated video warns that only the stacked frames take part.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Saving AVI warning: Not all frames are available in the stacklist, this option can only "
                           "frames from the stacklist");
    // Cancelling the dialog writes nothing.
    chosen.clear();
    window->findChild<QPushButton*>("RegisterAVI")->click();
    EXPECT_EQ(asked.size(), 3u);
}

}  // namespace
}  // namespace corvane::test
