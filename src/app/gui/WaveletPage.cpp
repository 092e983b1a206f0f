/*
 * Builds the Wavelets tab page, a toolbar of panel switches above a FrameView, and wires the
 * controls of its panels to the wavelet, tone, histogram, balance and mixer functions on the
 * engine's Context. The panels are listed in panels_ with an optional toggle control, and both the
 * toolbar buttons and the toggle handlers are made from that list. Each handler runs its operation
 * either through runLong or directly, then calls changed. refresh() pushes the rendered display,
 * the processing-area outline, the kernel editor in use and the chart settings back into the
 * widgets. Every file prompt goes through chooseFile.
 */
#include "WaveletPage.h"

#include <QAbstractSlider>
#include <cstdlib>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ChartPanel.h"
#include "ControlBinder.h"
#include "FileDialogs.h"
#include "FrameView.h"
#include "PanelLayout.h"
#include "RgbAlignPanel.h"
#include "ToneCurveGraph.h"
#include "engine/Engine.h"
#include "final/GammaCurve.h"
#include "final/ToneControls.h"
#include "input/ImageExport.h"
#include "wavelets/ImageInfoName.h"
#include "wavelets/KernelFile.h"
#include "wavelets/SchemeFile.h"
#include "wavelets/WaveletSave.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

// The six layer sliders, switches and buttons, in level order.
struct LayerRow {
    Slider* slider;
    CheckBox* show;
    Button* button;
};

std::array<LayerRow, 6> LayerRows(Controls& c) {
    // Index level−1 gives that layer's controls; wire(), wireSliders and makeSettings rely on this
    // order.
    return {{{&c.Layer1Slider, &c.ShowLayer1, &c.Layer1button},
             {&c.Layer2slider, &c.ShowLayer2, &c.Layer2button},
             {&c.Layer3slider, &c.ShowLayer3, &c.Layer3button},
             {&c.layer4slider, &c.ShowLayer4, &c.Layer4button},
             {&c.Layer5slider, &c.ShowLayer5, &c.Layer5button},
             {&c.Layer6slider, &c.Showlayer6, &c.layer6button}}};
}

// Wraps one widget in a titled group box with 2 px margins.
QGroupBox* Group(const QString& title, QWidget* content, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(content);
    return box;
}

QWidget* Column(QWidget* parent, std::initializer_list<QWidget*> parts) {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* part : parts) layout->addWidget(part);
    // The closing stretch keeps the parts packed at the top.
    layout->addStretch(1);
    return w;
}

}  // namespace

