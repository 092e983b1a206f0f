#include "MainWindow.h"

#include <QApplication>
#include <QProcess>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QDockWidget>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "BatchPanel.h"
#include "CalibrationMenu.h"
#include "ChartPanel.h"
#include "ControlBinder.h"
#include "AboutPage.h"
#include "FinalPage.h"
#include "FrameListPanel.h"
#include "FrameView.h"
#include "FramesDialog.h"
#include "HslCurveGraph.h"
#include "LanguageSwitch.h"
#include "MultipointPanel.h"
#include "OptionPanels.h"
#include "OutputPanel.h"
#include "PointSelectionPanel.h"
#include "ProjectMenu.h"
#include "QtHost.h"
#include "ResizePanel.h"
#include "SigmaEventPanel.h"
#include "StackDiagnosticsPanel.h"
#include "StepTabBar.h"
#include "PanelLayout.h"
#include "WaveletPage.h"
#include "input/BmpFile.h"
#include "input/Calibration.h"
#include "input/DebayerSwitch.h"
#include "input/DropFrames.h"
#include "input/ImageExport.h"
#include "input/SourceTypes.h"
#include "state/Failure.h"
#include "state/IniFile.h"
#include "state/MemoryReport.h"
#include "state/Rounding.h"
#include "multipoint/PointOptimiser.h"
#include "registration/Alignment.h"
#include "registration/AutoFeature.h"
#include "registration/Correlation.h"
#include "registration/Optimiser.h"
#include "registration/Quality.h"
#include "registration/Ranking.h"
#include "stacking/EnlargeStyle.h"
#include "stacking/StackFilter.h"
#include "registration/Reference.h"
#include "stacking/PointStack.h"
#include "stacking/StackOutputs.h"
#include "stacking/Stacking.h"
#include "wavelets/WaveletSave.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

const char* kTabNames[] = {"Align", "Optimize", "Stack", "Wavelet", "Final", "About"};

}  // namespace

MainWindow::MainWindow(const Engine::Paths& paths, QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainWindow");
    setAcceptDrops(true);
    setWindowTitle("Corvane");
    host_ = std::make_unique<QtHost>(this);
    engine_ = std::make_unique<Engine>(*host_, paths);
    binder_ = std::make_unique<ControlBinder>(engine_->controls());
    engine_->controls().ContinueButton.visible = false;  // shown while a reference waits
    engine_->controls().MaskingActive.visible = false;   // Alt+A shows it
    host_->setStatusModel(&engine_->controls());
    // What earlier runs left: the stored controls first, so that every widget is built
    // with its restored value.
    const LoadedSettings settings = engine_->RestoreSettings(settingsFile());
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->depth() < 24)
        QTimer::singleShot(0, this, [this] {
            host_->message("Warning",
                           "Your screen colour settings are less than 24 bits ! You might experience problems due to "
                           "this in Corvane, try changing your settings");
        });
    if (!settings.problem.empty())
        QTimer::singleShot(0, this, [this, problem = settings.problem] {
            host_->message("Settings", problem + "\nThis run starts with the usual settings.");
        });

    addToolBar(static_cast<QToolBar*>(makeButtonBar()));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    tabs_ = new StepTabBar(central);
    tabs_->setObjectName("Tab_pages");
    for (const char* name : kTabNames) tabs_->addTab(name);
    pages_ = new QStackedWidget(central);
    pages_->setObjectName("PageControl1");
    pages_->addWidget(makeAlignPage());
    pages_->addWidget(makeOptimizePage());
    pages_->addWidget(makeStackPage());
    pages_->addWidget(makeWaveletPage());
    finalPage_ = new FinalPage(*engine_, *binder_, *host_, this);
    finalPage_->setRenderer([this] { Update_FinalBitmap(context()); });
    pages_->addWidget(finalPage_);
    // The resize panel floats over the window when the Final or the Wavelets tab opens it.
    resizePanel_ = new ResizePanel(*engine_, *binder_, this);
    addDockWidget(Qt::RightDockWidgetArea, resizePanel_);
    resizePanel_->setFloating(true);
    resizePanel_->hide();
    resizePanel_->changed = [this] { refreshAll(); };
    connect(resizePanel_, &QDockWidget::visibilityChanged, this, [this](bool shown) {
        if (!shown) controls().Resizebutton.checked = false;  // its switch comes up with it
    });
    binder_->onClick("Shrink", [this] {
        // The crop rectangle is not resized with the image.
        controls().Cropping.checked = false;
        Update_FinalBitmap(context());
        resizePanel_->toggle(&engine_->wavelet().finalImage);
        refreshAll();
    });
    binder_->onUserChange("Resizebutton", [this] {
        if (controls().Resizebutton.checked != resizePanel_->isVisible())
            resizePanel_->toggle(&engine_->wavelet().display);
        refreshAll();
    });
    // "Advanced HSL": the three hue-dependent curves, in a panel over the Final tab.
    auto* hslBody = new QWidget(this);
    auto* hslColumn = new QVBoxLayout(hslBody);
    const char* hslTitles[] = {"Hue", "Saturation", "Lightness"};
    for (int k = 0; k < 3; ++k) {
        auto* graph = new HslCurveGraph(context(), k, hslBody);
        graph->changed = [this] { refreshAll(); };
        hslColumn->addWidget(new QLabel(hslTitles[k], hslBody));
        hslColumn->addWidget(graph);
    }
    hslColumn->addWidget(new QLabel("Hues of the image", hslBody));
    hslColumn->addWidget(new HueHistogramView(context(), hslBody));
    hslColumn->addStretch(1);
    hslPanel_ = new QDockWidget("Advanced HSL", this);
    hslPanel_->setObjectName("HLS_Panel");
    hslPanel_->setWidget(hslBody);
    addDockWidget(Qt::RightDockWidgetArea, hslPanel_);
    hslPanel_->setFloating(true);
    hslPanel_->hide();
    connect(hslPanel_, &QDockWidget::visibilityChanged, this, [this](bool shown) {
        if (!shown && hslPanel_->isHidden()) controls().AdvancedHLS.checked = false;
    });
    finalPage_->pointerMoved = [this] {
        if (hslPanel_->isVisible()) hslPanel_->widget()->update();
    };
    binder_->onUserChange("AdvancedHLS", [this] {
        hslPanel_->setVisible(controls().AdvancedHLS.checked);
        if (hslPanel_->isVisible()) hslPanel_->raise();
        refreshAll();
    });
    aboutPage_ = new AboutPage(*engine_, *binder_, this);
    pages_->addWidget(aboutPage_);
    layout->addWidget(tabs_);
    layout->addWidget(pages_, 1);
    setCentralWidget(central);

    status2_ = new QLabel(this);
    status2_->setObjectName("StatusBartext2");
    status3_ = new QLabel(this);
    status3_->setObjectName("Statusbartext3");
    status4_ = new QLabel(this);
    status4_->setObjectName("Statusbartext4");
    progress_ = new QProgressBar(this);
    progress_->setObjectName("StatusBar_ProgressBar");
    progress_->setMaximumWidth(200);
    statusBar()->addWidget(status2_, 2);
    statusBar()->addWidget(status3_, 2);
    statusBar()->addWidget(status4_, 1);
    statusBar()->addPermanentWidget(progress_);
    host_->attachStatus(status2_, status3_, status4_);
    host_->attachProgressBar(progress_);

    batchPanel_ = new BatchPanel(context(), this);
    addDockWidget(Qt::BottomDockWidgetArea, batchPanel_);
    batchPanel_->hide();
    batchPanel_->afterRun = [this](BatchStatus) {
        const int tab = state().stackedFrames > 0 ? WaveletTab : state().WorkflowStage >= 5 ? OptimizeTab : AlignTab;
        if (state().stackedFrames > 0) state().TabLimit = std::max(state().TabLimit, 4);
        else if (state().WorkflowStage >= 5) state().TabLimit = std::max(state().TabLimit, 2);
        Change_TabPages(tab);
    };
    connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) { Change_TabPages(index); });
    // One banner over the image of each tab for the timed notices of the operations.
    const std::pair<Panel, Tab> bannerTabs[] = {{Panel::Align, AlignTab}, {Panel::Optimize, OptimizeTab},
                                                {Panel::Stack, StackTab}, {Panel::Wavelet, WaveletTab}};
    for (const auto& [bannerPanel, tab] : bannerTabs) host_->attachBanner(bannerPanel, new BannerLabel(views_[tab]));
    host_->attachBanner(Panel::Final, new BannerLabel(finalPage_->scrollBox()));
    // A notice from a running operation (the reference wait, say) shows the state it is in.
    connect(host_.get(), &QtHost::overlayRequested, this, [this] { refreshAll(); });
    wireHandlers();
    addShortcuts();
    resize(1280, 860);
    defaultLayout_ = saveState();
    ReportMemory(context());
    // Languages: the list of language files, then the template and key list of this window.
    language_ = new LanguageSwitch(*this, *engine_, *binder_);
    language_->FillLanguageList();
    language_->WriteLanguageTemplate();
    restoreLayout(kLastLayout);  // the layout of the last session, when there is one
    Change_TabPages(AlignTab);
    // Only the Align tab's panels are shown now: the window's minimum follows them before
    // it takes its first size, else it would keep the height of every panel at once.
    QMainWindow::layout()->activate();
    resize(1280, 860);
    applyPlacement(settings.placement);
    if (auto* zoom = findChild<QAction*>("Previewzoom")) zoom->setChecked(controls().Previewzoom.checked);
    remembered_ = ReadRememberedTypes(context(), context().workingFolder.string());
    wavelet_->saveType = remembered_.waveletSave;
    // With "Automatic" on, the language of the last run.
    language_->ApplyStoredLanguage();
    // The settings file is rewritten with the restored values at once.
    saveSettings();
}

