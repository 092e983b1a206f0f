#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

// `master-dark FRAMES... -o OUT` and `master-flat FRAMES... [--dark DARK] -o OUT`: the
// frames stacked without alignment into a calibration master. FITS masters (.fit,
// .fits, .fitc) keep the mean exactly (special data, grey); .png and .bmp masters keep
// colour at 8 bits. Returns the exit status.
int RunMaster(const std::string& command, const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace corvane
