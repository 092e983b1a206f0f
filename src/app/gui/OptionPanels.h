#pragma once

class QWidget;

namespace corvane {

class ControlBinder;
class Controls;

// The settings behind the main panels of the Align, Optimize and Stack tabs, each a
// panel of the form model's controls bound like the others.

// Tracking and misalignment, manual alignment, the user box size, dropped frames,
// "Scan Frames", interlaced frames and the preview filters.
QWidget* MakeAlignOptions(ControlBinder& binder, Controls& c, QWidget* parent);
// The FFT filter and the quality band of the spectral methods.
QWidget* MakeFftOptions(ControlBinder& binder, Controls& c, QWidget* parent);
// The quality methods' parameters and the estimator library.
QWidget* MakeQualityOptions(ControlBinder& binder, Controls& c, QWidget* parent);
// How videos are read and where saved images go; `activeOptions`, when given, is shown
// above them (the read-only list of the corrections in use).
QWidget* MakeSourceOptions(ControlBinder& binder, Controls& c, QWidget* parent, QWidget* activeOptions = nullptr);
// The optimiser's pre-filter and its messages.
QWidget* MakeOptimizerOptions(ControlBinder& binder, Controls& c, QWidget* parent);
// Edges, intensity, stretch, interlaced frames and the stacking filter.
QWidget* MakeStackOptions(ControlBinder& binder, Controls& c, QWidget* parent);

}  // namespace corvane
