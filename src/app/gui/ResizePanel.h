#pragma once
#include <QDockWidget>
#include <functional>

#include "state/Bitmap24.h"

class QLabel;
class QScrollArea;

namespace corvane {

class ControlBinder;
class Engine;
struct FileRequest;

// The resize panel: the final image (or the shown wavelet result) resampled to a ratio of
// its size or to a size typed in, mirrored, shown and saved as BMP, JPEG or PNG.
class ResizePanel : public QDockWidget {
    Q_OBJECT
public:
    ResizePanel(Engine& engine, ControlBinder& binder, QWidget* parent = nullptr);

    // Opens the panel on a picture (an empty one when the tab has none), or closes it.
    void toggle(const Bitmap24* source);
    // Resamples and mirrors as the controls say; false (after the message) past 5000 pixels.
    bool SetImageResizing();
    const Bitmap24& resized() const { return resized_; }

    std::function<std::pair<QString, int>(const FileRequest&)> chooseFile;
    std::function<void()> changed = [] {};

private:
    void showResized();
    void saveShrink();

    Engine& engine_;
    Bitmap24 source_;
    Bitmap24 resized_, unflipped_;
    QLabel* image_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    bool fromFields_ = false;  // "Use settings" asked for the typed size
};

}  // namespace corvane