MainWindow::~MainWindow() {
    // A window destroyed without being closed still keeps its settings.
    if (!settingsSaved_) saveSettings();
}

int MainWindow::currentTab() const { return pages_->currentIndex(); }

QWidget* MainWindow::makeButtonBar() {
    auto* bar = new QToolBar("Buttons", this);
    bar->setObjectName("ButtonBar");
    bar->setMovable(false);
    QAction* select = bar->addAction("Select");
    select->setObjectName("SelectAction");
    select->setShortcut(QKeySequence("Ctrl+O"));
    connect(select, &QAction::triggered, this, [this] { openFramesDialog(); });
    // The recent sources, newest first.
    auto* recentButton = new QToolButton(bar);
    recentButton->setObjectName("MRU");
    recentButton->setText("MRU");
    recentButton->setPopupMode(QToolButton::InstantPopup);
    auto* recentMenu = new QMenu(recentButton);
    recentButton->setMenu(recentMenu);
    connect(recentMenu, &QMenu::aboutToShow, this, [this, recentMenu] {
        recentMenu->clear();
        for (const std::string& name : context().recent.names()) {
            const QString file = QString::fromStdString(name);
            recentMenu->addAction(file, this, [this, file] { selectFiles({file}); });
        }
        if (recentMenu->isEmpty()) recentMenu->addAction("(no recent files)")->setEnabled(false);
    });
    bar->addWidget(recentButton);
    // Dark, flat and the masters made from the frames.
    calibration_ = new CalibrationMenu(context(), *binder_, bar);
    calibration_->chooseFile = [this](const FileRequest& request) { return wavelet_->chooseFile(request); };
    calibration_->createFrame = [this] { createCalibrationFrame(); };
    calibration_->changed = [this] { refreshAll(); };
    bar->addWidget(calibration_->button());
    // Projects: the registration of the frames kept, and taken up again.
    auto* projects = new ProjectMenu(context(), bar);
    projects->chooseFile = [this](const FileRequest& request) { return wavelet_->chooseFile(request); };
    projects->runLong = [this](const std::function<void()>& op) { runLong(op); };
    projects->changed = [this] { refreshAll(); };
    bar->addWidget(projects->button());
    // Layouts of the panels: saved under a name, chosen from the list, or the built-in one.
    auto* layoutsButton = new QToolButton(bar);
    layoutsButton->setObjectName("Layouts");
    layoutsButton->setText("Layouts");
    layoutsButton->setPopupMode(QToolButton::InstantPopup);
    auto* layoutsMenu = new QMenu(layoutsButton);
    layoutsButton->setMenu(layoutsMenu);
    connect(layoutsMenu, &QMenu::aboutToShow, this, [this, layoutsMenu] {
        layoutsMenu->clear();
        layoutsMenu->addAction("Save Layout", this, [this] {
            bool ok = false;
            const QString name = QInputDialog::getText(this, "Save Layout", "Save current layout as:",
                                                       QLineEdit::Normal, QString(), &ok);
            if (ok && !name.trimmed().isEmpty()) saveLayout(name.trimmed());
        });
        layoutsMenu->addAction("Reset to Default", this, [this] { resetLayout(); });
        const QStringList names = layoutNames();
        if (!names.isEmpty()) layoutsMenu->addSeparator();
        for (const QString& name : names) layoutsMenu->addAction(name, this, [this, name] { restoreLayout(name); });
    });
    bar->addWidget(layoutsButton);
    QAction* batch = bar->addAction("Batch");
    batch->setObjectName("BatchButton");
    connect(batch, &QAction::triggered, this, [this] {
        batchPanel_->setVisible(!batchPanel_->isVisible());
        batchPanel_->refresh();
    });
    // The magnifier over the frame view.
    QAction* zoom = bar->addAction("Zoom");
    zoom->setObjectName("Previewzoom");
    zoom->setCheckable(true);
    connect(zoom, &QAction::toggled, this, [this](bool on) {
        controls().Previewzoom.checked = on;
        for (FrameView* view : views_) view->setMagnifier(on);
    });
    // A picture on the clipboard can be processed as one still image.
    QAction* clip = bar->addAction("Clipboard");
    clip->setObjectName("Clipboardfront");
    clip->setVisible(!QGuiApplication::clipboard()->image().isNull());
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            [clip] { clip->setVisible(!QGuiApplication::clipboard()->image().isNull()); });
    connect(clip, &QAction::triggered, this, [this] { ClipboardFrontClick(); });
    QAction* pause = bar->addAction("Pause");
    pause->setObjectName("PauseButton");
    pause->setEnabled(false);  // only a running operation can be paused
    pauseAction_ = pause;
    connect(pause, &QAction::triggered, this,
            [this] { host_->message("Pause", "Pausing program, click OK to continue"); });
    QAction* cancel = bar->addAction("Cancel");
    cancel->setObjectName("CancelButton");
    connect(cancel, &QAction::triggered, this, [this] { startCancel(); });
    return bar;
}

