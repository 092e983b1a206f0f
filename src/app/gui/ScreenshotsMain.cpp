// corvane-screenshots: drives the main window through a generated planetary sequence
// (select, feature, align, limit, optimise and stack) and saves a picture of every tab.
//
//   corvane-screenshots OUTPUT_FOLDER
//   corvane-screenshots OUTPUT_FOLDER --points FRAMES   the Align tab in multipoint mode
//       on FRAMES (a video or SER file): estimated points, their sections, after aligning;
//       then the Optimize tab with each point's frame selection after the optimiser
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <filesystem>

#include "MainWindow.h"
#include "QtHost.h"
#include "input/PngFile.h"
#include "registration/Alignment.h"
#include "registration/Ranking.h"
#include "multipoint/PointEditing.h"
#include "multipoint/PointSelection.h"
#include "wavelets/WaveletStage.h"
#include "make-sample/Synth.h"

namespace {

namespace fs = std::filesystem;

QStringList MakeFrames(const fs::path& folder) {
    fs::create_directories(folder);
    corvane::sample::SampleOptions o;
    o.width = 640;
    o.height = 480;
    o.seed = 7;
    const corvane::sample::SampleSequence seq(o, 120);
    QStringList names;
    corvane::sample::RgbImage img;
    corvane::Bitmap24 bmp;
    for (int k = 0; k < seq.frameCount(); ++k) {
        seq.MakeFrame(k, img);
        corvane::sample::ToBitmap24(img, bmp);
        char name[32];
        std::snprintf(name, sizeof name, "jupiter_%04d.png", k);
        corvane::WritePng8(folder / name, bmp, false, corvane::kPngFastCompression);
        names << QString::fromStdString((folder / name).string());
    }
    return names;
}

bool Save(corvane::MainWindow& w, const QString& folder, const char* name) {
    QApplication::processEvents();
    const QString path = folder + "/" + name;
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
    return ok;
}

// The alignment points on `frames`: points.png (estimated, one row selected),
// sections.png (with the sections), aligned.png (after an align run) and
// point-selection.png (the Optimize tab after the limit and the optimiser).
bool PointShots(corvane::MainWindow& w, const QString& frames, const QString& out) {
    corvane::Controls& c = w.controls();
    w.selectFiles({frames});
    if (w.state().frameCount <= 0) return false;
    c.Indirect_Alignmethod.itemIndex = 1;
    corvane::Change_alignmethod(w.context(), 1);
    c.EstimateStyle.itemIndex = 1;
    c.MaxDist.setValue(60);
    corvane::NewestimateAlignpoints(w.context());
    c.Alignmentpoints_Sgrid.selectedRow = 3;
    w.state().alignPoints.selectedRow = 3;
    w.refreshAll();
    std::printf("%d alignment points\n", w.state().alignPoints.count);
    bool ok = Save(w, out, "points.png");
    c.Alignmentzones.checked = true;
    w.refreshAll();
    ok &= Save(w, out, "sections.png");
    c.Alignmentzones.checked = false;
    w.alignAll();
    w.refreshAll();
    ok &= Save(w, out, "aligned.png");
    // The better half, each point's graph built by the optimiser; the second point shown.
    corvane::ChangePreviewSlider(w.context(), w.state().lastFrameIndex / 2);
    w.limit();
    w.optimize();
    w.Change_TabPages(corvane::MainWindow::OptimizeTab);
    c.Multi_Alignpt_graph.setValue(2);
    corvane::ChangeAlignpointstackgraph(w.context());
    // Both cut-offs inside the graph, as a person would set them.
    corvane::Change_Mqualslider(w.context(), c.Multi_QualSlider.maxValue * 2 / 3);
    corvane::Multi_DifSliderChange(w.context(), 800);
    w.refreshAll();
    ok &= Save(w, out, "point-selection.png");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool points = argc == 4 && QString(argv[2]) == "--points";
    if (argc != 2 && !points) {
        std::fprintf(stderr, "usage: corvane-screenshots OUTPUT_FOLDER [--points FRAMES]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const fs::path work = fs::temp_directory_path() / "corvane-screenshots";
    fs::remove_all(work);

    corvane::Engine::Paths paths;
    paths.registryFile = work / "config/registry.ini";
    paths.settingsFolder = work / "config";
    paths.recentFile = work / "config/MRU.ini";
    paths.workingFolder = work;
    corvane::MainWindow w(paths);
    w.host().setAnswerer([](const corvane::Question& q) { return corvane::Answer{q.fallback, q.checkBoxInitial}; });
    w.host().setMessageSink([](const std::string& t, const std::string& m) {
        std::fprintf(stderr, "%s: %s\n", t.c_str(), m.c_str());
    });
    w.resize(1400, 900);
    w.controls().ShowMovementwindow.checked = true;
    w.controls().ShowGraphbox.checked = true;
    w.controls().ShowFFTBox.checked = true;
    if (points) {
        w.resize(1600, 1000);
        w.show();
        const bool ok = PointShots(w, QString::fromLocal8Bit(argv[3]), out);
        fs::remove_all(work);
        return ok ? 0 : 1;
    }
    w.show();

    w.selectFiles(MakeFrames(work / "frames"));
    w.controls().FFT_Group.itemIndex = 2;  // 128
    corvane::Change_FFTGroup(w.context(), 2);
    corvane::ChooseFeature(w.context(), 320, 240);
    w.refreshAll();
    w.alignAll();
    bool ok = Save(w, out, "align.png");
    corvane::ChangePreviewSlider(w.context(), 29);
    w.limit();
    w.optimizeAndStack();
    w.Change_TabPages(corvane::MainWindow::OptimizeTab);
    ok &= Save(w, out, "optimize.png");
    w.controls().Showstackgraph.checked = true;
    w.Change_TabPages(corvane::MainWindow::StackTab);
    ok &= Save(w, out, "stack.png");
    w.Change_TabPages(corvane::MainWindow::WaveletTab);
    // Sharpened: a 1024 area over the whole frame, the finest layers raised.
    corvane::Controls& c = w.controls();
    c.Processarea.itemIndex = 1;
    corvane::ProcessareaChange(w.context());
    corvane::SetLayerSliderPositions(c, {40, 30, 20, 12, 10, 10});
    corvane::RefreshLayerButtons(c);
    c.RGBBalancePanel.checked = true;
    c.Log.checked = true;  // the dark sky would flatten a linear histogram
    corvane::Calc_Waveletlayers(w.context());
    w.refreshAll();
    ok &= Save(w, out, "wavelet.png");
    w.Change_TabPages(corvane::MainWindow::FinalTab);
    ok &= Save(w, out, "final.png");
    w.Change_TabPages(corvane::MainWindow::AboutTab);
    ok &= Save(w, out, "about.png");
    fs::remove_all(work);
    return ok ? 0 : 1;
}
