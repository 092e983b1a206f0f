/*
 * Builds the option panels for the Align, FFT, quality, source, optimiser and stack settings from
 * form-model records. Each Make function creates a box and fills it with titled groups made by
 * Group, which wraps MakePanel. It then hands the box to Column, which stacks the parts vertically
 * and caps the box at its preferred height. The optimiser and stack panels add a 3 × 3 kernel grid
 * to their filter group after Group has built it, so the grid sits under that group's panel. The
 * binder creates every control, so each widget is bound to the record passed in.
 */
#include "OptionPanels.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "ControlBinder.h"
#include "PanelLayout.h"
#include "state/Controls.h"

namespace corvane {

namespace {

// A titled group of controls, one row each.
QGroupBox* Group(const char* title, ControlBinder& binder, const QList<Control*>& records, QWidget* parent) {
    // The group is the Qt parent of its layout and of the panel added below, so deleting the group
    // deletes both. The 2-pixel margins keep the nested frames tight.
    auto* group = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(MakePanel(binder, records, group));
    return group;
}

// A 3 × 3 convolution kernel as a grid of spin edits.
QWidget* KernelGrid(ControlBinder& binder, const std::array<SpinEdit*, 9>& cells, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    // Cells fill row by row: index i goes to row i / 3, column i % 3. So cells[5] lands at row 1,
    // column 2, the last cell of the second row (Prefilter23 or Stackfilter23 in the calls below).
    for (int i = 0; i < 9; ++i) grid->addWidget(binder.create(*cells[i], box), i / 3, i % 3);
    return box;
}

// A column of groups that asks for the height it needs.
QWidget* Column(QWidget* box, std::initializer_list<QWidget*> parts) {
    // The layout is installed on `box` itself, so the box must not have a layout yet. The Maximum
    // vertical policy lets the box shrink below its hint but never grow past it.
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* part : parts) layout->addWidget(part);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return box;
}

}  // namespace

// Every group is given `box` as parent before Column adds it to the box's layout, so the groups
// are created inside the box that shows them.
QWidget* MakeAlignOptions(ControlBinder& b, Controls& c, QWidget* parent) {
    auto* box = new QWidget(parent);
    return Column(box, {
        Group("Tracking", b, {&c.Trackobject, &c.predicttrack, &c.Misalignwarning, &c.Ignoredefault, &c.TrackDetect,
                              &c.GravityLo}, box),
        Group("Alignment", b, {&c.Manualalignbox, &c.UserSetAPbox, &c.UserAPBoxsize, &c.DropFrameChecking,
                               &c.LimitOnDifference, &c.Derotate, &c.ScanFramesbutton}, box),
        Group("Interlaced frames", b, {&c.interlaced, &c.Interlacehoriz}, box),
        Group("Preview", b, {&c.PreviewFull, &c.negative, &c.PreBlur, &c.BlurSpin, &c.Pregamma, &c.Previewgamma,
                             &c.PreStretch, &c.StretchLo, &c.Stretchhi}, box),
    });
}

QWidget* MakeFftOptions(ControlBinder& b, Controls& c, QWidget* parent) {
    auto* box = new QWidget(parent);
    return Column(box, {
        Group("FFT filter", b, {&c.FFTFilterspin, &c.ManualFFT, &c.Contour, &c.Blurbox, &c.Bias, &c.RecalcFFTbutton}, box),
        Group("Quality band", b, {&c.Autofilter, &c.QualityFilter, &c.QualFilterDX, &c.CentralHVS}, box),
    });
}

QWidget* MakeQualityOptions(ControlBinder& b, Controls& c, QWidget* parent) {
    auto* box = new QWidget(parent);
    return Column(box, {
        Group("Quality methods", b, {&c.FOMspin, &c.Pix1, &c.Pix2, &c.Pix3, &c.RxSpinEdit5, &c.Ninox, &c.Compresfactor,
                                     &c.QualityLibrary}, box),
    });
}

QWidget* MakeSourceOptions(ControlBinder& b, Controls& c, QWidget* parent, QWidget* activeOptions) {
    auto* box = new QWidget(parent);
    // Column's return value is the same box. It is ignored here because the active-options group
    // may still be inserted into that box.
    Column(box, {
        Group("Video", b, {&c.AviSizeMode, &c.AviModeIndicator, &c.MultipleAVIsortontime, &c.Avidebay, &c.debayergroup},
              box),
        Group("Pictures", b, {&c.Fittifstretch, &c.Pure_RAWDSLR}, box),
        Group("Saving", b, {&c.Savesubcontrol, &c.Subdirname}, box),
    });
    // Without activeOptions the panel holds only the three groups. Otherwise the given widget is
    // reparented into a new group placed at index 0, above the others. The static_cast holds
    // because box->layout() is the QVBoxLayout that Column installed.
    if (activeOptions) {
        auto* group = new QGroupBox("Active options", box);
        auto* layout = new QVBoxLayout(group);
        layout->setContentsMargins(2, 2, 2, 2);
        activeOptions->setParent(group);
        layout->addWidget(activeOptions);
        static_cast<QVBoxLayout*>(box->layout())->insertWidget(0, group);
    }
    return box;
}

QWidget* MakeOptimizerOptions(ControlBinder& b, Controls& c, QWidget* parent) {
    auto* box = new QWidget(parent);
    // Group's layout is a QVBoxLayout holding the records' panel, so the kernel grid is added
    // below the two records inside the same frame.
    QGroupBox* filter = Group("Pre-filter", b, {&c.Filteralignment, &c.Filtertype}, box);
    filter->layout()->addWidget(KernelGrid(b, {&c.Prefilter11, &c.Prefilter12, &c.Prefilter13, &c.Prefilter21,
                                               &c.Prefilter22, &c.Prefilter23, &c.Prefilter31, &c.Prefilter32,
                                               &c.prefilter33}, filter));
    return Column(box, {filter, Group("Messages", b, {&c.Warnings, &c.CreateRefMessage}, box)});
}

QWidget* MakeStackOptions(ControlBinder& b, Controls& c, QWidget* parent) {
    auto* box = new QWidget(parent);
    // The filter group is built before Column so that it can be listed between the stacking and
    // sigma-clipping groups below.
    QGroupBox* filter = Group("Filter", b, {&c.Stackfilterset, &c.Stackfiltermethod}, box);
    filter->layout()->addWidget(KernelGrid(b, {&c.Stackfilter11, &c.Stackfilter12, &c.Stackfilter13, &c.Stackfilter21,
                                               &c.Stackfilter22, &c.Stackfilter23, &c.Stackfilter31, &c.Stackfilter32,
                                               &c.Stackfilter33}, filter));
    return Column(box, {
        Group("Stacking", b, {&c.Edgewidth, &c.IntensBalance, &c.Histostretch, &c.interlaceinterpolation,
                              &c.ShowStacking, &c.Showstackcount}, box),
        filter,
        Group("Sigma clipping", b, {&c.ActiveSigmastack, &c.Statisticspin, &c.Sigmalo, &c.sigmahi, &c.RejectMax,
                                    &c.SigmaStackButton}, box),
        Group("Drizzle and resampling", b, {&c.ResampleDrizzlegroup, &c.ResampleSpin, &c.ResampleMethod, &c.Drizzle2,
                                            &c.Drizzlefact, &c.Pixfrac}, box),
    });
}

}  // namespace corvane