QTabWidget* MainWindow::PanelPages(const char* name, const QList<QPair<QString, QWidget*>>& pages) {
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(name);
    tabs->setDocumentMode(true);
    // Panels that take the height they need scroll when the window is lower.
    for (const auto& [title, page] : pages)
        tabs->addTab(page->sizePolicy().verticalPolicy() == QSizePolicy::Maximum ? new PanelScrollArea(page, tabs) : page,
                     title);
    return tabs;
}

QWidget* MainWindow::panel(const QList<Control*>& records) { return MakePanel(*binder_, records, this); }

QDockWidget* MainWindow::makeDock(const char* name, const QString& title, QWidget* content, Tab tab,
                                  Qt::DockWidgetArea area) {
    auto* dock = new QDockWidget(title, this);
    dock->setObjectName(name);
    // Panels of controls scroll rather than make the window taller than the screen; they
    // keep asking for the height they need.
    if (content->sizePolicy().verticalPolicy() == QSizePolicy::Maximum) content = new PanelScrollArea(content, this);
    dock->setWidget(content);
    dock->setMinimumWidth(380);
    addDockWidget(area, dock);
    tabDocks_[tab].push_back(dock);
    return dock;
}

QWidget* MainWindow::makeAlignPage() {
    Controls& c = controls();
    views_[AlignTab] = new FrameView(this);
    views_[AlignTab]->setObjectName("AlignView");
    views_[AlignTab]->setPlaceholderText(kOpenHint);

    auto* settings = new QWidget(this);
    auto* column = new QVBoxLayout(settings);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(panel({&c.FFT_Group, &c.Indirect_Alignmethod, &c.AutoFeatureButton, &c.GravityCentre, &c.SubpixelAlign, &c.TaperAlignbox,
                             &c.QualityMethodCombo, &c.AlignallButton,
                             &c.PreviewSlider, &c.UseFramesign, &c.Frames, &c.OptimizeQualitySpin, &c.LimitButton, &c.Colourstack,
                             &c.ShowGraphbox, &c.ShowFFTBox, &c.RegionOfInterest}));
    auto* autoBox = new QGroupBox("Auto-processing", settings);
    auto* autoLayout = new QVBoxLayout(autoBox);
    autoLayout->setContentsMargins(0, 0, 0, 0);
    autoLayout->addWidget(panel({&c.AutoProcess, &c.AligntoOptimize, &c.LimittoOptimize, &c.OptimizetoStack,
                                 &c.StacktoWavelet}));
    column->addWidget(autoBox);
    settings->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The settings behind the panel, one page each beside it.
    auto* fft = new QWidget(this);
    auto* fftColumn = new QVBoxLayout(fft);
    fftColumn->setContentsMargins(0, 0, 0, 0);
    fftColumn->addWidget(MakeFftOptions(*binder_, c, fft));
    fftColumn->addWidget(MakeQualityOptions(*binder_, c, fft));
    fft->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    makeDock("AlignPanel", "Align",
             PanelPages("AlignPages", {{"Align", settings},
                                       {"Options", MakeAlignOptions(*binder_, c, this)},
                                       {"FFT && quality", fft},
                                       {"Files", MakeSourceOptions(*binder_, c, this, calibration_->makeActiveOptions(this))}}),
             AlignTab);

    registrationChart_ = new ChartPanel(c.RegistrationGraph, this);
    registrationChart_->setObjectName("RegistrationGraphPanel");
    registrationChart_->setRightAxis("Difference");
    registrationChart_->setMinimumHeight(240);
    QDockWidget* graphDock = makeDock("Registration_graph", "Registration graph", registrationChart_, AlignTab);
    auto* spectrum = new FrameView(this);
    spectrum->setObjectName("FFT_Image");
    spectrum->setMinimumSize(160, 160);
    // The spectrum shares the graph's place, one tab each.
    tabifyDockWidget(graphDock, makeDock("FFTGraphPanel", "FFT Graph", spectrum, AlignTab));
    graphDock->raise();

    // The alignment points left of the frame, where the grid has the tab's full height.
    multipoint_ = new MultipointPanel(context(), *binder_, *host_, this);
    multipoint_->runLong = [this](const std::function<void()>& op) { runLong(op); };
    multipoint_->changed = [this] { refreshAll(); };
    auto* pointsScroll = new QScrollArea(this);
    pointsScroll->setWidget(multipoint_);
    pointsScroll->setWidgetResizable(true);
    pointsScroll->setFrameShape(QFrame::NoFrame);
    pointsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Never narrower than the settings two to a row.
    pointsScroll->setMinimumWidth(multipoint_->minimumSizeHint().width() +
                                  pointsScroll->verticalScrollBar()->sizeHint().width());
    multipointDock_ = makeDock("MultipointDock", "Alignment points", pointsScroll, AlignTab, Qt::LeftDockWidgetArea);
    // Shown and hidden with multipoint mode, not closed on its own.
    multipointDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

    // The frame list: a click shows the frame, the check mark takes it in or out; its
    // buttons save, load and edit the list.
    auto* frameList = new FrameListPanel(context(), *binder_, this);
    frameList->setMaximumHeight(220);
    frameList->chooseFile = [this](const FileRequest& request) { return wavelet_->chooseFile(request); };
    frameList->openList = [this](const QString& file) { selectFiles({file}, kTypeFrameList); };
    frameList->changed = [this] { refreshAll(); };
    frameList->watchPreviewSlider(binder_->widgetFor("PreviewSlider"));
    makeDock("FrameListPanel", "Frame List", frameList, AlignTab);

    connect(views_[AlignTab], &FrameView::imageClicked, this,
            [this](int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
                if (!running_ && multipoint_->startDrag(x, y, button, mods)) return;
                frameClicked(x, y, button);
            });
    connect(views_[AlignTab], &FrameView::pointerMoved, this, [this](int x, int y) {
        if (multipoint_->dragging()) multipoint_->dragTo(x, y);
    });
    connect(views_[AlignTab], &FrameView::imageReleased, this,
            [this](int x, int y, Qt::MouseButton button) {
                if (button == Qt::LeftButton) multipoint_->endDrag(x, y);
            });
    connect(views_[AlignTab], &FrameView::imageDoubleClicked, this,
            [this](int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers) {
                if (!running_) multipoint_->doubleClicked(x, y, button);
            });
    connect(views_[AlignTab], &FrameView::readoutChanged, this, [this](const QString& t) { status3_->setText(t); });
    connect(views_[AlignTab], &FrameView::roiSelected, this, [this](const QRect& r) {
        SetRegionOfInterest(context(), r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
        refreshAll();
    });
    return views_[AlignTab];
}

QWidget* MainWindow::makeOptimizePage() {
    Controls& c = controls();
    views_[OptimizeTab] = new FrameView(this);
    views_[OptimizeTab]->setObjectName("OptimizeView");
    makeDock("OptimizePanel", "Optimizer",
             PanelPages("OptimizePages", {{"Optimizer", panel({&c.FastOptim, &c.SearchArea, &c.Differencemethodbox, &c.OptimizeSpin, &c.Optimizerstyle,
                    &c.OptimizeButton, &c.OptimizeStackButton, &c.Refframes, &c.MakeRefButton, &c.ContinueButton,
                    &c.RestartAlign, &c.LoadReference, &c.UseReference, &c.Optimizegraph, &c.ShowMovementwindow})},
                                          {"Pre-filter", MakeOptimizerOptions(*binder_, c, this)}}),
             OptimizeTab);
    optimizerChart_ = new ChartPanel(c.OptimizerGraph, this);
    optimizerChart_->setObjectName("OptimizerGraphPanel");
    optimizerChart_->setRightAxis("Difference");
    optimizerChart_->setMinimumHeight(220);
    optimizerDock_ = makeDock("Optimizer_graph", "Optimizer graph", optimizerChart_, OptimizeTab);
    movementsChart_ = new ChartPanel(c.MovementChart, this);
    movementsChart_->setObjectName("MovementsPanel");
    movementsChart_->setXYPairs(true);
    movementsChart_->setMinimumHeight(160);
    movementsDock_ = makeDock("Movementwindow", "Movements", movementsChart_, OptimizeTab);
    // The two graphs share one place, a tab each, so the settings keep their height.
    tabifyDockWidget(optimizerDock_, movementsDock_);
    optimizerDock_->raise();

    // Each alignment point's frame selection left of the frame, where its graph has room.
    pointSelection_ = new PointSelectionPanel(context(), *binder_, this);
    pointSelection_->changed = [this] { refreshAll(); };
    pointSelectionDock_ = makeDock("PointSelectionDock", "Alignment point selection", pointSelection_, OptimizeTab,
                                   Qt::LeftDockWidgetArea);
    // Shown and hidden with multipoint mode, not closed on its own.
    pointSelectionDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    return views_[OptimizeTab];
}

QWidget* MainWindow::makeStackPage() {
    Controls& c = controls();
    views_[StackTab] = new FrameView(this);
    views_[StackTab]->setObjectName("StackView");
    auto* settings = new QWidget(this);
    auto* column = new QVBoxLayout(settings);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(panel({&c.StackSlider, &c.LimitStack, &c.differencecutslider, &c.StackButton, &c.Expandstack,
                             &c.SubpixelStack, &c.SaveButton, &c.Showstackgraph}));
    pointStackGroup_ = makePointStackGroup(settings);
    column->addWidget(pointStackGroup_);
    // Not a scroll box: one would keep the height it first had and hide the group below
    // when it appears. The few rows stay at the top.
    // The registered and integrated videos.
    auto* outputs = new OutputPanel(context(), *binder_, settings);
    outputs->runLong = [this](const std::function<void()>& op) { runLong(op); };
    outputs->changed = [this] { refreshAll(); };
    column->addWidget(outputs);
    // The stack diagnostics: the stack list, the stack slice, the stack-size view and the
    // frames shown while they are stacked.
    auto* diagnostics = new StackDiagnosticsPanel(context(), *binder_, *views_[StackTab], settings);
    diagnostics->runLong = [this](const std::function<void()>& op) { runLong(op); };
    diagnostics->changed = [this] { refreshAll(); };
    diagnostics->openWavelets = [this] { Change_TabPages(WaveletTab); };
    column->addWidget(diagnostics);
    column->addStretch(1);
    // The event search of sigma stacking below the stacking options.
    QWidget* options = MakeStackOptions(*binder_, c, this);
    auto* events = new SigmaEventPanel(context(), *binder_, options);
    events->runLong = [this](const std::function<void()>& op) { runLong(op); };
    events->changed = [this] { refreshAll(); };
    options->layout()->addWidget(events);
    makeDock("StackPanel", "Stack", PanelPages("StackPages", {{"Stack", settings}, {"Options", options}}), StackTab);
    stackChart_ = new ChartPanel(stackGraph_, this);
    stackChart_->setObjectName("Stackgraphs_Panel");
    stackChart_->setRightAxis("Difference");
    stackChart_->setMinimumHeight(260);
    QDockWidget* graphDock = makeDock("StackGraphDock", "Stack graph", diagnostics->graphPanel(stackChart_), StackTab);
    QDockWidget* listDock =
        makeDock("StackListDock", "Stack Frames", diagnostics->stackListPanel(), StackTab, Qt::LeftDockWidgetArea);
    QDockWidget* sliceDock =
        makeDock("StackSliceDock", "Stack Slice", diagnostics->slicePanel(), WaveletTab, Qt::BottomDockWidgetArea);
    diagnostics->setDocks(listDock, sliceDock, graphDock);
    return views_[StackTab];
}

QWidget* MainWindow::makePointStackGroup(QWidget* parent) {
    Controls& c = controls();
    auto* group = new QGroupBox("Alignment points", parent);
    group->setObjectName("PointStackGroup");
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setVerticalSpacing(2);
    // "Use feather of [5] pixels" reads as one phrase.
    auto* feather = new QHBoxLayout;
    feather->setSpacing(4);
    feather->addWidget(binder_->create(c.Seams, group));
    feather->addWidget(binder_->create(c.SeamWidths, group));
    feather->addWidget(new QLabel(QString::fromStdString(c.SeamWidths.caption), group));
    feather->addStretch(1);
    grid->addLayout(feather, 0, 0, 1, 2);
    grid->addWidget(binder_->create(c.Macorrect, group), 1, 0);
    grid->addWidget(binder_->create(c.FastStack, group), 1, 1);
    grid->addWidget(binder_->create(c.Morph, group), 2, 0);
    group->setToolTip("Feather: each section's border blends into the next over this width\n"
                      "De-Shift: the points' mean offsets are taken out, the stack keeps the average geometry");
    group->setVisible(false);  // refreshAll shows it once points apply
    return group;
}

QWidget* MainWindow::makeWaveletPage() {
    wavelet_ = new WaveletPage(*engine_, *binder_, this);
    views_[WaveletTab] = &wavelet_->view();
    wavelet_->runLong = [this](const std::function<void()>& op) { runLong(op); };
    wavelet_->changed = [this] { refreshAll(); };
    for (const WaveletPage::Panel& p : wavelet_->panels()) {
        // The switched panels scroll when the window is too low for them; the settings
        // (always shown, as high as they need) and the histogram stand right of the result,
        // the other panels left of it.
        QWidget* content = p.widget;
        if (p.toggle && p.widget->sizePolicy().verticalPolicy() != QSizePolicy::Maximum) {
            auto* scroll = new QScrollArea(this);
            scroll->setWidget(p.widget);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            content = scroll;
        }
        const bool right = !p.toggle || p.toggle == &controls().HistogramPanel;
        QDockWidget* dock = makeDock(p.name, p.title, content, WaveletTab,
                                     right ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea);
        if (!right) dock->setMinimumWidth(300);
        // Shown and hidden by their switches on the tab's toolbar, not closed on their own.
        if (p.toggle) dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        waveletDocks_.push_back({dock, p.toggle});
    }
    return wavelet_->page();
}

void MainWindow::wireHandlers() {
    binder_->onClick("AlignallButton", [this] { alignAll(); });
    binder_->onClick("AutoFeatureButton", [this] {
        AutoFeatureChoice choice;
        bool ok = false;
        runLong([&] { ok = ChooseAutoFeature(context(), choice); });
        if (ok) context().host.overlay(Panel::Align, "Alignment feature: " + choice.description, 5);
        refreshAll();
    });
    binder_->onClick("LimitButton", [this] { limit(); });
    binder_->onClick("OptimizeButton", [this] { optimize(); });
    binder_->onClick("OptimizeStackButton", [this] { optimizeAndStack(); });
    binder_->onClick("StackButton", [this] { stack(); });
    // The stack command with the two sigma passes, whatever "Active" says.
    binder_->onClick("SigmaStackButton", [this] {
        CheckBox& active = controls().ActiveSigmastack;
        const bool before = active.checked;
        active.checked = true;
        stack();
        active.checked = before;
    });
    binder_->onClick("MakeRefButton", [this] {
        bool ok = false;
        runLong([&] { ok = Make_Reference(context()); });
        if (ok) Change_TabPages(OptimizeTab);
    });
    binder_->onClick("ContinueButton", [this] { START_CONTINUETOOPTIMIZER(context()); });
    binder_->onClick("RestartAlign", [this] {
        Restart_Optimizer(context());
        refreshAll();
    });
    binder_->onUserChange("Indirect_Alignmethod", [this] {
        Change_alignmethod(context(), controls().Indirect_Alignmethod.itemIndex);
        // The points panel belongs to multipoint mode only.
        if (state().alignMethod != 1) controls().MultiAlign_Panel.visible = false;
        refreshAll();
    });
    binder_->onUserChange("Refframes", [this] { RefframesChange(context()); });
    // The option panels.
    binder_->onClick("ScanFramesbutton", [this] {
        bool ok = false;
        runLong([&] { ok = Scan_Frames(context()); });
        if (ok) Change_TabPages(AlignTab);
    });
    binder_->onClick("RecalcFFTbutton", [this] { runLong([this] { Recalc_FFT(context()); }); });
    for (const char* name : {"UserSetAPbox", "UserAPBoxsize"})
        binder_->onUserChange(name, [this] {
            UserSetAPboxChange(context());
            refreshAll();
        });
    binder_->onUserChange("FFTFilterspin", [this] {
        FFTFilterspinChange(context(), controls().FFTFilterspin.value, true);
        refreshAll();
    });
    // A band set by hand is no longer the automatic one.
    for (const char* name : {"QualityFilter", "QualFilterDX", "CentralHVS", "Compresfactor"})
        binder_->onUserChange(name, [this, name] {
            controls().Autofilter.checked = false;
            if (std::string(name).rfind("Qual", 0) == 0)
                context().registry.write("Settings", "QualityFilter", std::to_string(controls().QualityFilter.intValue()));
            refreshAll();
        });
    // Options whose last value the registry store keeps under "Settings" as well.
    binder_->onUserChange("SearchArea", [this] {
        context().registry.write("Settings", "SearchArea", std::to_string(controls().SearchArea.intValue()));
    });
    binder_->onUserChange("Misalignwarning", [this] {
        context().registry.write("Settings", "Misalignwarning", controls().Misalignwarning.checked ? "1" : "0");
    });
    binder_->onUserChange("AutoProcess", [this] {
        context().registry.write("Settings", "Autoprocess", controls().AutoProcess.checked ? "1" : "0");
    });
    binder_->onUserChange("Colourstack", [this] {
        context().registry.write("Settings", "usecolour", controls().Colourstack.checked ? "1" : "0");
    });
    binder_->onUserChange("Filtertype", [this] { FiltertypeChange(context()); });
    binder_->onUserChange("Stackfiltermethod",
                          [this] { StackfiltermethodChange(controls(), controls().Stackfiltermethod.itemIndex); });
    // The preview filters show at once on the frame shown.
    for (const char* name : {"negative", "PreBlur", "BlurSpin", "Pregamma", "Previewgamma", "PreStretch", "StretchLo",
                             "Stretchhi"})
        binder_->onUserChange(name, [this] {
            if (state().frameCount > 0 && state().WorkflowStage >= 1)
                ChangePreviewSlider(context(), controls().PreviewSlider.position);
            refreshAll();
        });
    // A reference picture of the frame size (BMP, PNG or JPEG) instead of one made here.
    binder_->onClick("LoadReference", [this] {
        static const char* kTypes[] = {"BMP", "PNG", "JPG"};
        const auto [file, filter] =
            wavelet_->chooseFile({"Load Referenceframe", "Bitmaps (*.bmp);;PNG (*.png);;JPG (*.jpg *.jpeg)", false,
                                  QString::fromStdString(state().folder), {}, remembered_.picture - 1});
        if (!file.isEmpty()) {
            remembered_.picture = std::clamp(filter, 0, 2) + 1;
            context().registry.write("Files", "LastReferenceType", kTypes[remembered_.picture - 1]);
            LoadReference(context(), file.toStdString());
        }
        refreshAll();
    });
    binder_->onUserChange("UseReference", [this] {
        UseReferenceClick(context());
        refreshAll();
    });
    binder_->onUserChange("Optimizegraph", [this] { Change_TabPages(currentTab()); });
    binder_->onUserChange("ShowGraphbox", [this] { Change_TabPages(currentTab()); });
    binder_->onUserChange("RegionOfInterest", [this] {
        const bool on = controls().RegionOfInterest.checked;
        RegionOfInterestToggle(context(), on);
        views_[AlignTab]->setRoiMode(on);
    });
    binder_->onUserChange("Showstackgraph", [this] {
        if (auto* diagnostics = findChild<StackDiagnosticsPanel*>()) diagnostics->showstackgraphClick();
        Change_TabPages(currentTab());
    });
    binder_->onUserChange("differencecutslider", [this] { refreshStackGraph(); });
    binder_->onUserChange("ShowFFTBox", [this] { Change_TabPages(currentTab()); });
    binder_->onUserChange("ShowMovementwindow", [this] { Change_TabPages(currentTab()); });
    binder_->onUserChange("FFT_Group", [this] { Change_FFTGroup(context(), controls().FFT_Group.itemIndex); });
    // The method's caption and its twin that carries the choice to the next run follow.
    binder_->onUserChange("QualityMethodCombo", [this] {
        runLong([this] { ChangeQualityMethod(context(), controls().QualityMethodCombo.itemIndex); });
    });
    binder_->onUserChange("PreviewSlider", [this] { ChangePreviewSlider(context(), controls().PreviewSlider.position); });
    binder_->onUserChange("OptimizeQualitySpin",
                          [this] { OptimizeQualitySpinChange(context(), controls().OptimizeQualitySpin.value); });
    binder_->onUserChange("GravityCentre", [this] {
        if (controls().GravityCentre.checked && state().frameCount > 0) CalcGravityCentre(context());
    });
    binder_->onUserChange("TaperAlignbox", [this] { TaperAlignboxChange(context()); });
    // Moving the stack slider shows the frame at its rank on the stack view.
    binder_->onUserChange("StackSlider", [this] {
        Set_Stackslider(context());
        if (!running_) ShowStackSliderFrame(context());
    });
    binder_->onUserChange("Selected_FramesChecklist", [this] {
        ProcessingState& s = state();
        auto& lines = controls().Selected_FramesChecklist.lines;
        for (size_t r = 0; r < lines.size(); ++r) {
            const bool included = !s.frames[FrameOfRow(context(), static_cast<int>(r))].excluded;
            if (lines[r].checked != included) FrameListCheck(context(), static_cast<int>(r), lines[r].checked);
        }
        const int row = controls().Selected_FramesChecklist.itemIndex;
        if (row >= 0 && row < static_cast<int>(lines.size())) FrameListClick(context(), row);
    });
    binder_->onUserChange("LimitStack", [this] { LimitStackChange(context(), controls().LimitStack.intValue()); });
    binder_->onClick("SaveButton", [this] { saveStack(); });
    // How frames are decoded: the frame shown is read again.
    binder_->onUserChange("Avidebay", [this] {
        UseDebayerChange(context(), controls().Avidebay.checked);
        redrawPreview();
    });
    binder_->onUserChange("debayergroup", [this] {
        if (controls().Avidebay.checked) redrawPreview();
    });
    // Camera RAW mosaics debayered here (the pattern is the file's own).
    binder_->onUserChange("Pure_RAWDSLR", [this] {
        PureRawChange(context(), controls().Pure_RAWDSLR.checked);
        redrawPreview();
    });
    binder_->onUserChange("interlaced", [this] { refreshAll(); });
    binder_->onUserChange("FastStack", [this] { FastStackClick(context()); });
    binder_->onUserChange("ResampleDrizzlegroup", [this] { ResampleDrizzlegroupClick(context()); });
    binder_->onUserChange("Drizzle2", [this] { Drizzle2Click(context()); });
}

bool MainWindow::saveStack() {
    static const char* kFilters =
        "BMP (RGB) (*.bmp);;JPEG (RGB) (*.jpg);;FIT (16-bit) (*.fit);;FIT (32-bit) (*.fit);;"
        "Special Corvane Fits (*.fitc);;TIFF (16 bit RGB) (*.tif);;PNG (16 bit RGB) (*.png);;FIT (32 bit Float) (*.fit)";
    // In the source's folder, under the proposed name, as the type saved last.
    const auto [file, filter] =
        wavelet_->chooseFile({"Save image", kFilters, true, QString::fromStdString(SaveTargetFolder(context()).string()),
                              QString::fromStdString(ProposedSaveName(context())), remembered_.stackSave - 1});
    if (file.isEmpty() || filter < 0) return false;
    remembered_.stackSave = filter + 1;
    // A name typed with the extension of another type is saved as that type.
    StackSaveType type = static_cast<StackSaveType>(filter + 1);
    bool known = false;
    const StackSaveType typed = StackSaveTypeFromName(file.toStdString(), &known);
    const QString chosenExtension = QString(kFilters).split(";;").value(filter).section("(*", 1).section(")", 0, 0);
    const QString typedExtension = "." + QFileInfo(file).suffix().toLower();
    if (known && typedExtension != chosenExtension) type = typed;
    std::vector<std::filesystem::path> written;
    runLong([&] { written = SaveStackImage(context(), type, file.toStdString()); });
    if (!written.empty()) state().stackSaved = true;
    // The event list of the search goes beside the saved stack.
    if (!written.empty()) findChild<SigmaEventPanel*>()->setStackFile(written.front());
    refreshAll();
    return !written.empty();
}

QString MainWindow::FrameDialogFilters() {
    QStringList filters;
    for (const SourceTypeInfo& t : SourceTypes()) {
        QStringList patterns;
        for (const std::string& ext : t.extensions) patterns << "*" + QString::fromStdString(ext);
        filters << QString("%1 (%2)").arg(QString::fromUtf8(t.label), patterns.join(' '));
    }
    return filters.join(";;");
}

void MainWindow::openFramesDialog() {
    // The highlighted file is previewed with its size and depth beside the list.
    const QStringList filters = FrameDialogFilters().split(";;");
    FramesDialog dialog(filters, this);
    const std::string lastFolder = context().registry.readString("Files", "Dir");
    if (!lastFolder.empty()) dialog.setDirectory(QString::fromStdString(lastFolder));
    // The type chosen last, in this run or an earlier one.
    dialog.selectNameFilter(filters.value(remembered_.frames - 1, filters.front()));
    if (dialog.exec() != QDialog::Accepted) return;
    remembered_.frames = dialog.chosenType();
    selectFiles(dialog.selectedFiles(), dialog.chosenType());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) { dropFiles(event->mimeData()->urls()); }

void MainWindow::dropFiles(const QList<QUrl>& urls) {
    // Frames are taken on the Align tab only, where they are listed.
    if (currentTab() != AlignTab || running_) return;
    std::vector<std::string> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    if (files.empty()) return;
    SourceType type = kTypeUnknown;
    const std::vector<std::string> names = DropFrames(context(), files, type);
    QStringList selection;
    for (const std::string& name : names) selection << QString::fromStdString(name);
    if (!selection.isEmpty()) selectFiles(selection, type);
    refreshAll();
}

void MainWindow::selectFiles(const QStringList& files, int type) {
    std::vector<std::string> names;
    for (const QString& f : files) names.push_back(f.toStdString());
    SelectionOutcome outcome = SelectionOutcome::Failed;
    runLong([&] { outcome = engine_->Select(names, static_cast<SourceType>(type)); });
    if (outcome == SelectionOutcome::SingleImage) {
        state().TabLimit = std::max(state().TabLimit, 4);
        TabSheet4Enter(context());
        Change_TabPages(WaveletTab);
    } else {
        Change_TabPages(AlignTab);
    }
    refreshAll();
}

bool MainWindow::ClipboardFrontClick() {
    const QImage image = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) return false;
    Bitmap24 bitmap(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) bitmap.setPixel(x, y, row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    }
    // It becomes a BMP source in the current folder, stacked at once as a single image.
    const std::filesystem::path folder =
        state().folder.empty() ? context().workingFolder : std::filesystem::path(state().folder);
    const std::filesystem::path file = folder / "clipcorvane.bmp";
    try {
        WriteBmp24(file, bitmap);
    } catch (const Failure& f) {
        host_->message(f.title(), f.text());
        return false;
    }
    controls().Resampled.checked = false;
    selectFiles({QString::fromStdString(file.string())});
    return state().singleImageMode;
}

