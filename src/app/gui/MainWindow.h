#pragma once
#include <QMainWindow>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <array>
#include <functional>
#include <filesystem>
#include <vector>
#include <memory>

#include "engine/Engine.h"
#include "state/RememberedTypes.h"

class QAction;
class QDockWidget;
class QTabWidget;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class BatchPanel;
class CalibrationMenu;
class ChartPanel;
class ControlBinder;
class FrameView;
class MultipointPanel;
class PointSelectionPanel;
class QtHost;
class StepTabBar;
class WaveletPage;
class FinalPage;
class LanguageSwitch;
class ResizePanel;
class AboutPage;

// The main window: a button bar, the tab strip Align, Optimize, Stack, Wavelet, Final,
// About over one page each, and the status bar. Widgets carry the form model's names and
// are bound to it; the operations of the core run on the interface thread and the window
// shows what they leave in the state and the form model.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum Tab { AlignTab = 0, OptimizeTab, StackTab, WaveletTab, FinalTab, AboutTab };

    explicit MainWindow(const Engine::Paths& paths = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    Engine& engine() { return *engine_; }
    Controls& controls() { return engine_->controls(); }
    ProcessingState& state() { return engine_->state(); }
    Context& context() { return engine_->context(); }
    QtHost& host() { return *host_; }
    ControlBinder& binder() { return *binder_; }
    BatchPanel& batchPanel() { return *batchPanel_; }
    WaveletPage& waveletPage() { return *wavelet_; }
    MultipointPanel& multipointPanel() { return *multipoint_; }
    CalibrationMenu& calibrationMenu() { return *calibration_; }
    PointSelectionPanel& pointSelectionPanel() { return *pointSelection_; }
    FinalPage& finalPage() { return *finalPage_; }
    StepTabBar& tabStrip() { return *tabs_; }
    int currentTab() const;
    FrameView& alignView() { return *views_[AlignTab]; }
    // The frame views of the Align, Optimize, Stack and Wavelets tabs.
    FrameView& view(Tab tab) { return *views_.at(tab); }

    // "Select": the files become the frame source.
    void selectFiles(const QStringList& files, int type = 0);
    // The open dialog with the frame types; the chosen type decides how the files are read.
    void openFramesDialog();
    static QString FrameDialogFilters();
    // Files dropped on the Align tab join the listed frames of their kind (local files only).
    void dropFiles(const QList<QUrl>& urls);
    bool extendedMode() const { return extendedMode_; }
    // The tab strip: gating by TabLimit, single-image refusal, entering a stage.
    void Change_TabPages(int index);
    // The workflow commands of the tabs and the automatic chain after them.
    void alignAll();
    void limit();
    void optimize();
    void optimizeAndStack();
    void stack();
    // "Save image" of the Stack tab: the stack save dialog's eight types; true when written.
    bool saveStack();
    // "Clipboard": the picture on the clipboard as a single still image; false without one.
    bool ClipboardFrontClick();
    // "Cancel" with its question; Yes with "Restart" ticked stores the layout and calls
    // restartProgram (RestartProcess unless a test replaced it).
    void startCancel();
    static void RestartProcess();
    std::function<void()> restartProgram = RestartProcess;
    // The layout stored at exit and restored at start.
    static constexpr const char* kLastLayout = "LastLayout";
    // What the empty frame view says before anything is open.
    static constexpr const char* kOpenHint = "Open a video or images: Ctrl+O, or drop files here";
    // The files named on the program's command line: a frame list, a batch or its
    // argument list, a project, or videos and pictures selected as if chosen in the dialog.
    void openArguments(const QStringList& arguments);
    // The lines of an argument list file (".cco"), to line kMaxListedArguments only.
    static constexpr int kMaxListedArguments = 49;
    static QStringList ReadArgumentList(const QString& file);
    // Ctrl+S: saves what the Stack, Wavelets or Final tab shows; false when nothing was.
    bool saveShown();
    // Shows what the last operation left: images, captions, status, gating.
    void refreshAll();

    // The window's settings ("corvane.ini" in the settings folder): the placement and the
    // stored controls, saved at start, on close and before a restart.
    std::filesystem::path settingsFile() const;
    void saveSettings();
    // The types and folders the dialogs start on, as earlier runs left them.
    RememberedTypes& rememberedTypes() { return remembered_; }
    LanguageSwitch& languageSwitch() { return *language_; }
    ResizePanel& resizePanel() { return *resizePanel_; }

    // Layouts of the panels, stored by name in "layouts.ini" beside the settings.
    void saveLayout(const QString& name);
    bool restoreLayout(const QString& name);
    void resetLayout();
    QStringList layoutNames() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* makeButtonBar();
    QWidget* makeAlignPage();
    QWidget* makeOptimizePage();
    QWidget* makeStackPage();
    QWidget* makeWaveletPage();
    QWidget* panel(const QList<Control*>& records);
    // A dock's content as pages: the main panel first, its settings behind it.
    QTabWidget* PanelPages(const char* name, const QList<QPair<QString, QWidget*>>& pages);
    QDockWidget* makeDock(const char* name, const QString& title, QWidget* content, Tab tab,
                          Qt::DockWidgetArea area = Qt::RightDockWidgetArea);
    std::filesystem::path layoutFile() const;
    void wireHandlers();
    void addShortcuts();
    void frameClicked(int x, int y, Qt::MouseButton button);
    void colourTabs();
    void runLong(const std::function<void()>& operation);
    // Decodes the frame the preview slider shows again (after a change of how frames are read).
    void redrawPreview();
    // "Create Darkframe" / "Create Flatfield": the frames stacked unaligned, shown on the Stack tab.
    void createCalibrationFrame();
    void showImages();
    // Puts the window where the settings file says (maximised, or the stored bounds on
    // the screens there are now).
    void applyPlacement(const WindowPlacement& placement);

    std::unique_ptr<QtHost> host_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<ControlBinder> binder_;
    StepTabBar* tabs_ = nullptr;
    QAction* pauseAction_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::array<FrameView*, 4> views_{};  // the frame views of Align .. Wavelet
    BatchPanel* batchPanel_ = nullptr;
    CalibrationMenu* calibration_ = nullptr;
    WaveletPage* wavelet_ = nullptr;
    FinalPage* finalPage_ = nullptr;
    AboutPage* aboutPage_ = nullptr;
    std::vector<std::pair<QDockWidget*, const CheckBox*>> waveletDocks_;
    MultipointPanel* multipoint_ = nullptr;
    QDockWidget* multipointDock_ = nullptr;
    // The points' frame selection on the Optimize tab, built again each time it comes into view.
    PointSelectionPanel* pointSelection_ = nullptr;
    QDockWidget* pointSelectionDock_ = nullptr;
    bool pointSelectionShown_ = false;
    void showPointSelection();
    ChartPanel* registrationChart_ = nullptr;
    ChartPanel* optimizerChart_ = nullptr;
    ChartPanel* movementsChart_ = nullptr;
    QDockWidget* optimizerDock_ = nullptr;
    // The stack graph: quality and difference of the ranked frames, with the two cuts.
    Chart stackGraph_{nullptr, "GlobalStack_chart", "Stack graph"};
    ChartPanel* stackChart_ = nullptr;
    void refreshStackGraph();
    // The stack's options at alignment points (feather, de-shift, fast method), shown in
    // multipoint mode with two points or more.
    QWidget* pointStackGroup_ = nullptr;
    QWidget* makePointStackGroup(QWidget* parent);
    QDockWidget* movementsDock_ = nullptr;
    std::array<std::vector<QDockWidget*>, 6> tabDocks_;
    QByteArray defaultLayout_;
    QLabel* status2_ = nullptr;
    QLabel* status3_ = nullptr;
    QLabel* status4_ = nullptr;
    QProgressBar* progress_ = nullptr;
    bool running_ = false;
    bool extendedMode_ = false;
    RememberedTypes remembered_;
    LanguageSwitch* language_ = nullptr;  // owned by the window
    ResizePanel* resizePanel_ = nullptr;
    QDockWidget* hslPanel_ = nullptr;  // "Advanced HSL"
    bool settingsSaved_ = false;  // saved on close: the destructor need not save again
    bool shown_ = false;          // the window has been on the screen (it has a place)
    WindowPlacement storedPlacement_;
};

}  // namespace corvane