WaveletPage::WaveletPage(Engine& engine, ControlBinder& binder, QWidget* parent)
    : QObject(parent), engine_(engine), binder_(binder) {
    // The default prompt opens a real file dialog over the parent widget.
    chooseFile = [parent](const FileRequest& request) { return RunFileDialog(parent, request); };
    page_ = new QWidget(parent);
    auto* layout = new QVBoxLayout(page_);
    layout->setContentsMargins(0, 0, 0, 0);
    toolbar_ = new QToolBar("Wavelet panels", page_);
    toolbar_->setObjectName("WaveletToolbar");
    layout->addWidget(toolbar_);
    view_ = new FrameView(page_);
    view_->setObjectName("WaveletView");
    layout->addWidget(view_, 1);

    Controls& c = controls();
    // The settings panel has no toggle (nullptr), so it gets no toolbar button and no toggle
    // handler.
    panels_.push_back({"WaveletSettings", "Wavelets", makeSettings(), nullptr});
    panels_.push_back({"WaveletFilterDock", "Wavelet filter", makeFilterPanel(), &c.WaveletFilterPanel});
    panels_.push_back({"DenoiseDock", "Layer 1 Denoise", makeDenoisePanel(), &c.DenoiseLayer1});
    panels_.push_back({"GammaDock", "Contrast / Brightness / Gamma", makeGammaPanel(), &c.GammaPanel});
    panels_.push_back({"HistogramDock", "Histogram", makeHistogramPanel(), &c.HistogramPanel});
    panels_.push_back({"RGBBalanceDock", "RGB balance", makeBalancePanel(), &c.RGBBalancePanel});
    panels_.push_back({"ColourMixerDock", "Colour Mixing", makeMixerPanel(), &c.LRGBMixing});
    panels_.push_back({"ImageinfoDock", "Imageinfo", makeImageinfoPanel(), &c.ImageinfoPanel});
    // The RGB panel uses this page's runLong and changed, so its work is run and refreshed like
    // the page's own.
    rgbPanel_ = new RgbAlignPanel(ctx(), binder_, *view_, page_);
    rgbPanel_->runLong = [this](const std::function<void()>& op) { runLong(op); };
    rgbPanel_->changed = [this] { changed(); };
    panels_.push_back({"RGBAlignDock", "RGB Alignment", rgbPanel_, &c.RGBAlignButton});
    // The toolbar holds the switches of the panels, in the same order.
    for (const Panel& p : panels_) {
        // Only panels with a toggle get a button, placed in panels_ order.
        if (!p.toggle) continue;
        auto* button = new QToolButton(toolbar_);
        button->setObjectName(QString::fromStdString(p.toggle->name));
        button->setText(QString::fromStdString(p.toggle->caption));
        toolbar_->addWidget(button);
        binder_.bind(button, *p.toggle);
    }
    // The resize panel floats over the window; its switch sits with the panels'.
    auto* resize = new QToolButton(toolbar_);
    resize->setObjectName("Resizebutton");
    resize->setText("Resize Image");
    toolbar_->addWidget(resize);
    binder_.bind(resize, c.Resizebutton);
    // wire() runs after every widget exists, since it looks buttons and sliders up by name through
    // widgetFor.
    wire();
}

Context& WaveletPage::ctx() const { return engine_.context(); }
Controls& WaveletPage::controls() const { return engine_.controls(); }