void MainWindow::frameClicked(int x, int y, Qt::MouseButton button) {
    if (button != Qt::LeftButton || state().frameCount <= 0) return;
    host_->deliverClick(x, y);
    // Before the limit a click on the frame chooses the alignment feature.
    if (state().WorkflowStage < 5 && !state().alignRunActive) {
        ChooseFeature(context(), x, y);
        refreshAll();
    }
}

void MainWindow::runLong(const std::function<void()>& operation) {
    if (running_) return;
    running_ = true;
    pauseAction_->setEnabled(true);
    tabs_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    operation();
    QApplication::restoreOverrideCursor();
    tabs_->setEnabled(true);
    running_ = false;
    pauseAction_->setEnabled(false);
    refreshAll();
}

void MainWindow::redrawPreview() {
    if (state().frameCount > 0 && state().WorkflowStage >= 1 && !running_)
        ChangePreviewSlider(context(), controls().PreviewSlider.position);
    refreshAll();
}

void MainWindow::createCalibrationFrame() {
    bool ok = false;
    runLong([&] { ok = CreateCalibrationFrame(context()); });
    if (!ok) return;
    // The stack size shows that every frame went in.
    controls().LimitStack.maxValue = controls().StackSlider.maxValue + 1;
    controls().LimitStack.value = controls().StackSlider.position + 1;
    // The master is saved from the Stack tab (FITS types keep its values exactly).
    state().TabLimit = std::max(state().TabLimit, 4);
    Change_TabPages(StackTab);
}

