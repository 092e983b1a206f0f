#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

class Controls;

// Stacking on an enlarged grid: `--drizzle F` (1..3, with `--pixfrac P`, 10..100) or
// `--resample F` (1..4), on `stack` and `process`.
struct EnlargeOptions {
    double drizzle = 0;   // 0: not asked
    double resample = 0;
    // The drop's side in percent of a pixel. Measured against a 2x truth (drizzle_resolution),
    // 50 resolves more than the window's 80 from 8 to 200 frames, with a better PSNR.
    double pixfrac = 50;
};

// Takes args[i] (and its value) when it is one of the options above: returns true with
// `ok` false after printing the problem when its value is wrong or both are given.
bool ParseEnlargeOption(const std::vector<std::string>& args, size_t& i, EnlargeOptions& o, bool& ok, std::FILE* err);

// The stacking controls for the options (drizzle with its factor, or resampling).
void ApplyEnlarge(Controls& c, const EnlargeOptions& o);

}  // namespace corvane
