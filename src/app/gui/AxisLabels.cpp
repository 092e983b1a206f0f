/*
 * Chooses round tick values for chart axes and formats them compactly. NiceTicks gives the
 * positions, and TickLabel, given the same step and the axis's largest value, gives each label.
 */
#include "AxisLabels.h"

#include <algorithm>
#include <cmath>

namespace corvane {

// Example: lo 0, hi 130, wanted 5 gives rough 26 and power 10; of 10, 20, 25, 50 and 100, 25 is
// nearest, so the ticks are 0, 25, 50, 75, 100 and 125. With wholeNumbers, 2.5 is skipped and the
// ticks are 0, 20, ..., 120.
std::vector<double> NiceTicks(double lo, double hi, bool wholeNumbers, int wanted) {
    std::vector<double> ticks;
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi <= lo || wanted < 2) return ticks;
    const double rough = (hi - lo) / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (wholeNumbers && m == 2.5) continue;  // 2.5 frames apart would label halves
        if (std::abs(m * power - rough) < std::abs(step - rough)) step = m * power;
    }
    if (wholeNumbers) step = std::max(1.0, std::ceil(step));
    // The 1e-9 tolerances keep ends that fall on a multiple, up to rounding, from being dropped;
    // the list is capped at 100 ticks.
    const double first = std::ceil(lo / step - 1e-9) * step;
    for (double v = first; v <= hi + step * 1e-9 && ticks.size() < 100; v += step)
        ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    return ticks;
}

QString TickLabel(double value, double step, double largest) {
    double unit = 1;
    QString suffix;
    if (std::abs(largest) >= 1e6) {
        unit = 1e6;
        suffix = QStringLiteral("M");
    } else if (std::abs(largest) >= 1e4) {
        unit = 1e3;
        suffix = QStringLiteral("k");
    }
    const double scaledStep = step / unit;
    // Decimals enough to tell neighbouring ticks apart (2.5 steps need one more).
    int decimals = scaledStep >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(scaledStep) - 1e-9));
    const double mantissa = scaledStep / std::pow(10.0, std::floor(std::log10(scaledStep) + 1e-9));
    if (std::abs(mantissa - 2.5) < 1e-6) ++decimals;
    if (value == 0) return QStringLiteral("0");
    return QString::number(value / unit, 'f', std::clamp(decimals, 0, 9)) + suffix;
}

}  // namespace corvane