void MainWindow::alignAll() {
    bool ok = false;
    runLong([&] { ok = AlignAll(context()); });
    if (ok) Change_TabPages(AlignTab);
}

void MainWindow::limit() {
    runLong([&] { Setlimit(context()); });
    // The Stack tab opens with the limit: its command may run without the optimiser.
    if (state().WorkflowStage >= 5) controls().StackButton.enabled = controls().SigmaStackButton.enabled = true;
    // With "Use " and "Limit to Optimize" the chain goes on by itself.
    if (controls().AutoProcess.checked && controls().LimittoOptimize.checked && !state().cancelRequested)
        optimizeAndStack();
    else
        Change_TabPages(OptimizeTab);
}

void MainWindow::optimize() {
    bool ok = false;
    // With alignment points "Optimize to Wavelet" (or "Use ") stacks and computes the layers itself.
    const bool pointChain = PointOptimisationApplies(state()) && PointChainStacks(controls());
    runLong([&] { ok = Call_optimize(context()); });
    if (ok) state().TabLimit = std::max(state().TabLimit, 2);
    if (ok && pointChain) {
        if (state().stackedFrames > 0) {
            state().TabLimit = std::max(state().TabLimit, 4);
            Change_TabPages(WaveletTab);
        }
        return;
    }
    if (ok && controls().OptimizetoStack.checked && controls().AutoProcess.checked) stack();
    refreshAll();
}

