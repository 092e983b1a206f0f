/*
 * Builds the Stack tab's output group and handles its two save buttons. Both clicks go through
 * save, which asks chooseFile for an AVI path. It then writes either the registered or the
 * integrated video, through runLong when the window has set it, and calls changed afterwards.
 */
#include "OutputPanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include "ControlBinder.h"
#include "PanelLayout.h"
#include "input/ImageExport.h"
#include "input/VideoWriter.h"
#include "stacking/RegisteredVideo.h"
#include "state/Context.h"

namespace corvane {

OutputPanel::OutputPanel(Context& ctx, ControlBinder& binder, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    Controls& c = ctx.controls;
    setObjectName("OutputPanel");
    // The codecs this FFmpeg can write; a stored choice beyond them falls back to uncompressed.
    c.FourCCCombo.items = VideoCodecItems();
    // An index outside the new list resets to 0, the first item. That covers -1 and an index
    // stored when the list was longer.
    if (c.FourCCCombo.itemIndex < 0 || c.FourCCCombo.itemIndex >= static_cast<int>(c.FourCCCombo.items.size()))
        c.FourCCCombo.itemIndex = 0;
    c.FourCCCombo.hint = "Uncompressed, a lossless codec, or MJPG at the quality below";
    c.CompressQual.hint = "MJPG quality: 10000 finest";

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox("Outputs", this);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(2, 2, 2, 2);
    column->addWidget(MakePanel(binder, {&c.RegisterAVI, &c.SaveasBMP, &c.Registeravichoice, &c.SortOnQuality,
                                         &c.FourCCCombo, &c.CompressQual, &c.Integrated, &c.MethodIntegratedAVI,
                                         &c.Integratestep},
                                group));
    outer->addWidget(group);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // The default chooser keeps only the file name from the dialog's result pair. Tests can
    // replace chooseFile after construction.
    chooseFile = [this](const FileRequest& request) { return RunFileDialog(this, request, "SaveDialog6").first; };
    binder.onClick("RegisterAVI", [this] { save(false); });
    binder.onClick("Integrated", [this] { save(true); });
}

void OutputPanel::save(bool integrated) {
    QString folder;
    // If SaveTargetFolder throws, the dialog opens in the state's folder instead, so a failed
    // lookup never stops the save.
    try {
        folder = QString::fromStdString(SaveTargetFolder(ctx_).string());
    } catch (const std::exception&) {
        folder = QString::fromStdString(ctx_.state.folder);
    }
    const QString file = chooseFile({integrated ? "Save Integrated" : "Save Registered", "AVI (*.avi)", true, folder,
                                     QString::fromStdString(ProposedSaveName(ctx_)), -1});
    // A cancelled dialog gives an empty name: nothing is written and changed is not called.
    if (file.isEmpty()) return;
    auto run = [&] {
        if (integrated) IntegratedClick(ctx_, file.toStdString());
        else SaveRegisteredAVI(ctx_, file.toStdString());
    };
    // Without runLong the write runs directly, without the window's busy handling.
    if (runLong) runLong(run);
    else run();
    if (changed) changed();
}

}  // namespace corvane
