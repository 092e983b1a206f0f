#pragma once

namespace corvane::bench {

// Checks the scoring on pictures whose answers are known: the truth against itself, the
// scene moved by a known sub-pixel amount, a known blur and noise, a gain and offset,
// the oracle of a noise-free sequence, the rank correlation and the error removal.
// Prints one line per check; returns 0 when all pass, 1 otherwise.
int RunSelfCheck();

}  // namespace corvane::bench