void MainWindow::optimizeAndStack() {
    bool ok = false;
    const bool pointChain = PointOptimisationApplies(state()) && PointChainStacks(controls());
    runLong([&] { ok = CALL_OPTIMIZE_STACK(context()); });
    if (!ok) return;
    if (state().stackedFrames > 0) {
        state().TabLimit = std::max(state().TabLimit, 4);
        Change_TabPages(pointChain || controls().Stack_to_wavelet.checked ? WaveletTab : StackTab);
    }
}

void MainWindow::stack() {
    bool ok = false;
    runLong([&] { ok = Start_Stacking(context()); });
    if (!ok) return;
    state().TabLimit = std::max(state().TabLimit, 4);
    if (controls().StacktoWavelet.checked && controls().AutoProcess.checked) {
        Change_TabPages(WaveletTab);
    } else {
        Change_TabPages(StackTab);
    }
}

void MainWindow::Change_TabPages(int index) {
    ProcessingState& s = state();
    if (index < 0 || index > AboutTab) return;
    if (index == OptimizeTab && s.singleImageMode) {
        host_->message("Illegal tabpage", "single image: optimizer not available");
        index = WaveletTab;
    }
    if (index != AboutTab && index > s.TabLimit) index = std::clamp(static_cast<int>(s.TabLimit), 0, static_cast<int>(FinalTab));
    if (index == StackTab) s.WorkflowStage = std::max(s.WorkflowStage, 6);
    if (index == WaveletTab) {
        s.WorkflowStage = std::max(s.WorkflowStage, 7);
        TabSheet4Enter(context());
    }
    if (index == FinalTab) Update_FinalBitmap(context());
    if (index == AboutTab) aboutPage_->refresh();
    controls().CalculateWaveletLayers.enabled = !controls().Autoprocessbox.checked;
    pages_->setCurrentIndex(index);
    tabs_->setCurrentIndex(index);
    // The panels of the chosen tab are shown, those of the others hidden.
    for (int t = 0; t < static_cast<int>(tabDocks_.size()); ++t)
        for (QDockWidget* dock : tabDocks_[t]) dock->setVisible(t == index);
    // The registration graph and the spectrum once frames are aligned and their boxes are on.
    if (index == AlignTab) {
        const bool aligned = state().WorkflowStage >= 4 && state().frames.point(0, 0).quality + state().bestQuality > 0;
        findChild<QDockWidget*>("Registration_graph")->setVisible(aligned && controls().ShowGraphbox.checked);
        findChild<QDockWidget*>("FFTGraphPanel")->setVisible(aligned && controls().ShowFFTBox.checked);
    }
    if (index == StackTab) findChild<QDockWidget*>("StackGraphDock")->setVisible(controls().Showstackgraph.checked);
    if (auto* diagnostics = findChild<StackDiagnosticsPanel*>()) diagnostics->tabShown(index, StackTab, WaveletTab);
    // The optimiser's graph and movements only while their boxes are on.
    if (index == OptimizeTab) {
        optimizerDock_->setVisible(controls().Optimizegraph.checked);
        movementsDock_->setVisible(controls().ShowMovementwindow.checked);
    }
    refreshAll();
}

