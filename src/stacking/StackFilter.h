#pragma once
#include <array>
#include <string>

#include "state/Bitmap24.h"

namespace corvane {

class Controls;

// The nine weights of a 3 × 3 kernel, row by row.
using Kernel3 = std::array<int, 9>;

// The preset kernels ("Flat", "Sobel", "lowpass1" … "focus").
Kernel3 StackFilterPreset(int index);

// Loads a preset into the nine spin edits of the "Filtering" panel.
void StackfiltermethodChange(Controls& c, int index);
Kernel3 KernelFromControls(const Controls& c);

// Filters the interior of the frame with the kernel: per channel the convolution divided
// by the kernel sum (1 when 0), stretched so that the green channel's range fills
// 0..255; in black and white the red result goes to all three bytes. The one-pixel
// border is kept.
void ApplyStackFilter(Bitmap24& frame, const Kernel3& k, bool colour);

}  // namespace corvane
