#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

class Engine;

// The calibration and colour options of the commands that read frames (align, rank,
// stack, process, master-flat).
struct CalibrationOptions {
    std::string dark;      // --dark FILE (.fit/.fits/.fitc/.png/.bmp)
    std::string flat;      // --flat FILE
    double bias = 0;       // --bias VALUE: subtracted from the align box (0: off)
    int debayer = -2;      // --debayer: −2 not given, −1 off, else the pattern item (0 GR, 1 RG, 2 BG, 3 GB)
    bool any() const { return !dark.empty() || !flat.empty() || bias > 0 || debayer != -2; }
};

// Takes args[i] (and its value) when it is one of the options above: returns true with
// `ok` false after printing the problem when its value is wrong.
bool ParseCalibrationOption(const std::vector<std::string>& args, size_t& i, CalibrationOptions& o, bool& ok,
                            std::FILE* err);

// The usage text of the options.
const char* CalibrationUsage();

// Before selecting the frames: the debayer switch, so that the first frame is already
// read in colour.
void ApplyDebayerBeforeSelection(Engine& engine, const CalibrationOptions& o);

// After selecting: the debayer switch again (a SER header sets its own), the dark and
// flat loaded and checked against the frame size, the bias. Before a batch run (nothing
// selected yet) the sizes are checked when the frames are aligned or stacked. Returns
// false after saying why when a file cannot be used.
bool ApplyCalibration(Engine& engine, const CalibrationOptions& o, std::FILE* err);

}  // namespace corvane