void MainWindow::colourTabs() {
    const int limit = state().TabLimit;
    for (int i = 0; i < tabs_->count(); ++i) {
        QColor colour("#C0DCC0");
        if (i == currentTab()) colour = QColor("#A6CAF0");
        else if (i != AboutTab && (i > limit || (i == OptimizeTab && state().singleImageMode))) colour = QColor("#C0C0C0");
        tabs_->setTabTextColor(i, i != AboutTab && i > limit ? QColor(Qt::darkGray) : QColor(Qt::black));
        tabs_->setTabColour(i, colour);
    }
}

void MainWindow::showImages() {
    ProcessingState& s = state();
    // Until a source is open the frame views show the way to open one, not an empty buffer.
    const bool loaded = s.WorkflowStage >= 1 && s.frameCount > 0;
    if (loaded && !s.FrameBitmap.empty()) {
        views_[AlignTab]->setImage(s.FrameBitmap);
        views_[OptimizeTab]->setImage(s.FrameBitmap);
    } else if (!loaded) {
        views_[AlignTab]->clearImage();
        views_[OptimizeTab]->clearImage();
    }
    std::vector<FrameMark> stackMarks = SigmaEventMarks(s, controls());
    if (s.stackPreviewFrame >= 0 && !s.stackPreview.empty()) {
        views_[StackTab]->setImage(s.stackPreview);
        for (const Point& p : s.stackPreviewPoints)
            stackMarks.push_back({FrameMark::Circle, QPointF(p.x + 0.5, p.y + 0.5), {}, 5, Qt::green, 1.5, {}});
    } else if (s.stackedFrames > 0 && !s.StackImage.empty()) {
        views_[StackTab]->setImage(s.StackImage);
    }
    views_[StackTab]->setMarks(stackMarks);
    // The frame being stacked ("Show Stacking") or the stack-size view over the stack.
    if (auto* diagnostics = findChild<StackDiagnosticsPanel*>()) diagnostics->showOnStackView();
    if (finalPage_ && currentTab() == FinalTab) finalPage_->refresh();
    if (hslPanel_ && hslPanel_->isVisible()) hslPanel_->widget()->update();  // "Reset HSL" redraws the curves
    // A click chooses the feature before the limit: the box that would be taken follows the pointer.
    const bool clickable = s.frameCount > 0 && s.WorkflowStage < 5;
    views_[AlignTab]->setClickBox(clickable ? std::max(engine_->fft().N, 32) : 0);
    views_[AlignTab]->setCrossHair(clickable);
    // The box where the feature was found in the frame shown.
    std::vector<QRect> found;
    // In multipoint mode the points show where they were found instead.
    views_[AlignTab]->setMarks(multipoint_->marks());
    if (s.WorkflowStage >= 4 && s.frameCount > 0 && s.alignMethod != 1) {
        const int n = std::max(engine_->fft().N, 32);
        // A run shows the frame it aligns; afterwards the picture is the preview slider's frame.
        const int shown = s.alignRunActive ? s.currentFrame : controls().PreviewSlider.position;
        const int f = shown >= 0 && shown <= s.lastFrameIndex ? shown : 0;
        const PointResult& p = s.frames.point(f, 0);
        found.emplace_back(s.alignBox.feature.x + p.dx - n / 2, s.alignBox.feature.y + p.dy - n / 2, n, n);
    }
    views_[AlignTab]->setFoundBoxes(found);
    views_[AlignTab]->setDroppedMark(s.frameDropped ||
                                     (s.currentFrame >= 0 && s.currentFrame <= s.lastFrameIndex &&
                                      s.frames[s.currentFrame].dropped));
}

