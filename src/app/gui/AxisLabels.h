#pragma once
#include <QString>
#include <vector>

namespace corvane {

// Axis ticks a reader takes in at a glance: steps of 1, 2, 2.5 or 5 times a power of ten
// (whole numbers only on an axis of frame numbers), the step nearest to a `wanted`th of
// the range, from lo to hi inclusive.
std::vector<double> NiceTicks(double lo, double hi, bool wholeNumbers, int wanted = 5);

// A tick's label, short enough never to be cut: as many decimals as the step needs, and
// thousands as "k" from 10000 and millions as "M" from a million ("250k", "4M").
QString TickLabel(double value, double step, double largest);

}  // namespace corvane
