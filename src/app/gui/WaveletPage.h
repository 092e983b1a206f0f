#pragma once
#include "FileDialogs.h"
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QToolBar;
class QWidget;

namespace corvane {

class ChartPanel;
class ControlBinder;
class Engine;
class FrameView;
class ToneCurveGraph;
class RgbAlignPanel;
struct Context;
struct Controls;
struct CheckBox;

// The Wavelets tab: the result view with its processing area, the toolbar of panel
// switches, and the panels (wavelet settings always; filter, denoise, gamma, histogram,
// RGB balance, colour mixer and image info while their switches are on). The main
// window places the panels in docks and runs long work through `runLong`.
class WaveletPage : public QObject {
    Q_OBJECT
public:
    struct Panel {
        const char* name;     // the dock's object name
        QString title;
        QWidget* widget;
        CheckBox* toggle;     // the switch that shows it, nullptr: always shown
    };

    // A file dialog. Returns the file and the index of the chosen filter (-1 when
    // cancelled). Tests replace it.
    using FileChooser = std::function<std::pair<QString, int>(const FileRequest& request)>;

    WaveletPage(Engine& engine, ControlBinder& binder, QWidget* parent);

    QWidget* page() const { return page_; }
    FrameView& view() const { return *view_; }
    const std::vector<Panel>& panels() const { return panels_; }
    ChartPanel& histogramChart() const { return *histogram_; }
    ToneCurveGraph& toneGraph() const { return *toneGraph_; }
    RgbAlignPanel& rgbPanel() const { return *rgbPanel_; }

    // Shows the result, the processing area and the charts as the last operation left them.
    void refresh();
    // "Save image" with the five types; true when a file was written.
    bool saveImage();
    // The type the save dialog starts on (1-based): the one saved last, in this run or
    // an earlier one.
    int saveType = 1;

    std::function<void(const std::function<void()>&)> runLong = [](const std::function<void()>& f) { f(); };
    std::function<void()> changed = [] {};
    FileChooser chooseFile;

private:
    QWidget* makeSettings();
    QWidget* makeFilterPanel();
    QWidget* makeDenoisePanel();
    QWidget* makeGammaPanel();
    QWidget* makeHistogramPanel();
    QWidget* makeBalancePanel();
    QWidget* makeMixerPanel();
    QWidget* makeImageinfoPanel();
    void wire();
    void wireSliders();
    void loadScheme();
    void saveScheme();
    Context& ctx() const;
    Controls& controls() const;

    Engine& engine_;
    ControlBinder& binder_;
    QWidget* page_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    FrameView* view_ = nullptr;
    ToneCurveGraph* toneGraph_ = nullptr;
    RgbAlignPanel* rgbPanel_ = nullptr;
    ChartPanel* histogram_ = nullptr;
    ChartPanel* balance_ = nullptr;
    QWidget* defaultEditor_ = nullptr;
    QWidget* gaussianEditor_ = nullptr;
    std::vector<Panel> panels_;
};

}  // namespace corvane