void MainWindow::refreshAll() {
    // The title names the source being worked on.
    const QString title = QString::fromStdString(controls().WindowCaption.caption);
    if (windowTitle() != title) setWindowTitle(title);
    showPointSelection();
    if (calibration_) calibration_->refresh();
    binder_->refresh();
    host_->showStatus(controls());
    if (multipointDock_ && currentTab() == AlignTab) {
        const bool shown = controls().MultiAlign_Panel.visible && state().alignMethod == 1;
        if (multipointDock_->isHidden() == shown) multipointDock_->setVisible(shown);
    }
    showImages();
    if (pointStackGroup_) {
        const bool points = state().alignMethod == 1 && state().alignPointCount >= 2;
        if (pointStackGroup_->isHidden() == points) pointStackGroup_->setVisible(points);
    }
    if (registrationChart_) {
        // The band of the spectral quality methods on the power spectrum.
        bool spectrum = false;
        for (const Chart::Series& series : controls().RegistrationGraph.series)
            spectrum |= series.name == "Power spectrum" && !series.values.empty();
        if (spectrum)
            registrationChart_->setMarker("Filteredge", controls().QualityFilter.value - 1, controls().QualFilterDX.value);
        else
            registrationChart_->removeLine("Filteredge");
        registrationChart_->refresh();
    }
    if (auto* spectrum = findChild<FrameView*>("FFT_Image"); spectrum && !engine_->fft().spectrumImage.empty())
        spectrum->setImage(engine_->fft().spectrumImage);
    if (optimizerChart_) optimizerChart_->refresh();
    if (pointSelectionShown_) pointSelection_->refresh();
    if (movementsChart_) movementsChart_->refresh();
    if (batchPanel_) batchPanel_->refresh();
    refreshStackGraph();
    // The Wavelets tab's result, charts and panels (following their switches) while it is shown.
    if (wavelet_ && currentTab() == WaveletTab) {
        wavelet_->refresh();
        for (const auto& [dock, toggle] : waveletDocks_) dock->setVisible(!toggle || toggle->checked);
    }
    colourTabs();
}

void MainWindow::showPointSelection() {
    if (!pointSelectionDock_) return;
    // A new align run or optimiser run may have changed every point: the graph is built
    // afresh when the panel comes into view (the optimiser builds it itself), never while
    // an operation has the points in hand.
    const bool shown = currentTab() == OptimizeTab && pointSelection_->applies();
    if (!shown) pointSelectionShown_ = false;
    else if (!pointSelectionShown_ && !running_) {
        pointSelection_->rebuild();
        pointSelectionShown_ = true;
    }
    if (pointSelectionDock_->isHidden() == shown) pointSelectionDock_->setVisible(shown);
}

void MainWindow::refreshStackGraph() {
    if (!stackChart_) return;
    ProcessingState& s = state();
    Controls& c = controls();
    Chart::Series& quality = stackGraph_.seriesNamed("Quality");
    Chart::Series& difference = stackGraph_.seriesNamed("Difference");
    quality.values.clear();
    difference.values.clear();
    if (s.WorkflowStage < 5) {
        stackChart_->refresh();
        return;
    }
    // The kept ranks with the largest measured difference D for the green cut.
    double largest = 0;
    for (int r = 0; r <= c.StackSlider.maxValue && r <= s.lastFrameIndex; ++r) {
        const int f = FrameOfRow(context(), r);
        quality.values.push_back(s.rankList[r].key);
        const double d = s.frames.point(f, 0).difference;
        const bool measured = d < 1e6;
        difference.values.push_back(measured ? d : 0);
        if (measured && !s.frames[f].excluded) largest = std::max(largest, d);
    }
    stackGraph_.foot = "Quality Cutoff (red line) ( % " +
                       std::to_string(RoundInt(c.StackSlider.position / (c.StackSlider.maxValue + 0.001) * 100)) +
                       ")  Difference Cutoff (green line) ( % " + std::to_string(c.differencecutslider.position / 10) + ")";
    stackChart_->setMarker("Quality cut", c.StackSlider.position);
    stackChart_->setHorizontalLine("Difference cut", largest * c.differencecutslider.position / 1000.0, Qt::green, true);
    stackChart_->refresh();
}

std::filesystem::path MainWindow::layoutFile() const {
    // Beside the settings (the configuration folder), not in the folder we started from.
    return engine_->context().registry.path().parent_path() / "layouts.ini";
}

QStringList MainWindow::layoutNames() const {
    IniFile ini(layoutFile());
    ini.load();
    QStringList names;
    for (const std::string& section : ini.sections()) names << QString::fromStdString(section);
    return names;
}

void MainWindow::saveLayout(const QString& name) {
    IniFile ini(layoutFile());
    ini.load();
    ini.set(name.toStdString(), "State", saveState().toBase64().toStdString());
    try {
        ini.save();
    } catch (const Failure& f) {
        host_->message(f.title(), f.text());
    }
}

bool MainWindow::restoreLayout(const QString& name) {
    IniFile ini(layoutFile());
    if (!ini.load()) return false;
    const std::string state = ini.getString(name.toStdString(), "State");
    if (state.empty()) return false;
    const bool ok = restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)));
    Change_TabPages(currentTab());
    return ok;
}

void MainWindow::resetLayout() {
    restoreState(defaultLayout_);
    Change_TabPages(currentTab());
}

void MainWindow::startCancel() {
    const Answer a = context().Ask({"Cancelling ...", "Do you want to cancel ?", kYes | kNo, "Restart Corvane V5 ", true, kNo});
    if (a.button == kYes) {
        state().cancelRequested = true;
        host_->cancelClick();  // a wait for a click on the frame (the master point) ends too
    }
    tabs_->setEnabled(true);
    QApplication::restoreOverrideCursor();
    refreshAll();
    // The way out of a hung state: the layout is kept and the program starts afresh.
    if (a.button == kYes && a.checkBox) {
        saveLayout(kLastLayout);
        saveSettings();
        restartProgram();
    }
}

void MainWindow::RestartProcess() {
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A running operation stops at its next check; the window then closes.
    if (running_) {
        state().cancelRequested = true;
        event->ignore();
        QTimer::singleShot(100, this, [this] { close(); });
        return;
    }
    if (state().TabLimit > 2 && !state().stackSaved) {
        const Answer a = context().Ask({"Ending Corvane", "You have not saved.\n\rSave before quitting ?",
                                        kYes | kNo | kCancel, {}, false, kNo});
        // Cancel keeps the window; Yes closes only when the result was saved.
        if (a.button == kCancel || (a.button == kYes && !wavelet_->saveImage())) {
            event->ignore();
            return;
        }
    }
    state().cancelRequested = true;
    saveLayout(kLastLayout);
    saveSettings();
    settingsSaved_ = true;
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers();
    if (event->key() == Qt::Key_A && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // Extended mode: the developer's extra controls (the quality list already offers
        // every method).
        extendedMode_ = !extendedMode_;
        controls().StatusBartext2.caption = extendedMode_ ? "Extended mode" : "";
        // The developer's controls: the misalignment detection level and the figure of merit.
        controls().TrackDetect.visible = controls().FOMspin.visible = extendedMode_;
        refreshAll();
        return;
    }
    if (event->key() == Qt::Key_A && mods == Qt::AltModifier) {
        // The tone curve acts through the mask while this mark is on.
        controls().MaskingActive.visible = !controls().MaskingActive.visible;
        refreshAll();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

}  // namespace corvane
