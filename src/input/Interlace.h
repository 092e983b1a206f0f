#pragma once
#include "state/Bitmap24.h"

namespace corvane {

// Replaces every line of one parity by the mean of its two neighbours, (a + b) >> 1 per
// byte: parity 1 replaces the odd lines (first field), parity 0 the even lines from
// line 2 (second field). Lines are rows, or columns when `horizontal`; the first and
// the last line are never replaced.
void ReplaceFieldLines(Bitmap24& b, bool horizontal, int parity);

}  // namespace corvane
