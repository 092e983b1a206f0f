#pragma once
// A main window on the offscreen platform whose questions and messages are answered and
// recorded by the test, with generated frame sequences to open.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FrameView.h"
#include "MainWindow.h"
#include "QtApp.h"
#include "QtHost.h"
#include "input/VideoSource.h"
#include "StepTabBar.h"
#include "make-sample/Synth.h"
#include "support/SampleFiles.h"
#include "support/TempDir.h"

namespace corvane::test {

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        TestApp();
        Engine::Paths paths;
        paths.registryFile = dir / "config/registry.ini";
        paths.recentFile = dir / "config/MRU.ini";
        paths.workingFolder = dir.path();
        paths.settingsFolder = dir / "config";
        window = std::make_unique<MainWindow>(paths);
        window->host().setAnswerer([this](const Question& q) {
            questions.push_back(q.text);
            return Answer{answer != kNoButton ? answer : q.fallback, tick.value_or(q.checkBoxInitial)};
        });
        window->host().setMessageSink(
            [this](const std::string& title, const std::string& text) { messages.push_back(title + ": " + text); });
        window->show();
    }

    QStringList MakeSequence(int frames) {
        sample::SampleOptions o;
        o.width = 240;
        o.height = 180;
        o.colour = false;
        o.seed = 3;
        const sample::SampleSequence seq(o, frames);
        QStringList names;
        for (const std::string& n : WriteSamplePngs(dir, seq, true)) names << QString::fromStdString(n);
        return names;
    }

    // An uncompressed AVI of a generated grey sequence (240 × 180) in the test folder.
    QString MakeAvi(const std::string& name, int frames, unsigned seed) {
        sample::SampleOptions o;
        o.width = 240;
        o.height = 180;
        o.colour = false;
        o.seed = seed;
        const sample::SampleSequence seq(o, frames);
        const auto path = dir / name;
        AviWriter avi(path, o.width, o.height, 25, false);
        sample::RgbImage img;
        Bitmap24 bmp;
        for (int k = 0; k < frames; ++k) {
            seq.MakeFrame(k, img);
            sample::ToBitmap24(img, bmp);
            avi.add(bmp);
        }
        avi.close();
        return QString::fromStdString(path.string());
    }

    // Frames → feature → Align → Limit → Optimize && Stack: the window ends on the
    // Wavelets tab with a stack of half the frames.
    void StackToWavelet(int frames) {
        window->selectFiles(MakeSequence(frames));
        FrameView& view = window->alignView();
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(QPoint(120, 90)));
        Click("AlignallButton");
        window->controls().PreviewSlider.position = frames / 2 - 1;
        Click("LimitButton");
        Click("OptimizeStackButton");
    }

    // Frames → method "Multi" → three clicked points → Align → Limit: the window ends on
    // the Optimize tab with the points aligned.
    void AlignAtThreeClickedPoints(int frames) {
        window->selectFiles(MakeSequence(frames));
        auto* method = window->findChild<QComboBox*>("Indirect_Alignmethod");
        ASSERT_NE(method, nullptr);
        method->setCurrentIndex(1);
        emit method->activated(1);
        FrameView& view = window->alignView();
        for (QPoint p : {QPoint(80, 70), QPoint(120, 90), QPoint(160, 110)})
            QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.widgetPoint(p));
        Click("AlignallButton");
        window->controls().PreviewSlider.position = 5;
        Click("LimitButton");
        ASSERT_EQ(window->currentTab(), MainWindow::OptimizeTab);
    }

    void Click(const char* name) {
        auto* button = window->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    TempDir dir;
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> questions, messages;
    DialogButton answer = kNoButton;  // none: the question's own fallback
    std::optional<bool> tick;          // none: the check box as the question shows it

    // The background colours of the six tabs, "#rrggbb" each.
    std::vector<std::string> TabColours() {
        std::vector<std::string> colours;
        for (int i = 0; i < window->tabStrip().count(); ++i)
            colours.push_back(window->tabStrip().tabColour(i).name().toStdString());
        return colours;
    }
};

}  // namespace corvane::test