QWidget* WaveletPage::makeSettings() {
    Controls& c = controls();
    auto* box = new QWidget(page_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(4, 4, 4, 4);
    // One row per layer: the switch with the spacing, the weight, and the button that shows
    // the weight (held down: the layer itself).
    auto* layers = new QWidget(box);
    auto* grid = new QGridLayout(layers);
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    for (const LayerRow& r : LayerRows(c)) {
        grid->addWidget(binder_.create(*r.show, layers), row, 0);
        grid->addWidget(binder_.create(*r.slider, layers), row, 1);
        QWidget* button = binder_.create(*r.button, layers);
        // The buttons get a fixed 52 px width, and column 1 (the sliders) takes all spare width
        // through its stretch.
        button->setFixedWidth(52);
        grid->addWidget(button, row, 2);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    column->addWidget(layers);
    auto* buttons = new QWidget(box);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    // The casts give the initializer list one element type, Control*.
    for (Control* b : {static_cast<Control*>(&c.Autoprocessbox), static_cast<Control*>(&c.CalculateWaveletLayers),
                       static_cast<Control*>(&c.ResetButton), static_cast<Control*>(&c.DoAll)})
        buttonRow->addWidget(binder_.create(*b, buttons));
    column->addWidget(buttons);
    // Saving is the step after sharpening: right under the layers, never scrolled away.
    column->addWidget(binder_.create(c.Savewaveletbutton, box));
    column->addWidget(MakePanel(binder_,
                                {&c.Processarea, &c.Holdprocesarea, &c.Waveletscheme, &c.LevelStep, &c.Multiplicant,
                                 &c.ConvolveMethod, &c.HoldWavelets},
                                box));
    auto* schemes = new QWidget(box);
    auto* schemeRow = new QHBoxLayout(schemes);
    schemeRow->setContentsMargins(0, 0, 0, 0);
    schemeRow->addWidget(binder_.create(c.saveschembutton, schemes));
    schemeRow->addWidget(binder_.create(c.loadschembutton, schemes));
    column->addWidget(MakePanel(binder_, {&c.WaveletChoice}, box));
    column->addWidget(schemes);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return box;
}

QWidget* WaveletPage::makeFilterPanel() {
    Controls& c = controls();
    auto* box = new QWidget(page_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(4, 4, 4, 4);
    // The 5 x 5 kernel, FilterXY at column X and row Y.
    auto* kernel = new QWidget(box);
    kernel->setObjectName("DefaultFilterEditor");
    auto* grid = new QGridLayout(kernel);
    grid->setContentsMargins(0, 0, 0, 0);
    // Every control named "Filter" followed by two digits is placed at row = second digit and
    // column = first digit. For example, Filter31 goes to row 1, column 3. Names that are not
    // exactly 8 characters long do not match.
    for (Control* record : c.all()) {
        const std::string& n = record->name;
        if (n.size() == 8 && n.rfind("Filter", 0) == 0 && std::isdigit(static_cast<unsigned char>(n[6])) &&
            std::isdigit(static_cast<unsigned char>(n[7])))
            grid->addWidget(binder_.create(*record, kernel), n[7] - '0', n[6] - '0');
    }
    auto* kernelBox = new QWidget(box);
    auto* kernelColumn = new QVBoxLayout(kernelBox);
    kernelColumn->setContentsMargins(0, 0, 0, 0);
    kernelColumn->addWidget(kernel);
    kernelColumn->addWidget(MakePanel(binder_,
                                      {&c.CentreWavelet, &c.Waveletcentrelabel, &c.Setwaveletbutton,
                                       &c.REsetwaveletbutton, &c.SaveFilter, &c.LoadFilter},
                                      kernelBox));
    kernelBox->setObjectName("DefaultKernelPanel");
    auto* gauss = MakePanel(binder_,
                            {&c.Gausslayer1, &c.Gausslayer2, &c.Gausslayer3, &c.Gausslayer4, &c.Gausslayer5,
                             &c.Gausslayer6, &c.GaussSquare, &c.SetGaussianButton, &c.Gauss, &c.Gaussstart,
                             &c.Gaussstep, &c.SetFilterlayers, &c.CentreGaussian},
                            box);
    gauss->setObjectName("GaussianPanel");
    // Both editors are built here; refresh() shows only the one that matches ConvolveMethod.
    defaultEditor_ = Group("Default 5 x 5", kernelBox, box);
    gaussianEditor_ = Group("Gaussian", gauss, box);
    column->addWidget(defaultEditor_);
    column->addWidget(gaussianEditor_);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return box;
}

QWidget* WaveletPage::makeDenoisePanel() {
    Controls& c = controls();
    return MakePanel(binder_,
                     {&c.Denoisethreshold, &c.NoiseTrackbar, &c.DeringingThreshold, &c.Dark_side, &c.Waveletthresh,
                      &c.Bright_side, &c.WaveletthreshBright, &c.DenoiseReset},
                     page_);
}

QWidget* WaveletPage::makeGammaPanel() {
    Controls& c = controls();
    QWidget* tone = MakePanel(binder_,
                              {&c.ContrastSlider, &c.Contrastlevel, &c.Brightnessslider, &c.Brightnesslevel,
                               &c.Gamma1spin, &c.HoldContrastBrightness, &c.Contrastreset, &c.MaskingActive},
                              page_);
    // The graph edits the wavelet state's spline itself; its changed calls the page's.
    toneGraph_ = new ToneCurveGraph(ctx(), page_);
    toneGraph_->changed = [this] { changed(); };
    QWidget* curveButtons =
        MakePanel(binder_, {&c.Linearspline, &c.ResetGamma, &c.savegammabutton, &c.Loadgammabutton}, page_);
    return Column(page_, {tone, toneGraph_, curveButtons});
}

QWidget* WaveletPage::makeHistogramPanel() {
    Controls& c = controls();
    // histogram_ and balance_ are kept so refresh() can set their scale and markers.
    histogram_ = new ChartPanel(c.Histogramchart, page_);
    histogram_->setObjectName("HistogramChartPanel");
    histogram_->setMinimumHeight(200);
    QWidget* settings = MakePanel(binder_,
                                  {&c.mkRangeSlider1, &c.LovalSpin, &c.Hivalspin, &c.BitBtn3, &c.HistogramReset,
                                   &c.HistoSmoother, &c.Showpeak, &c.Log},
                                  page_);
    return Column(page_, {histogram_, settings});
}

QWidget* WaveletPage::makeBalancePanel() {
    Controls& c = controls();
    balance_ = new ChartPanel(c.RGBbalancechart, page_);
    balance_->setObjectName("RGBBalanceChartPanel");
    balance_->setMinimumHeight(200);
    QWidget* settings = MakePanel(binder_,
                                  {&c.RedSlider, &c.GreenSlider, &c.blueslider, &c.Rbalance, &c.Gbalance, &c.Bbalance,
                                   &c.resethisto1button, &c.Autobalancebutton},
                                  page_);
    return Column(page_, {balance_, settings});
}

QWidget* WaveletPage::makeMixerPanel() {
    Controls& c = controls();
    return MakePanel(binder_,
                     {&c.RedMixLabel, &c.RedLRGBSlider, &c.Showred, &c.GreenMixLabel, &c.GreenLRGBSlider, &c.Showgreen,
                      &c.BlueMixLabel, &c.BLueLRGBSlider, &c.Showblue, &c.MixerReset, &c.CreateBW, &c.CreateLuminance,
                      &c.LumiChannelUse},
                     page_);
}

QWidget* WaveletPage::makeImageinfoPanel() {
    Controls& c = controls();
    QWidget* panel = MakePanel(binder_,
                               {&c.StampImage, &c.ShowStacksize, &c.ShowWaveletscheme, &c.ShowWaveletvalues,
                                &c.ShowContrastBrightness, &c.ShowGamma, &c.ShowMaskinfo, &c.ImageInfoName,
                                &c.ActiveImageinfo},
                               page_);
    return panel;
}

void WaveletPage::wire() {
    Controls& c = controls();
    ControlBinder& b = binder_;
    // Long work runs with the tab strip disabled; every change ends with the window refreshed.
    auto longly = [this](void (*op)(Context&)) {
        return [this, op] {
            runLong([this, op] { op(ctx()); });
            changed();
        };
    };
    auto quick = [this](void (*op)(Context&)) {
        return [this, op] {
            op(ctx());
            changed();
        };
    };
    wireSliders();

    for (int level = 1; level <= 6; ++level) {
        // The row is copied out of the temporary array, so the lambdas hold the control pointers
        // rather than a reference into the array.
        const LayerRow r = LayerRows(c)[level - 1];
        b.onUserChange(r.show->name, [this, r] {
            // Switching a layer off disables its slider; the layers are then calculated again with
            // the new set.
            r.slider->enabled = r.show->checked;
            Calc_Waveletlayers(ctx());
            changed();
        });
        // Held down, the button shows its layer; let go, the result comes back.
        if (auto* button = qobject_cast<QPushButton*>(b.widgetFor(r.button->name))) {
            connect(button, &QPushButton::pressed, this, [this, level] {
                // Before a stack exists the press shows nothing. Both handlers only redraw the
                // page and do not call changed.
                if (ctx().state.stackedFrames <= 0) return;
                ShowSingleLayer(ctx(), level);
                refresh();
            });
            connect(button, &QPushButton::released, this, [this] {
                HideSingleLayer(ctx());
                refresh();
            });
        }
    }
    b.onUserChange("Autoprocessbox", [this] {
        // The manual "calculate" button is enabled only while automatic processing is off.
        controls().CalculateWaveletLayers.enabled = !controls().Autoprocessbox.checked;
        changed();
    });
    b.onClick("CalculateWaveletLayers", longly(Calc_Waveletlayers));
    b.onClick("ResetButton", longly(ResetButtonClick));
    b.onClick("DoAll", [this] {
        runLong([this] { CALL_DOALL(ctx()); });
        changed();
    });
    // Moving the area and calculating the layers again run inside a single runLong.
    b.onUserChange("Processarea", [this] {
        runLong([this] {
            ProcessareaChange(ctx());
            Calc_Waveletlayers(ctx());
        });
        changed();
    });
    b.onUserChange("Waveletscheme", longly(WaveletschemeClick));
    b.onUserChange("LevelStep", longly(LevelStepChange));
    // Multiplicant shares LevelStep's handler.
    b.onUserChange("Multiplicant", longly(LevelStepChange));
    b.onUserChange("ConvolveMethod", longly(ConvolvemethodClick));
    b.onUserChange("WaveletChoice", [this] {
        runLong([this] {
            // The layers are calculated again only when WaveletChoiceChange returns true.
            if (WaveletChoiceChange(ctx())) Calc_Waveletlayers(ctx());
        });
        changed();
    });
    b.onClick("saveschembutton", [this] { saveScheme(); });
    b.onClick("loadschembutton", [this] { loadScheme(); });
    b.onClick("Savewaveletbutton", [this] { saveImage(); });

    // The filter editor.
    b.onUserChange("Filter22", [this] {
        // The caption shows the centre coefficient Filter22, cut to an integer.
        controls().Waveletcentrelabel.caption =
            "Wavelet centre: " + std::to_string(static_cast<int>(controls().Filter22.value));
        changed();
    });
    b.onClick("Setwaveletbutton", longly(Setwavelet));
    b.onClick("REsetwaveletbutton", longly(REsetwaveletbuttonClick));
    b.onClick("SetGaussianButton", longly(SetGaussian));
    for (const char* name : {"Gausslayer1", "Gausslayer2", "Gausslayer3", "Gausslayer4", "Gausslayer5", "Gausslayer6",
                             "GaussSquare"})
        b.onUserChange(name, longly(SetGaussian));
    for (const char* name : {"Gauss", "Gaussstart", "Gaussstep"}) b.onUserChange(name, longly(SetFilterlayersClick));
    b.onClick("SetFilterlayers", longly(SetFilterlayersClick));
    b.onClick("SaveFilter", [this] {
        // A cancelled dialog gives an empty file name and nothing is saved; changed runs either
        // way.
        const auto [file, filter] = chooseFile({"Save filter", "Corvane Filter (*.csf)", true,
                                                QString::fromStdString(ctx().workingFolder.string())});
        if (!file.isEmpty()) SaveFilter(ctx(), file.toStdString());
        changed();
    });
    b.onClick("LoadFilter", [this] {
        const auto [file, filter] = chooseFile({"Load filter", "Corvane Filter (*.csf)", false,
                                                QString::fromStdString(ctx().workingFolder.string())});
        if (!file.isEmpty()) LoadFilter(ctx(), file.toStdString());
        changed();
    });

    // Denoising and de-ringing.
    // A panel switch shows or hides its panel; the denoise switch also measures layer 1.
    for (const Panel& p : panels_)
        if (p.toggle) b.onUserChange(p.toggle->name, [this] { changed(); });
    b.onUserChange("DenoiseLayer1", quick(DenoiseLayer1Click));
    b.onUserChange("Denoisethreshold", quick(RxSpinEdit6Change));
    for (const char* name : {"Softthresh", "DeringingThreshold", "Dark_side", "Bright_side"})
        b.onUserChange(name, quick(Change_Layers));
    b.onClick("DenoiseReset", [this] {
        Controls& k = controls();
        // Every denoise and de-ringing position goes back to 0, then the threshold handler applies
        // the reset.
        k.NoiseTrackbar.position = 0;
        k.RxSpinEdit6.value = 0;
        k.Waveletthresh.position = 0;
        k.WaveletthreshBright.position = 0;
        RxSpinEdit6Change(ctx());
        changed();
    });

    // Tone, histogram, balance, mixer.
    b.onUserChange("Contrastlevel", quick(ContrastlevelChange));
    b.onUserChange("Brightnesslevel", quick(BrightnesslevelChange));
    b.onUserChange("Gamma1spin", [this] {
        Gamma1spinChange(ctx());
        // The graph is repainted because the gamma value replaces the curve it draws.
        toneGraph_->update();
        changed();
    });
    b.onClick("ResetGamma", [this] {
        Reset_Gamma(ctx());
        toneGraph_->update();
        changed();
    });
    // The Linearspline switch only repaints the graph, whose segment count comes from
    // GammaGraphSegments.
    b.onUserChange("Linearspline", [this] { toneGraph_->update(); });
    b.onClick("savegammabutton", [this] {
        const auto [file, filter] = chooseFile({"Save gamma curve", "Corvane Gama (*.cgs)", true,
                                                QString::fromStdString(ctx().workingFolder.string())});
        if (file.isEmpty()) return;
        std::filesystem::path path = file.toStdString();
        // A name without an extension gets ".cgs" (e.g. "curve" becomes "curve.cgs"); changed is
        // not called after this save.
        if (path.extension().empty()) path += ".cgs";
        SaveGammaCurve(ctx(), path);
    });
    b.onClick("Loadgammabutton", [this] {
        const auto [file, filter] = chooseFile({"Load gamma curve", "Corvane Gamma (*.cgs)", false,
                                                QString::fromStdString(ctx().workingFolder.string())});
        if (file.isEmpty()) return;
        LoadGammaCurve(ctx(), file.toStdString());
        toneGraph_->update();
        changed();
    });
    b.onClick("Contrastreset", quick(ContrastresetClick));
    b.onClick("BitBtn3", quick(StretchClick));
    b.onClick("HistogramReset", quick(HistogramResetClick));
    b.onUserChange("mkRangeSlider1", [this] {
        // Both ends of the range slider are passed together.
        RangeSliderChange(ctx(), controls().mkRangeSlider1.minPos, controls().mkRangeSlider1.maxPos);
        changed();
    });
    b.onUserChange("HistoSmoother", quick(Change_Layers));
    b.onUserChange("Showpeak", quick(Change_Layers));
    // The Log switch affects only the charts' scale, so a refresh is enough.
    b.onUserChange("Log", [this] { refresh(); });
    for (const char* name : {"Rbalance", "Gbalance", "Bbalance"}) b.onUserChange(name, quick(ChannelBalanceChange));
    b.onClick("resethisto1button", quick(resethisto1buttonClick));
    b.onClick("Autobalancebutton", quick(AutobalancebuttonClick));
    b.onClick("MixerReset", longly(MixerResetClick));
    for (const char* name : {"Showred", "Showgreen", "Showblue"}) b.onUserChange(name, longly(MixerRelease));
    b.onUserChange("CreateBW", longly(CreateBWClick));
    b.onUserChange("CreateLuminance", longly(CreateLuminanceClick));
    b.onUserChange("LumiChannelUse", longly(LumiChannelUseClick));
    for (const char* name : {"StampImage", "ShowStacksize", "ShowWaveletscheme", "ShowWaveletvalues",
                             "ShowContrastBrightness", "ShowGamma", "ShowMaskinfo"})
        b.onUserChange(name, [this] { changed(); });

    // A click on the result centres the processing area there; letting go computes it.
    // The RGB alignment's area is drawn with the same mouse while "Define Area" is on.
    connect(view_, &FrameView::imageClicked, this, [this](int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers) {
        // Only a left click with a stack counts; the RGB panel takes the click first whenever
        // viewPressed returns true.
        if (button != Qt::LeftButton || ctx().state.stackedFrames <= 0) return;
        if (rgbPanel_->viewPressed(x, y)) return;
        AreaMouseDown(ctx(), x, y);
        refresh();
    });
    connect(view_, &FrameView::imageReleased, this, [this](int x, int y, Qt::MouseButton button) {
        if (button != Qt::LeftButton || ctx().state.stackedFrames <= 0) return;
        if (rgbPanel_->viewReleased(x, y)) return;
        // On release the area is computed inside runLong, unless the RGB panel took the release.
        runLong([this] { AreaMouseUp(ctx()); });
        changed();
    });
}

void WaveletPage::wireSliders() {
    Controls& c = controls();
    ControlBinder& b = binder_;
    // The lookup gives null for a widget that is not a QAbstractSlider; such sliders get no settle
    // or right-press handlers.
    auto slider = [&b](const Control& record) { return qobject_cast<QAbstractSlider*>(b.widgetFor(record.name)); };
    // The layer weights: every step updates the buttons (and renders with "Automatic");
    // letting go renders; the right button puts the weight back to 1.0.
    for (const LayerRow& r : LayerRows(c)) {
        // Every step calls Start_LayerCHange; Change_Layers waits for the slider to settle.
        b.onUserChange(r.slider->name, [this] {
            Start_LayerCHange(ctx());
            changed();
        });
        if (QAbstractSlider* s = slider(*r.slider)) {
            OnSliderSettled(s, [this] {
                Change_Layers(ctx());
                changed();
            });
            OnRightPress(s, [this, r] {
                // The right press runs both the step and the settle work, as a finished drag
                // would.
                r.slider->position = 10;
                Start_LayerCHange(ctx());
                Change_Layers(ctx());
                changed();
            });
        }
    }
    // Contrast and brightness: rendered when let go, and at every step with "Automatic".
    for (Slider* tone : {&c.ContrastSlider, &c.Brightnessslider}) {
        b.onUserChange(tone->name, [this] {
            if (controls().Autoprocessbox.checked) ContrastBrightnessRelease(ctx());
            changed();
        });
        if (QAbstractSlider* s = slider(*tone)) {
            OnSliderSettled(s, [this] {
                ContrastBrightnessRelease(ctx());
                changed();
            });
            OnRightPress(s, [this, tone] {
                // The right press puts contrast back to 250 and brightness to 0.
                tone->position = tone == &controls().ContrastSlider ? 250 : 0;
                ContrastBrightnessRelease(ctx());
                changed();
            });
        }
    }
    // The percentage of the noise threshold follows its track bar when let go.
    if (QAbstractSlider* s = slider(c.NoiseTrackbar)) {
        OnSliderSettled(s, [this] {
            NoiseTrackbarRelease(ctx());
            changed();
        });
        OnRightPress(s, [this] {
            controls().NoiseTrackbar.position = 0;
            NoiseTrackbarRelease(ctx());
            changed();
        });
    }
    // De-ringing strengths: rendered when that side is in use.
    for (auto [strength, side] : {std::pair{&c.Waveletthresh, &c.Dark_side}, {&c.WaveletthreshBright, &c.Bright_side}}) {
        auto apply = [this, side] {
            // Applied only while de-ringing is on and that side is checked; changed runs
            // regardless.
            if (controls().DeringingThreshold.checked && side->checked) Change_Layers(ctx());
            changed();
        };
        if (QAbstractSlider* s = slider(*strength)) {
            OnSliderSettled(s, apply);
            // apply is captured by value, so each slider keeps its own strength and side.
            OnRightPress(s, [strength, apply] {
                strength->position = 0;
                apply();
            });
        }
    }
    // Offsets render as they are let go; the mixer's weights too (and the luminance in LRGB).
    for (Slider* offset : {&c.RedSlider, &c.GreenSlider, &c.blueslider})
        if (QAbstractSlider* s = slider(*offset)) OnSliderSettled(s, [this] {
                ChannelBalanceChange(ctx());
                changed();
            });
    for (Slider* weight : {&c.RedLRGBSlider, &c.GreenLRGBSlider, &c.BLueLRGBSlider})
        if (QAbstractSlider* s = slider(*weight)) OnSliderSettled(s, [this] {
                // The mixer weights are applied through runLong when a slider settles.
                runLong([this] { MixerRelease(ctx()); });
                changed();
            });
}

void WaveletPage::refresh() {
    const WaveletWork& w = engine_.wavelet();
    const ProcessingState& s = ctx().state;
    // A display 2 px wide or narrower is not pushed; the view keeps its previous image.
    if (w.display.width() > 2 && s.stackedFrames > 0) view_->setImage(w.display);
    // The processing area's outline while the markers are on.
    std::vector<QRect> area;
    if (w.areaMarkersShown && s.stackedFrames > 0) {
        // Drawn where it covers the image (an area larger than the image covers all of it).
        const AreaRect a = CurrentArea(s);
        // The area is clipped to the image. For example, left −10 with width 100 on a 640-wide
        // image gives x 0 to 89 (width 90).
        const QRect shown = QRect(a.left, a.top, a.width, a.height).intersected(QRect(0, 0, w.display.width(), w.display.height()));
        if (!shown.isEmpty()) area.push_back(shown);
    }
    // An empty list clears any outline drawn before.
    view_->setFoundBoxes(area);
    // The editor of the kernel in use.
    const bool gaussian = controls().ConvolveMethod.itemIndex == 1;
    defaultEditor_->setVisible(!gaussian);
    gaussianEditor_->setVisible(gaussian);
    // The image-info name follows every render once its panel has been opened.
    if (controls().ImageinfoPanel.checked) controls().ImageInfoName.text = ImageInfoName(controls(), s.stackedFrames);
    histogram_->setLogarithmic(controls().Log.checked);
    balance_->setLogarithmic(controls().Log.checked);
    // The stretch limits are drawn as the Loline and Hiline markers.
    histogram_->setMarker("Loline", w.stretchLo);
    histogram_->setMarker("Hiline", w.stretchHi);
    histogram_->refresh();
    balance_->refresh();
}

bool WaveletPage::saveImage() {
    // In the source's folder, under the proposed name, as the type saved last.
    const auto [file, filter] =
        chooseFile({"Save image", ImageSaveFilters().join(";;"), true, QString::fromStdString(SaveTargetFolder(ctx()).string()),
                    QString::fromStdString(ProposedSaveName(ctx())), saveType - 1});
    // A cancel or a missing filter index writes nothing and returns false.
    if (file.isEmpty() || filter < 0) return false;
    saveType = filter + 1;
    bool known = false;
    WaveletSaveType type = WaveletSaveTypeFromName(file.toStdString(), &known);
    // A known extension in the name decides the type; otherwise the chosen filter index is clamped
    // to 0–4, so index 6 becomes type 4.
    if (!known) type = static_cast<WaveletSaveType>(std::clamp(filter, 0, 4));
    WaveletWork& w = engine_.wavelet();
    std::vector<std::filesystem::path> written;
    runLong([&] {
        // SaveWaveletImage gets the display, a callback that runs CALL_DOALL and the
        // fullyProcessed flag, and returns the paths it wrote.
        written = SaveWaveletImage(ctx(), type, file.toStdString(), w.display, [this] { CALL_DOALL(ctx()); },
                                   w.fullyProcessed);
    });
    // stackSaved is set only when at least one file was written.
    if (!written.empty()) ctx().state.stackSaved = true;
    changed();
    return !written.empty();
}

void WaveletPage::saveScheme() {
    const auto [file, filter] = chooseFile({"Save Scheme", "Corvane wavelet scheme (*.cwv)", true,
                                            QString::fromStdString(ctx().workingFolder.string())});
    if (file.isEmpty()) return;
    SaveScheme(ctx(), file.toStdString());
    // The scheme choice list is filled again from the working folder after the save.
    FillSchemeChoice(controls(), ctx().workingFolder);
    changed();
}

void WaveletPage::loadScheme() {
    const auto [file, filter] = chooseFile({"Load Scheme", "Corvane wavelet scheme (*.cwv)", false,
                                            QString::fromStdString(ctx().workingFolder.string())});
    if (file.isEmpty()) return;
    runLong([&] {
        // The layers are calculated again only when LoadWscheme returns true.
        if (LoadWscheme(ctx(), file.toStdString())) Calc_Waveletlayers(ctx());
    });
    changed();
}

}  // namespace corvane
